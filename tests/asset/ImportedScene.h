// A written FBX file as an importer sees it, whichever version and form: the
// node tree with each node's local transform and its global matrix (as
// readers compose them), meshes with their vertices, polygons and layer
// elements, materials and textures with the connections that tie them to
// meshes (7.4: to the material property; 6.1: to the model), clusters and
// the bind pose, and the global settings. Read with the project's reader;
// nothing here knows how the converter made the file.
//
// Matrices are column-major for column vectors (m[col * 4 + row]), as the
// asset's. FBX writes its matrices row by row for row vectors, which is the
// same sixteen numbers in the same order.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "reader/FbxRecordTree.h"

namespace rigloft::test {

using Matrix = std::array<double, 16>;
using Vector3 = std::array<double, 3>;

Matrix IdentityMatrix();
Matrix operator*(const Matrix& a, const Matrix& b);
Vector3 Transform(const Matrix& m, const Vector3& p);
// Translation x rotation (Euler X then Y then Z, degrees) x scale.
Matrix FromTrsDegrees(const Vector3& t, const Vector3& eulerDegrees, const Vector3& s);
// Translation x rotation (unit quaternion x, y, z, w) x scale.
Matrix FromTrsQuaternion(const Vector3& t, const std::array<double, 4>& q, const Vector3& s);
Matrix Inverse(const Matrix& m);
double MaxDifference(const Matrix& a, const Matrix& b);

// One layer element block.
struct ImportedElement {
  std::string record;  // "LayerElementUV", "LayerElementEmissive_Textures"...
  int typedIndex = 0;
  std::string name, mapping, reference;
  std::vector<double> direct;  // Normals, Tangents, Binormals, UV, Colors, Materials or TextureId
  std::vector<double> index;   // UVIndex, ColorIndex...
  int layer = -1;              // the "Layer" block that names it
};

struct ImportedMesh {
  std::string geometryName;  // 7.4 only
  std::vector<Vector3> vertices;
  std::vector<std::vector<int>> polygons;
  std::vector<ImportedElement> elements;
  // The elements of a record name, in typed index order.
  std::vector<const ImportedElement*> Elements(const std::string& record) const;
};

struct ImportedNode {
  std::string name;  // without prefix
  std::string type;  // "LimbNode", "Null", "Mesh"...
  int parent = -1;   // into nodes; -1 for the scene's root
  Vector3 translation{}, rotation{}, scaling{1, 1, 1};
  int inheritType = 0, rotationOrder = 0;
  std::string culling;
  Matrix world = IdentityMatrix();  // parents' worlds x local (inheritance "RSrs")
  int mesh = -1;                    // into meshes
  std::vector<int> materials;       // into materials, in connection order
};

struct ImportedTexture {
  std::string name, fileName, relativeFilename, media;
  std::map<std::string, std::vector<double>> numbers;  // Translation, Rotation, Scaling, WrapModeU...
  // Where it is connected: "material|property" (7.4) or "model" names (6.1).
  std::vector<std::string> connections;
};

struct ImportedMaterial {
  std::string name;
  std::map<std::string, std::vector<double>> numbers;  // effective values (templates applied)
};

struct ImportedCluster {
  int bone = -1;      // the link node, into nodes
  int meshNode = -1;  // the model whose geometry the skin deforms
  std::vector<int> indices;
  std::vector<double> weights;
  Matrix transform = IdentityMatrix(), transformLink = IdentityMatrix();
};

struct ImportedScene {
  bool ok = false;
  std::string error;
  int version = 0;  // 6100, 7400
  std::vector<ImportedNode> nodes;
  std::vector<ImportedMesh> meshes;
  std::vector<ImportedMaterial> materials;
  std::vector<ImportedTexture> textures;
  std::vector<ImportedCluster> clusters;
  std::map<int, Matrix> bindPose;  // node -> global matrix
  std::map<std::string, std::vector<double>> globalSettings;
  std::vector<std::string> takes;  // 7.4 stacks, 6.1 takes ("Default" left out)

  int Find(const std::string& nodeName) const;  // -1 when none
  const ImportedNode* Node(const std::string& nodeName) const;
  const ImportedMesh* MeshOf(const std::string& nodeName) const;
  std::vector<int> ChildrenOf(int node) const;
};

ImportedScene ImportFbx(const std::string& path);

}  // namespace rigloft::test
