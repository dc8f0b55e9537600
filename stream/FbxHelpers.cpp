/*
 * Turns processor count and buffer limit into thread and batch sizes.
 */
#include "stream/FbxHelpers.h"

#include <algorithm>

#include "platform/Platform.h"

namespace rigloft {

unsigned FbxHelperThreads() { return std::min(platform::ProcessorCount(), kFbxMaxThreads) - 1; }

size_t FbxBatchUnits(unsigned helpers, size_t perThread, size_t unitBytes) {
  const size_t wanted = perThread * (static_cast<size_t>(helpers) + 1);
  // With 3 helpers, perThread 4 and 2 MiB units, 16 are wanted but 8 fit.
  const size_t fit = unitBytes > 0 ? kFbxHelperBytes / unitBytes : wanted;
  return std::max<size_t>(1, std::min(wanted, fit));
}

}  // namespace rigloft
