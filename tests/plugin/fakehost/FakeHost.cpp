// A host module for MQInit tests: exports every host function by name, each
// doing nothing. Built twice; the second build renames one function on the
// command line (-DMQXmlElem_Value=...) so that it cannot be found.
#include "hostapi/MQInterface.h"

#define RIGLOFT_FAKE(name) \
  MQ_EXPORT int MQ_CALL name() { return 0; }
RIGLOFT_HOST_FUNCTIONS(RIGLOFT_FAKE)
#undef RIGLOFT_FAKE
