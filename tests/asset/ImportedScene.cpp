/*
 * Turns an FBX file on disk back into plain nodes, meshes, materials, textures, clusters and takes
 * that the asset tests compare with their source, and supplies the matrix arithmetic for those
 * comparisons. ImportFbx parses the file into a record tree and hands it to one of two readers by
 * version: the 6.1 one ties objects together by prefixed name, the 7.4 one by integer id. Both
 * collect the objects first and apply the connections afterwards, storing indices into the scene's
 * vectors rather than pointers. Global matrices come last, because they need every parent link.
 * Matrices are column-major and multiply column vectors throughout.
 */
#include "tests/asset/ImportedScene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "reader/FbxReader.h"

namespace rigloft::test {

// ---------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------

Matrix IdentityMatrix() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// The element at (row, col) sits at index col * 4 + row. In a * b the right factor acts on a point
// first, so Translation(t) * Scale(s) scales and then moves.
Matrix operator*(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[static_cast<size_t>(k * 4 + row)] * b[static_cast<size_t>(col * 4 + k)];
      m[static_cast<size_t>(col * 4 + row)] = sum;
    }
  return m;
}

// Treats p as a point with w = 1, so the translation in elements 12 to 14 is added. The bottom row
// is ignored, which suits affine matrices only.
Vector3 Transform(const Matrix& m, const Vector3& p) {
  Vector3 out{};
  for (size_t row = 0; row < 3; ++row) out[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
  return out;
}

namespace {

Matrix Translation(const Vector3& t) {
  Matrix m = IdentityMatrix();
  m[12] = t[0], m[13] = t[1], m[14] = t[2];
  return m;
}

Matrix Scale(const Vector3& s) {
  Matrix m = IdentityMatrix();
  m[0] = s[0], m[5] = s[1], m[10] = s[2];
  return m;
}

// Axis is 0, 1 or 2 for x, y or z, and positive angles turn counter-clockwise in a right-handed
// frame. With axis 2 and 90 degrees, a is 0 and b is 1, so m[1] is 1 and m[4] is -1: the x axis
// lands on y.
Matrix AxisRotation(int axis, double degrees) {
  const double r = degrees * 3.14159265358979323846 / 180.0, c = std::cos(r), s = std::sin(r);
  Matrix m = IdentityMatrix();
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;  // the plane it turns
  m[static_cast<size_t>(a * 4 + a)] = c;
  m[static_cast<size_t>(b * 4 + b)] = c;
  m[static_cast<size_t>(a * 4 + b)] = s;
  m[static_cast<size_t>(b * 4 + a)] = -s;
  return m;
}

}  // namespace

// Read from the right, a point is scaled, turned about x, then y, then z, and finally moved. This
// is FBX's default XYZ Euler order; another order of the factors would give other globals for any
// node turned about more than one axis.
Matrix FromTrsDegrees(const Vector3& t, const Vector3& e, const Vector3& s) {
  return Translation(t) * AxisRotation(2, e[2]) * AxisRotation(1, e[1]) * AxisRotation(0, e[0]) * Scale(s);
}

// The quaternion is in glTF's order x, y, z, w and must have unit length, since it is not
// normalized here. A quarter turn about z, (0, 0, √½, √½), gives r[0] = 0 and r[1] = 1, which
// agrees with AxisRotation(2, 90).
Matrix FromTrsQuaternion(const Vector3& t, const std::array<double, 4>& q, const Vector3& s) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  Matrix r = IdentityMatrix();
  r[0] = 1 - 2 * (y * y + z * z), r[4] = 2 * (x * y - z * w), r[8] = 2 * (x * z + y * w);
  r[1] = 2 * (x * y + z * w), r[5] = 1 - 2 * (x * x + z * z), r[9] = 2 * (y * z - x * w);
  r[2] = 2 * (x * z - y * w), r[6] = 2 * (y * z + x * w), r[10] = 1 - 2 * (x * x + y * y);
  return Translation(t) * r * Scale(s);
}

// The matrix must be invertible, as the pivots are used as divisors without a check. The left half
// of a starts as m and the right half as the identity; the row steps that turn the left into the
// identity leave the inverse on the right.
Matrix Inverse(const Matrix& m) {
  // Gauss-Jordan on the 4x4, rows of the column-major array.
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      a[r][c] = m[static_cast<size_t>(c * 4 + r)];
      a[r][c + 4] = r == c ? 1 : 0;
    }
  for (int col = 0; col < 4; ++col) {
    // Taking the largest remaining entry of the column as pivot limits rounding error, and it lets
    // matrices with a zero on the diagonal be inverted, such as a quarter turn.
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    std::swap(a[pivot], a[col]);
    // The divisor is copied first because the loop overwrites a[col][col] itself; dividing by the
    // live entry would leave the rest of the row unscaled. The factor f below is copied for the
    // same reason.
    const double d = a[col][col];
    for (double& v : a[col]) v /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      const double f = a[r][col];
      for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
    }
  }
  Matrix out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[static_cast<size_t>(c * 4 + r)] = a[r][c + 4];
  return out;
}

// The largest absolute difference over all sixteen elements, so translation errors in scene units
// and rotation errors are held to one tolerance.
double MaxDifference(const Matrix& a, const Matrix& b) {
  double d = 0;
  for (size_t i = 0; i < 16; ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return d;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

std::vector<const ImportedElement*> ImportedMesh::Elements(const std::string& record) const {
  // The pointers refer into this mesh's elements and hold only while that vector is unchanged.
  // Sorting by typed index makes the result independent of the order in the file, so the first
  // entry is the lowest-numbered set.
  std::vector<const ImportedElement*> out;
  for (const ImportedElement& e : elements)
    if (e.record == record) out.push_back(&e);
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->typedIndex < b->typedIndex; });
  return out;
}

// An exact comparison that returns the first match in file order, so of two nodes named "twin"
// only the earlier is found. An empty name finds the first unnamed node, and -1 means there is
// none.
int ImportedScene::Find(const std::string& nodeName) const {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].name == nodeName) return static_cast<int>(i);
  return -1;
}

const ImportedNode* ImportedScene::Node(const std::string& nodeName) const {
  const int i = Find(nodeName);
  return i < 0 ? nullptr : &nodes[static_cast<size_t>(i)];
}

// Null both when no node has the name and when the node found has no mesh. The pointer goes into
// the scene's mesh vector.
const ImportedMesh* ImportedScene::MeshOf(const std::string& nodeName) const {
  const ImportedNode* node = Node(nodeName);
  return node && node->mesh >= 0 ? &meshes[static_cast<size_t>(node->mesh)] : nullptr;
}

// Passing -1 lists the nodes at the top of the tree, since links to the scene root are stored as
// parent -1. Children come in the order of their objects in the file, not of their connections.
std::vector<int> ImportedScene::ChildrenOf(int node) const {
  std::vector<int> children;
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].parent == node) children.push_back(static_cast<int>(i));
  return children;
}

namespace {

using Rows = std::map<std::string, std::vector<FbxValue>>;

double NumberOf(const FbxValue& v) { return v.IsNumber() ? v.number : static_cast<double>(v.integer); }

// Accepts both ways a record can hold numbers: one array value, or a list of single values. A
// missing record gives an empty vector, so the result of Find can be passed in directly.
std::vector<double> Numbers(const FbxRecord* r) {
  std::vector<double> out;
  if (!r) return out;
  if (!r->values.empty() && r->values[0].IsArray()) return r->values[0].Numbers();
  for (const FbxValue& v : r->values) out.push_back(NumberOf(v));
  return out;
}

// Values that are not numeric are dropped, so a text property ends up as an empty vector instead
// of a misleading number.
std::vector<double> Numbers(const std::vector<FbxValue>& values) {
  std::vector<double> out;
  for (const FbxValue& v : values)
    if (v.IsNumber() || v.IsInteger()) out.push_back(NumberOf(v));
  return out;
}

std::string Text(const FbxRecord* r) { return r && !r->values.empty() ? r->values[0].Text() : std::string(); }

// Cuts at the first "::" only: "Model::hips" becomes "hips", "Model::" becomes an empty name, and
// "Model::a::b" keeps "a::b".
std::string Unprefixed(const std::string& name) {
  const size_t at = name.find("::");
  return at == std::string::npos ? name : name.substr(at + 2);
}

// The rows of a Properties60 or Properties70 block: each property's values.
Rows PropertyRows(const FbxRecord* object, bool v7) {
  Rows rows;
  const FbxRecord* block = object ? object->Find(v7 ? "Properties70" : "Properties60") : nullptr;
  if (!block) return rows;
  // A row opens with descriptive fields before its values: name, type and flags in Properties60,
  // with a label added in Properties70. Skipping four of the seven fields of a 7.4 "Lcl
  // Translation" row leaves its x, y and z. Shorter rows are passed over.
  const size_t first = v7 ? 4 : 3;
  for (const FbxRecord& p : block->children)
    if (p.values.size() >= first)
      rows[p.values[0].Text()] = std::vector<FbxValue>(p.values.begin() + static_cast<long>(first), p.values.end());
  return rows;
}

// A record that is missing or does not hold sixteen numbers reads as the identity.
Matrix MatrixOf(const FbxRecord* r) {
  // FBX writes a matrix row by row with points as row vectors: the same
  // sixteen numbers as the column-major form for column vectors.
  const std::vector<double> n = Numbers(r);
  Matrix m = IdentityMatrix();
  if (n.size() == 16) std::copy(n.begin(), n.end(), m.begin());
  return m;
}

void ReadMeshContent(const FbxRecord& geometry, ImportedMesh& mesh) {
  const std::vector<double> vertices = Numbers(geometry.Find("Vertices"));
  // Coordinates come as one flat list, and a remainder of fewer than three numbers is ignored.
  for (size_t i = 0; i + 2 < vertices.size(); i += 3)
    mesh.vertices.push_back({vertices[i], vertices[i + 1], vertices[i + 2]});
  std::vector<int> polygon;
  for (double index : Numbers(geometry.Find("PolygonVertexIndex"))) {
    const int v = static_cast<int>(index);
    // The last corner of each polygon is stored as its bitwise complement, which marks the end
    // without a separate count. The list 0, 1, -3 is the triangle 0, 1, 2, since ~(-3) is 2. A
    // complement rather than a minus sign lets vertex 0 end a polygon too, as -1.
    polygon.push_back(v < 0 ? ~v : v);
    // The clear after the move puts the vector back into a known empty state for the next polygon.
    // Corners after the last negative index form no polygon.
    if (v < 0) mesh.polygons.push_back(std::move(polygon)), polygon.clear();
  }
  static const char* const kDirect[] = {"Normals", "Tangents", "Binormals", "UV", "Colors", "Materials", "TextureId"};
  static const char* const kIndex[] = {"NormalsIndex", "TangentsIndex", "BinormalsIndex", "UVIndex", "ColorIndex"};
  for (const FbxRecord& r : geometry.children) {
    // Matches by prefix to take in every kind of element, such as LayerElementUV or
    // LayerElementNormal. The record's first value is its typed index, so records without values
    // are skipped.
    if (r.name.rfind("LayerElement", 0) != 0 || r.values.empty()) continue;
    ImportedElement e;
    e.record = r.name;
    e.typedIndex = static_cast<int>(NumberOf(r.values[0]));
    e.name = Text(r.Find("Name"));
    e.mapping = Text(r.Find("MappingInformationType"));
    e.reference = Text(r.Find("ReferenceInformationType"));
    for (const char* d : kDirect)
      if (const FbxRecord* found = r.Find(d)) e.direct = Numbers(found);
    for (const char* i : kIndex)
      if (const FbxRecord* found = r.Find(i)) e.index = Numbers(found);
    mesh.elements.push_back(std::move(e));
  }
  // Layers refer to elements by record name and typed index together, because UV set 0 and normal
  // set 0 share a number. This runs as a second pass so that every element is already in the list,
  // wherever the layer stands in the file.
  for (const FbxRecord& layer : geometry.children) {
    if (layer.name != "Layer" || layer.values.empty()) continue;
    const int number = static_cast<int>(NumberOf(layer.values[0]));
    for (const FbxRecord& entry : layer.children) {
      if (entry.name != "LayerElement") continue;
      const std::string type = Text(entry.Find("Type"));
      const int typed = static_cast<int>(Numbers(entry.Find("TypedIndex")).at(0));
      for (ImportedElement& e : mesh.elements)
        if (e.record == type && e.typedIndex == typed) e.layer = number;
    }
  }
}

// Everything both versions share once their objects are found: the node
// fields from their property rows, and the worlds.
void ReadNodeRows(const Rows& rows, ImportedNode& node) {
  // A property that is missing or has fewer than three numbers takes the fallback. For scaling
  // that must be 1, as a zero would collapse the node and everything below it.
  auto vec = [&rows](const char* name, Vector3 fallback) {
    const auto found = rows.find(name);
    if (found == rows.end()) return fallback;
    const std::vector<double> n = Numbers(found->second);
    return n.size() >= 3 ? Vector3{n[0], n[1], n[2]} : fallback;
  };
  auto integer = [&rows](const char* name) {
    const auto found = rows.find(name);
    return found == rows.end() || found->second.empty() ? 0 : static_cast<int>(NumberOf(found->second[0]));
  };
  node.translation = vec("Lcl Translation", {0, 0, 0});
  node.rotation = vec("Lcl Rotation", {0, 0, 0});
  node.scaling = vec("Lcl Scaling", {1, 1, 1});
  node.inheritType = integer("InheritType");
  node.rotationOrder = integer("RotationOrder");
}

// Multiplying by the parent's whole world applies the parent's scale along the parent's own axes,
// children's rotations included. The nodes' inheritType and rotationOrder are not consulted, so
// the worlds hold for inherit type 1 and order 0, the values the tree test checks for.
void ComputeWorlds(ImportedScene& scene) {
  // Parents may come after children in the file: walk from each node up.
  std::vector<char> done(scene.nodes.size(), 0);
  std::function<void(size_t)> world = [&](size_t i) {
    if (done[i]) return;
    // Marked before climbing to the parent, so each node is computed once and a loop of parents
    // ends instead of recursing forever.
    done[i] = 1;
    ImportedNode& n = scene.nodes[i];
    const Matrix local = FromTrsDegrees(n.translation, n.rotation, n.scaling);
    if (n.parent >= 0) {
      world(static_cast<size_t>(n.parent));
      n.world = scene.nodes[static_cast<size_t>(n.parent)].world * local;
    } else {
      n.world = local;
    }
  };
  for (size_t i = 0; i < scene.nodes.size(); ++i) world(i);
}

std::map<std::string, std::vector<double>> NumberRows(const Rows& rows) {
  std::map<std::string, std::vector<double>> out;
  for (const auto& [name, values] : rows) out[name] = Numbers(values);
  return out;
}

// ---------------------------------------------------------------------------
// 6.1
// ---------------------------------------------------------------------------

void Read61(const FbxRecord& root, ImportedScene& scene) {
  // Without an Objects record the scene stays empty, which is not reported as an error; callers
  // see it as missing nodes.
  const FbxRecord* objects = root.Find("Objects");
  if (!objects) return;
  std::map<std::string, int> nodeOf, materialOf, textureOf;
  std::map<std::string, ImportedCluster> clusterOf;
  std::map<std::string, std::string> skinMesh;  // skin -> model
  for (const FbxRecord& o : objects->children) {
    const std::string name = Text(&o);
    if (o.name == "Model") {
      const std::string type = o.values.at(1).Text();
      // Cameras are left out so that the node list can be compared with the asset's. They also
      // never enter nodeOf, so the connections that mention them match no case below.
      if (type == "Camera" || type == "CameraSwitcher") continue;
      ImportedNode node;
      node.name = Unprefixed(name);
      node.type = type;
      node.culling = Text(o.Find("Culling"));
      ReadNodeRows(PropertyRows(&o, false), node);
      // In 6.1 the geometry is written inside the model itself, so two nodes showing one asset
      // mesh yield two meshes here, where 7.4 can share one.
      if (o.Find("Vertices")) {
        ImportedMesh mesh;
        ReadMeshContent(o, mesh);
        node.mesh = static_cast<int>(scene.meshes.size());
        scene.meshes.push_back(std::move(mesh));
      }
      // The key keeps the "Model::" prefix because connections and pose nodes refer to objects by
      // the full name. It also keeps a material and a model of the same name apart.
      nodeOf[name] = static_cast<int>(scene.nodes.size());
      scene.nodes.push_back(std::move(node));
    } else if (o.name == "Material") {
      materialOf[name] = static_cast<int>(scene.materials.size());
      scene.materials.push_back({Unprefixed(name), NumberRows(PropertyRows(&o, false))});
    } else if (o.name == "Texture") {
      ImportedTexture t;
      t.name = Unprefixed(name);
      t.fileName = Text(o.Find("FileName"));
      t.relativeFilename = Text(o.Find("RelativeFilename"));
      t.media = Text(o.Find("Media"));
      t.numbers = NumberRows(PropertyRows(&o, false));
      textureOf[name] = static_cast<int>(scene.textures.size());
      scene.textures.push_back(std::move(t));
    } else if (o.name == "Deformer" && o.values.size() > 1 && o.values[1].Text() == "Cluster") {
      ImportedCluster c;
      for (double i : Numbers(o.Find("Indexes"))) c.indices.push_back(static_cast<int>(i));
      c.weights = Numbers(o.Find("Weights"));
      c.transform = MatrixOf(o.Find("Transform"));
      c.transformLink = MatrixOf(o.Find("TransformLink"));
      clusterOf[name] = c;
    } else if (o.name == "GlobalSettings") {
      scene.globalSettings = NumberRows(PropertyRows(&o, false));
    }
  }
  // Poses need the finished name map, since a pose may stand before the models it names. Entries
  // for nodes that were not kept, such as cameras, are skipped.
  for (const FbxRecord& o : objects->children) {
    if (o.name != "Pose") continue;
    for (const FbxRecord& p : o.children)
      if (p.name == "PoseNode" && nodeOf.count(Text(p.Find("Node"))))
        scene.bindPose[nodeOf[Text(p.Find("Node"))]] = MatrixOf(p.Find("Matrix"));
  }
  std::map<std::string, std::string> clusterSkin;
  if (const FbxRecord* connections = root.Find("Connections")) {
    for (const FbxRecord& c : connections->children) {
      // A connection holds its kind, then the child, then the parent; what the link means follows
      // only from which maps hold the two names.
      if (c.values.size() < 3) continue;
      const std::string child = c.values[1].Text(), parent = c.values[2].Text();
      if (nodeOf.count(child) && (nodeOf.count(parent) || parent == "Model::Scene")) {
        scene.nodes[static_cast<size_t>(nodeOf[child])].parent = parent == "Model::Scene" ? -1 : nodeOf[parent];
      } else if (materialOf.count(child) && nodeOf.count(parent)) {
        scene.nodes[static_cast<size_t>(nodeOf[parent])].materials.push_back(materialOf[child]);
      } else if (textureOf.count(child)) {
        scene.textures[static_cast<size_t>(textureOf[child])].connections.push_back(Unprefixed(parent));
      } else if (nodeOf.count(child) && clusterOf.count(parent)) {
        // A bone hangs below its cluster as a child, so the model is the child here although it
        // drives the cluster.
        clusterOf[parent].bone = nodeOf[child];
      } else if (clusterOf.count(child)) {
        clusterSkin[child] = parent;
      } else if (child.rfind("Deformer::", 0) == 0 && nodeOf.count(parent)) {
        // Skins are not collected as objects. One is recognized by its prefix and a model as
        // parent, and only after the cluster test, because clusters carry the same prefix.
        skinMesh[child] = parent;
      }
    }
  }
  // Goes from cluster to skin to model to find the mesh node. The clusters are added only now,
  // when bone and mesh are both filled in, and they come in name order rather than file order.
  for (auto& [name, cluster] : clusterOf) {
    const auto mesh = skinMesh.find(clusterSkin[name]);
    if (mesh != skinMesh.end()) cluster.meshNode = nodeOf[mesh->second];
    scene.clusters.push_back(cluster);
  }
  if (const FbxRecord* takes = root.Find("Takes"))
    for (const FbxRecord& take : takes->children)
      if (take.name == "Take" && Text(&take) != "Default") scene.takes.push_back(Text(&take));
}

// ---------------------------------------------------------------------------
// 7.4
// ---------------------------------------------------------------------------

void Read74(const FbxRecord& root, ImportedScene& scene) {
  // A 7.4 object writes only the properties that differ from its class's template, so the
  // template's rows are needed to know an object's real values.
  std::map<std::string, Rows> templates;
  if (const FbxRecord* definitions = root.Find("Definitions"))
    for (const FbxRecord& type : definitions->children)
      for (const FbxRecord& t : type.children)
        if (t.name == "PropertyTemplate") templates[Text(&t)] = PropertyRows(&t, true);
  auto effective = [&](const FbxRecord& o, const std::string& templateName) {
    // Works on a copy of the template, so one object's own values do not leak into the next. Where
    // both have a property, the object's replaces the template's.
    Rows rows = templates[templateName];
    for (auto& [name, values] : PropertyRows(&o, true)) rows[name] = values;
    return rows;
  };
  const FbxRecord* objects = root.Find("Objects");
  if (!objects) return;
  std::map<int64_t, const FbxRecord*> byId;
  for (const FbxRecord& o : objects->children) byId[o.values.at(0).integer] = &o;
  struct Link {
    int64_t child, parent;
    std::string property;
  };
  std::vector<Link> links;
  if (const FbxRecord* connections = root.Find("Connections"))
    for (const FbxRecord& c : connections->children)
      if (c.values.size() >= 3)
        links.push_back({c.values[1].integer, c.values[2].integer, c.values.size() > 3 ? c.values[3].Text() : ""});
  // Returns the record name for an id, or an empty string for an unknown one. It serves to
  // recognize skins, which get no map of their own.
  auto kindOf = [&byId](int64_t id) {
    const auto found = byId.find(id);
    return found == byId.end() ? std::string() : found->second->name;
  };

  std::map<int64_t, int> nodeOf, materialOf, textureOf, geometryOf;
  std::map<int64_t, size_t> clusterOf;
  for (const FbxRecord& o : objects->children) {
    const int64_t id = o.values.at(0).integer;
    const std::string name = Unprefixed(o.values.at(1).Text());
    if (o.name == "Model") {
      ImportedNode node;
      node.name = name;
      node.type = o.values.at(2).Text();
      node.culling = Text(o.Find("Culling"));
      ReadNodeRows(effective(o, "FbxNode"), node);
      nodeOf[id] = static_cast<int>(scene.nodes.size());
      scene.nodes.push_back(std::move(node));
    } else if (o.name == "Geometry") {
      ImportedMesh mesh;
      mesh.geometryName = name;
      ReadMeshContent(o, mesh);
      geometryOf[id] = static_cast<int>(scene.meshes.size());
      scene.meshes.push_back(std::move(mesh));
    } else if (o.name == "Material") {
      materialOf[id] = static_cast<int>(scene.materials.size());
      scene.materials.push_back({name, NumberRows(effective(o, "FbxSurfacePhong"))});
    } else if (o.name == "Texture") {
      ImportedTexture t;
      t.name = name;
      t.fileName = Text(o.Find("FileName"));
      t.relativeFilename = Text(o.Find("RelativeFilename"));
      t.media = Text(o.Find("Media"));
      t.numbers = NumberRows(effective(o, "FbxFileTexture"));
      textureOf[id] = static_cast<int>(scene.textures.size());
      scene.textures.push_back(std::move(t));
    } else if (o.name == "Deformer" && o.values.at(2).Text() == "Cluster") {
      ImportedCluster c;
      for (double i : Numbers(o.Find("Indexes"))) c.indices.push_back(static_cast<int>(i));
      c.weights = Numbers(o.Find("Weights"));
      c.transform = MatrixOf(o.Find("Transform"));
      c.transformLink = MatrixOf(o.Find("TransformLink"));
      // The cluster goes into the scene at once, in file order, and its bone and mesh node are
      // filled in through this index when the links are read.
      clusterOf[id] = scene.clusters.size();
      scene.clusters.push_back(c);
    } else if (o.name == "AnimationStack") {
      scene.takes.push_back(name);
    }
  }
  // Here the settings are a record at the top of the file, while 6.1 keeps them among the objects.
  if (const FbxRecord* settings = root.Find("GlobalSettings"))
    scene.globalSettings = NumberRows(PropertyRows(settings, true));
  for (const FbxRecord& o : objects->children) {
    if (o.name != "Pose") continue;
    for (const FbxRecord& p : o.children)
      if (p.name == "PoseNode" && nodeOf.count(p.Find("Node")->values.at(0).integer))
        scene.bindPose[nodeOf[p.Find("Node")->values.at(0).integer]] = MatrixOf(p.Find("Matrix"));
  }
  std::map<int64_t, int64_t> skinGeometry, clusterSkin;
  std::map<int, int> geometryNode;
  for (const Link& l : links) {
    // Id 0 stands for the scene root, which has no object record, and becomes parent -1.
    if (nodeOf.count(l.child) && (l.parent == 0 || nodeOf.count(l.parent))) {
      scene.nodes[static_cast<size_t>(nodeOf[l.child])].parent = l.parent == 0 ? -1 : nodeOf[l.parent];
    } else if (geometryOf.count(l.child) && nodeOf.count(l.parent)) {
      scene.nodes[static_cast<size_t>(nodeOf[l.parent])].mesh = geometryOf[l.child];
      // Keeps one node per geometry. When several nodes share one, the last link in the file
      // decides which node its clusters report as meshNode.
      geometryNode[geometryOf[l.child]] = nodeOf[l.parent];
    } else if (materialOf.count(l.child) && nodeOf.count(l.parent)) {
      scene.nodes[static_cast<size_t>(nodeOf[l.parent])].materials.push_back(materialOf[l.child]);
    } else if (textureOf.count(l.child) && materialOf.count(l.parent)) {
      // The property name tells which channel of the material the texture drives, giving entries
      // such as "skin|DiffuseColor".
      scene.textures[static_cast<size_t>(textureOf[l.child])].connections.push_back(
          scene.materials[static_cast<size_t>(materialOf[l.parent])].name + "|" + l.property);
    } else if (nodeOf.count(l.child) && clusterOf.count(l.parent)) {
      scene.clusters[clusterOf[l.parent]].bone = nodeOf[l.child];
    } else if (clusterOf.count(l.child)) {
      clusterSkin[l.child] = l.parent;
    } else if (kindOf(l.child) == "Deformer" && geometryOf.count(l.parent)) {
      skinGeometry[l.child] = l.parent;
    }
  }
  // Resolved after all links are read, because the chain from cluster to skin to geometry to node
  // may be written in any order. If a step is missing, meshNode stays as it was.
  for (const auto& [cluster, skin] : clusterSkin) {
    const auto geometry = skinGeometry.find(skin);
    if (geometry == skinGeometry.end()) continue;
    const auto node = geometryNode.find(geometryOf[geometry->second]);
    if (node != geometryNode.end()) scene.clusters[clusterOf[cluster]].meshNode = node->second;
  }
}

}  // namespace

// A file that cannot be read returns early with the reader's message in error. Otherwise ok is set
// last, once the links and worlds are complete, so tests should check it before using the rest.
ImportedScene ImportFbx(const std::string& path) {
  ImportedScene scene;
  FbxRecord root;
  FbxReader reader;
  if (!reader.ReadTree(path, root, FbxReadOptions::Strict())) {
    scene.error = reader.Error();
    return scene;
  }
  scene.version = static_cast<int>(reader.HeaderVersion());
  // Header versions count in thousands, so 7400 goes to the id-based reader and 6100 to the
  // name-based one.
  if (scene.version >= 7000) Read74(root, scene);
  else Read61(root, scene);
  ComputeWorlds(scene);
  scene.ok = true;
  return scene;
}

}  // namespace rigloft::test
