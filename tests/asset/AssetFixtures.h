// Small assets built in tests, and their conversion written to a file and
// read back as an importer sees it (tests/asset/ImportedScene.h).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "convert/asset/AssetConversion.h"
#include "input/Asset.h"
#include "stream/FbxFileFormat.h"
#include "tests/asset/ImportedScene.h"

namespace rigloft::test {

inline constexpr FbxFileFormat kAssetFormats[] = {{FbxFileVersion::kFbx61, false},
                                                  {FbxFileVersion::kFbx61, true},
                                                  {FbxFileVersion::kFbx74, false},
                                                  {FbxFileVersion::kFbx74, true}};

inline std::string FormatName(const FbxFileFormat& f) {
  return std::string(f.version == FbxFileVersion::kFbx74 ? "7.4" : "6.1") + (f.ascii ? " ASCII" : " binary");
}

using Quaternion = std::array<double, 4>;

// A quaternion turning by degrees about a unit axis.
Quaternion AxisAngle(const Vector3& axis, double degrees);

// Builds an AssetScene the way the reader fills one.
class AssetBuilder {
 public:
  // A node under parent (-1: a root of the scene); its matrix is T x R x S.
  int Node(const std::string& name, int parent, const Vector3& t = {0, 0, 0}, const Quaternion& r = {0, 0, 0, 1},
           const Vector3& s = {1, 1, 1});
  // The same with a matrix of its own (a shear, a mirror), and the parts
  // the reader would give as its nearest decomposition.
  int MatrixNode(const std::string& name, int parent, const Matrix& m, const Vector3& t, const Quaternion& r,
                 const Vector3& s);
  int Mesh(input::AssetMesh mesh);
  // A skin over joints (nodes, marked as joints here) with their inverse
  // bind matrices.
  int Skin(const std::vector<int>& joints, const std::vector<Matrix>& inverseBind);
  int Material(input::AssetMaterial material);
  // A texture of a new image at path (UTF-8); the image's name as given.
  int Texture(const std::string& name, const std::string& imageName, const std::string& path, bool repeat = true);

  // The node's global matrix as the asset shows it (its ancestors' matrices
  // times its own).
  Matrix World(int node) const;

  input::AssetScene scene;
};

// A mesh of triangles, optional arrays empty.
input::AssetMesh TriangleMesh(const std::string& name, std::vector<std::array<float, 3>> positions,
                              std::vector<std::array<uint32_t, 3>> triangles);
// Influences: per vertex, (joint, weight) pairs.
void SetInfluences(input::AssetMesh& mesh, const std::vector<std::vector<std::pair<uint32_t, float>>>& perVertex);

// The outcome of a conversion written in one format.
struct Converted {
  bool converted = false;
  bool written = false;
  std::string error;
  std::vector<std::string> notes;
  ImportedScene file;
  std::string path;
};

// Converts asset, writes it to the test's folder as name in format (with
// the images' paths as options gives them, or each image's own path) and
// reads it back. The file's name gets the form before its extension
// ("mesh-74b.fbx").
Converted ConvertAndRead(const input::AssetScene& asset, const FbxFileFormat& format, const std::string& name,
                         AssetConversionOptions options = {});

}  // namespace rigloft::test
