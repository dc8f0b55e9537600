/*
 * Tallies unusable input in two arrays indexed by BadInput, a count and the first place seen.
 * Notes reach the log only through Flush, so it has to run after the last Note.
 */
#include "convert/InputWarnings.h"

#include "hostapi/ExportLog.h"

namespace rigloft {

namespace {
// Indexed by BadInput, so the order must follow the enum; the assert below checks only the number
// of entries.
const char* const kTexts[] = {
    "Skipped objects whose vertex or face count is negative or too large for the file",
    "Skipped faces with fewer than 3 corners",
    "Skipped faces with more corners than their object has vertices",
    "Skipped faces with a corner that names no vertex of the object",
    "Faces whose material index names no material took the default material",
    "Skipped records the bone plug-in left empty (null)",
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
    log_.AddWarning(std::string(kTexts[k]) + ": " + std::to_string(counts_[k]) + " (first: " +
                                     first_[k] + ")");
    // Resetting keeps a second Flush from repeating the warning.
    counts_[k] = 0;
    first_[k].clear();
  }
}

}  // namespace rigloft
