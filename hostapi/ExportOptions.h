// ExportOptions: what the user chose for one export. The options dialog
// fills it once it has closed (BoneExportDlg::Options); the export run and
// its passes read only this value, never the dialog. A default-constructed
// value holds the dialog's defaults: every animation chosen, no bake, no end
// nodes, vertex colours on all polygons, binary FBX 6.1, normals as the
// version has them by default, only the skinned objects.
#pragma once

#include <cstddef>
#include <vector>

#include "stream/FbxFileFormat.h"

namespace rigloft {

enum class VertexColorMode { AllPolygons = 0, CheckedMaterialsOnly = 1, NoVertexColors = 2 };

// Whether meshes get normals (one per corner, made from each object's
// shading as the modeller shows it). By default 7.4 files have them: the
// engines that read 7.4 shade a mesh without normals flat. 6.1 files do not,
// so that they stay what the modeller's users have always received; either
// can be asked for.
enum class NormalsChoice { kVersionDefault = 0, kOn = 1, kOff = 2 };

struct ExportOptions {
  // One flag per animation of the bone document, in its order: whether it
  // becomes a take. An animation past the end of the list is chosen.
  std::vector<bool> takesChosen;
  bool bake = false;      // takes sampled frame by frame instead of copied from the keys
  bool endNodes = false;  // an end node under each childless bone
  VertexColorMode vertexColors = VertexColorMode::AllPolygons;
  FbxFileFormat format;  // the version and binary or text, as the writer registry takes it
  NormalsChoice normals = NormalsChoice::kVersionDefault;
  // Also the visible host objects that no skin names, as mesh nodes without
  // a skin deformer. Off by default: the modeller's users have always
  // received the skinned objects only.
  bool staticMeshes = false;

  bool WritesNormals() const {
    return normals == NormalsChoice::kOn ||
           (normals == NormalsChoice::kVersionDefault && format.version == FbxFileVersion::kFbx74);
  }

  bool IsTakeChosen(int animation) const {
    if (animation < 0) return false;
    return static_cast<size_t>(animation) >= takesChosen.size() || takesChosen[static_cast<size_t>(animation)];
  }
};

}  // namespace rigloft
