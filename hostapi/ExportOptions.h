// ExportOptions: what the user chose for one export. The options dialog
// fills it once it has closed (BoneExportDlg::Options); the export run and
// its passes read only this value, never the dialog. A default-constructed
// value holds the dialog's defaults: every animation chosen, no bake, no end
// nodes, vertex colours on all polygons, binary FBX 6.1.
#pragma once

#include <cstddef>
#include <vector>

namespace rigloft {

enum class VertexColorMode { AllPolygons = 0, CheckedMaterialsOnly = 1, NoVertexColors = 2 };

// The file format version written: 6.1, which the modeller's users and their
// stored workflows rely on, or 7.4, the oldest that most open tools read.
enum class FbxFileVersion { kFbx61 = 0, kFbx74 = 1 };

struct ExportOptions {
  // One flag per animation of the bone document, in its order: whether it
  // becomes a take. An animation past the end of the list is chosen.
  std::vector<bool> takesChosen;
  bool bake = false;      // takes sampled frame by frame instead of copied from the keys
  bool endNodes = false;  // an end node under each childless bone
  VertexColorMode vertexColors = VertexColorMode::AllPolygons;
  bool ascii = false;
  FbxFileVersion version = FbxFileVersion::kFbx61;

  bool IsTakeChosen(int animation) const {
    if (animation < 0) return false;
    return static_cast<size_t>(animation) >= takesChosen.size() || takesChosen[static_cast<size_t>(animation)];
  }
};

}  // namespace rigloft
