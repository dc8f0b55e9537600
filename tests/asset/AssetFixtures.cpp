/*
 * Assembles small asset scenes by hand and takes them through conversion, export and re-import.
 * The builder appends to one AssetScene and hands back each new element's index, which later calls
 * use to refer to it, so parents must come before children and joints before their skin.
 * ConvertAndRead then turns the finished scene into an FBX scene inside a manager of its own,
 * writes it under a pinned clock and reads the file back once the manager is gone.
 */
#include "tests/asset/AssetFixtures.h"

#include <cmath>

#include "fbxio/FbxIORegistration.h"
#include "fbxio/KFbxExporter.h"
#include "fbxio/KFbxStreamOptionsFbxWriter.h"
#include "platform/Platform.h"
#include "scene/KFbxScene.h"
#include "scene/KFbxSdkManager.h"
#include "tests/support/TestFiles.h"

namespace rigloft::test {

Quaternion AxisAngle(const Vector3& axis, double degrees) {
  // A quaternion holds half the turn, hence 360 rather than 180 in the conversion to radians. The
  // real part comes last: 90 degrees about y gives about {0, 0.7071, 0, 0.7071}.
  const double half = degrees * 3.14159265358979323846 / 360.0, s = std::sin(half);
  return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(half)};
}

int AssetBuilder::Node(const std::string& name, int parent, const Vector3& t, const Quaternion& r, const Vector3& s) {
  input::AssetNode node;
  node.name = name;
  node.parent = parent;
  node.local.translation = t;
  node.local.rotation = r;
  node.local.scale = s;
  // The matrix is stored beside its parts because World multiplies matrices only and does not look
  // at translation, rotation or scale.
  node.local.matrix = FromTrsQuaternion(t, r, s);
  // Taken before the push, so it is the slot the node is about to fill; a parent must already have
  // been added.
  const int index = static_cast<int>(scene.nodes.size());
  if (parent >= 0) scene.nodes[static_cast<size_t>(parent)].children.push_back(index);
  else scene.roots.push_back(index);
  scene.nodes.push_back(node);
  return index;
}

int AssetBuilder::MatrixNode(const std::string& name, int parent, const Matrix& m, const Vector3& t,
                             const Quaternion& r, const Vector3& s) {
  const int index = Node(name, parent, t, r, s);
  // Node has just stored the matrix composed from the parts. It is replaced by m, and sheared
  // marks that the parts alone need not reproduce it.
  scene.nodes[static_cast<size_t>(index)].local.sheared = true;
  scene.nodes[static_cast<size_t>(index)].local.matrix = m;
  return index;
}

int AssetBuilder::Mesh(input::AssetMesh mesh) {
  scene.meshes.push_back(std::move(mesh));
  return static_cast<int>(scene.meshes.size()) - 1;
}

int AssetBuilder::Skin(const std::vector<int>& joints, const std::vector<Matrix>& inverseBind) {
  input::AssetSkin skin;
  skin.joints = joints;
  for (const Matrix& m : inverseBind) skin.inverseBind.push_back(m);
  // Joints are indices of nodes already in the scene; marking them here spares the caller from
  // doing it.
  for (int j : joints) scene.nodes[static_cast<size_t>(j)].joint = true;
  scene.skins.push_back(skin);
  return static_cast<int>(scene.skins.size()) - 1;
}

int AssetBuilder::Material(input::AssetMaterial material) {
  scene.materials.push_back(std::move(material));
  return static_cast<int>(scene.materials.size()) - 1;
}

int AssetBuilder::Texture(const std::string& name, const std::string& imageName, const std::string& path, bool repeat) {
  input::AssetImage image;
  image.name = imageName;
  image.path = path;
  scene.images.push_back(image);
  input::AssetTexture texture;
  texture.name = name;
  // Each call adds an image of its own, even for a path used before, so the texture points at the
  // image just pushed.
  texture.image = static_cast<int>(scene.images.size()) - 1;
  texture.repeatU = texture.repeatV = repeat;
  scene.textures.push_back(texture);
  return static_cast<int>(scene.textures.size()) - 1;
}

Matrix AssetBuilder::World(int node) const {
  Matrix m = IdentityMatrix();
  // Walks up from the node and multiplies each ancestor on the left, so for a child c of root r
  // the result is r x c. A root's parent is -1, which ends the walk.
  for (int n = node; n >= 0; n = scene.nodes[static_cast<size_t>(n)].parent)
    m = Matrix(scene.nodes[static_cast<size_t>(n)].local.matrix) * m;
  return m;
}

input::AssetMesh TriangleMesh(const std::string& name, std::vector<std::array<float, 3>> positions,
                              std::vector<std::array<uint32_t, 3>> triangles) {
  input::AssetMesh mesh;
  mesh.name = name;
  mesh.positions = std::move(positions);
  mesh.triangles = std::move(triangles);
  // One entry per triangle, -1 meaning no material; tests overwrite the list where they need one.
  mesh.triangleMaterial.assign(mesh.triangles.size(), -1);
  return mesh;
}

void SetInfluences(input::AssetMesh& mesh, const std::vector<std::vector<std::pair<uint32_t, float>>>& perVertex) {
  mesh.influenceStart.clear();
  mesh.influences.clear();
  for (const auto& vertex : perVertex) {
    // Starts are offsets into the flat influence list, with one closing entry after the loop.
    // Vertices with 2, 0 and 1 influences give 0, 2, 2, 3, so vertex i owns the range from start i
    // up to start i + 1.
    mesh.influenceStart.push_back(static_cast<uint32_t>(mesh.influences.size()));
    for (const auto& [joint, weight] : vertex) mesh.influences.push_back({joint, weight});
  }
  mesh.influenceStart.push_back(static_cast<uint32_t>(mesh.influences.size()));
}

Converted ConvertAndRead(const input::AssetScene& asset, const FbxFileFormat& format, const std::string& name,
                         AssetConversionOptions options) {
  Converted out;
  // One file per form, so that each can be looked at after the test.
  const std::string form =
      std::string(format.version == FbxFileVersion::kFbx74 ? "-74" : "-61") + (format.ascii ? "a" : "b");
  const size_t dot = name.rfind('.');
  out.path = TestDir() + (dot == std::string::npos ? name + form : name.substr(0, dot) + form + name.substr(dot));
  static const platform::LocalTime kClock{2026, 5, 6, 7, 8, 9, 100};
  // Pinned before anything is created and released only after the manager is destroyed, so the
  // whole conversion and export run at one fixed time.
  platform::PinClock(&kClock);
  KFbxSdkManager* manager = KFbxSdkManager::CreateManager();
  RegisterFbxIOClasses(*manager);
  KFbxScene* scene = manager->CreateObject<KFbxScene>("");
  options.format = format;
  options.outputPath = out.path;
  // Fills in only the images the caller gave no entry for: with one entry given and three images,
  // the paths of images 1 and 2 are added.
  for (size_t i = options.images.size(); i < asset.images.size(); ++i) options.images.push_back({asset.images[i].path});
  AssetConversionResult result;
  out.converted = ConvertAsset(asset, *manager, *scene, options, result, out.notes, out.error);
  // When conversion fails, nothing is exported: written stays false and error keeps the text
  // ConvertAsset left.
  if (out.converted) {
    KFbxExporter* exporter = manager->CreateObject<KFbxExporter>("");
    auto* writerOptions = manager->CreateObject<KFbxStreamOptionsFbxWriter>("");
    writerOptions->SetBool("EXACT NAMES", true);  // as the command writes an asset
    exporter->SelectFormat(format);
    exporter->Initialize(out.path.c_str());
    out.written = exporter->ExportScene(scene, writerOptions);
    if (!out.written) out.error = exporter->LastErrorText();
    // Everything the manager created is destroyed before the manager itself.
    writerOptions->DestroyObject();
    exporter->DestroyObject();
  }
  scene->DestroyObject(true);
  manager->DestroyManager();
  platform::PinClock(nullptr);
  if (out.written) out.file = ImportFbx(out.path);
  return out;
}

}  // namespace rigloft::test
