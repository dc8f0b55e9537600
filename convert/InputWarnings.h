// What the host or the bone plug-in handed over that cannot be used, told
// once per kind and export rather than once per item: a broken object of a
// million faces gives one line in the log, not a million.
//
// Note() counts an item and remembers where the first one was (code page
// 932 text, as the log keeps it); Flush() adds one warning per kind seen to
// the run's log, "<text>: <count> (first: <where>)", and starts over.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace rigloft {

class ExportLog;

enum class BadInput {
  kObjectCount,    // an object whose vertex or face count is negative or beyond the file format
  kShortFace,      // a face with fewer than 3 corners
  kLongFace,       // a face with more corners than its object has vertices
  kVertexIndex,    // a face corner naming no vertex of its object
  kMaterialIndex,  // a face material naming no material (the default material is used)
  kNullRecord,     // a record, array or object handle of the bone plug-in's document left null
  kSmoothAngle,    // an object's smoothing angle outside 0 to 180, or no number (normals use the nearer end, or 59.5)
  kCount
};

class InputWarnings {
 public:
  explicit InputWarnings(ExportLog& log) : log_(log) {}
  void Note(BadInput kind, const std::string& where932);
  int64_t Count(BadInput kind) const { return counts_[static_cast<size_t>(kind)]; }
  void Flush();

 private:
  ExportLog& log_;
  std::array<int64_t, static_cast<size_t>(BadInput::kCount)> counts_{};
  std::array<std::string, static_cast<size_t>(BadInput::kCount)> first_;
};

}  // namespace rigloft
