// A library that looks like a plug-in but lacks MQExportFile: the driver must
// refuse it before calling anything.
#include <cstdint>

#include "hostapi/MQInterface.h"

MQ_EXPORT uint32_t MQ_CALL MQCheckVersion(uint32_t) { return 0x241; }
MQ_EXPORT int MQ_CALL MQInit(const char*) { return 1; }
