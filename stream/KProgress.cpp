/*
 * Builds the one shared progress object on the first Instance call.
 */
#include "stream/KProgress.h"

namespace rigloft {

KProgress& KProgress::Instance() {
  static KProgress progress;
  return progress;
}

}  // namespace rigloft
