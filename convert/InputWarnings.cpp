/*
 * Tallies unusable input in two arrays indexed by BadInput, so a repeated kind costs only an
 * increment, then logs the tallies in enum order and resets them.
 */
#include "convert/InputWarnings.h"

#include "hostapi/ExportLog.h"
#include "hostapi/Texts.h"

namespace rigloft {

namespace {
// Must follow the order of BadInput: the assertion below compares only the number of entries, not
// which text belongs to which kind.
const char* const kTexts[] = {
    texts::kSkippedBadCounts,    texts::kSkippedShortFaces,  texts::kSkippedLongFaces,   texts::kSkippedBadCorners,
    texts::kDefaultMaterialUsed, texts::kSkippedNullRecords, texts::kSmoothAngleClamped,
};
static_assert(sizeof kTexts / sizeof *kTexts == static_cast<size_t>(BadInput::kCount));
}  // namespace

void InputWarnings::Note(BadInput kind, const std::string& where932) {
  const size_t k = static_cast<size_t>(kind);
  if (counts_[k]++ == 0) first_[k] = where932;
}

void InputWarnings::Flush() {
  for (size_t k = 0; k < counts_.size(); ++k) {
    if (counts_[k] == 0) continue;
    log_.AddWarning(std::string(kTexts[k]) + ": " + std::to_string(counts_[k]) + texts::kFirstAt + first_[k] + ")");
    counts_[k] = 0;
    first_[k].clear();
  }
}

}  // namespace rigloft
