/*
 * Gives a glTF primitive's attribute values and triangle indices one way in, whether they lie in
 * plain buffer views or in a Draco blob. DecodedOrFallback runs first: it decides whether to
 * decode, and its result, null when nothing was decoded, goes to the attribute reader and to
 * IndicesOf. For an attribute, the accessor is held to the rule of its name, then compared with
 * the decoded attribute if there is one, and only then are values read. Faults end in Fail, with a
 * message that starts from the caller's path to the faulty part.
 */
#include "input/GltfPrimitives.h"

#include <cstring>

#if defined(RIGLOFT_HAVE_DRACO)
#include <draco/compression/decode.h>
#endif

namespace rigloft::input::gltf {

namespace {

// May answer just "unknown" because the messages print the number beside it; TypeName is printed
// alone and so falls back to the number itself.
const char* ComponentName(int componentType) {
  switch (componentType) {
    case kByte: return "8-bit integers";
    case kUnsignedByte: return "unsigned 8-bit integers";
    case kShort: return "16-bit integers";
    case kUnsignedShort: return "unsigned 16-bit integers";
    case kUnsignedInt: return "unsigned 32-bit integers";
    case kFloat: return "32-bit floats";
    default: return "unknown";
  }
}

std::string TypeName(int type) {
  switch (type) {
    case kScalar: return "SCALAR";
    case kVec2: return "VEC2";
    case kVec3: return "VEC3";
    case kVec4: return "VEC4";
    case kMat2: return "MAT2";
    case kMat3: return "MAT3";
    case kMat4: return "MAT4";
    default: return std::to_string(type);
  }
}

// What the accessor of each attribute read may hold: glTF's rules, with the
// integer positions and UVs of KHR_mesh_quantization. One rule for accessors
// read from their views and for those describing a compressed attribute, so
// that both forms of an asset are refused for the same faults.
enum class Components {
  kQuantized,   // floats, or 8- or 16-bit integers, signed or not, normalized or not
  kUnitRange,   // floats, or unsigned 8- or 16-bit integers normalized to [0, 1]
  kSignedUnit,  // floats, or 8- or 16-bit integers normalized to [-1, 1]
  kIndices,     // unsigned integers, read as they are
};

struct AttributeRule {
  int types[2];  // the element types allowed; 0 when only one is
  Components components;
};

AttributeRule RuleOf(const std::string& key) {
  // With position 0, rfind tries a match at the start only, so this is a prefix test. What follows
  // the prefix is not looked at: TEXCOORD_0 and TEXCOORD_1 get the same rule.
  const auto is = [&](const char* prefix) { return key.rfind(prefix, 0) == 0; };
  if (key == "POSITION") return {{kVec3, 0}, Components::kQuantized};
  if (key == "NORMAL") return {{kVec3, 0}, Components::kSignedUnit};
  if (key == "TANGENT") return {{kVec4, 0}, Components::kSignedUnit};
  if (is("TEXCOORD_")) return {{kVec2, 0}, Components::kQuantized};
  if (is("COLOR_")) return {{kVec3, kVec4}, Components::kUnitRange};
  if (is("JOINTS_")) return {{kVec4, 0}, Components::kIndices};
  if (is("WEIGHTS_")) return {{kVec4, 0}, Components::kUnitRange};
  Fail(key + ": not an attribute the reader reads");
}

// The normalized flag counts as much as the type. Unsigned bytes pass for COLOR_0 only when
// normalized and for JOINTS_0 only when not, while POSITION takes them either way.
void CheckRule(const Accessor& a, const std::string& key, const std::string& self) {
  const AttributeRule rule = RuleOf(key);
  if (a.type != rule.types[0] && a.type != rule.types[1])
    Fail(self + ": " + TypeName(a.type) + ", where " + key + " is " + TypeName(rule.types[0]) +
         (rule.types[1] ? " or " + TypeName(rule.types[1]) : ""));
  const int c = a.componentType;
  bool allowed = false;
  const char* holds = "";
  switch (rule.components) {
    case Components::kQuantized:
      allowed = c == kFloat || c == kByte || c == kUnsignedByte || c == kShort || c == kUnsignedShort;
      holds = "32-bit floats or 8- or 16-bit integers";
      break;
    case Components::kUnitRange:
      allowed = c == kFloat || ((c == kUnsignedByte || c == kUnsignedShort) && a.normalized);
      holds = "32-bit floats or normalized unsigned 8- or 16-bit integers";
      break;
    case Components::kSignedUnit:
      allowed = c == kFloat || ((c == kByte || c == kShort) && a.normalized);
      holds = "32-bit floats or normalized 8- or 16-bit integers";
      break;
    case Components::kIndices:
      allowed = (c == kUnsignedByte || c == kUnsignedShort || c == kUnsignedInt) && !a.normalized;
      holds = "unsigned 8-, 16- or 32-bit integers, not normalized";
      break;
  }
  if (!allowed)
    Fail(self + ": component type " + std::to_string(c) + " (" + ComponentName(c) + ")" +
         (a.normalized ? ", normalized" : "") + ", where " + key + " holds " + holds);
}

// A compressed attribute is read through its accessor, which must say what
// the decoder holds: the same component type, components and normalized
// flag. (Its count is checked where its elements are read.)
void CheckAgreement(const Accessor& a, const DracoPrimitive::Attribute& at, const std::string& self) {
  const std::string theirs = "compressed attribute " + std::to_string(at.id);
  if (at.componentType != a.componentType)
    Fail(self + ": component type " + std::to_string(a.componentType) + " (" + ComponentName(a.componentType) +
         "), but " + theirs + " holds " + at.holds);
  if (at.width != ComponentCount(a.type))
    Fail(self + ": " + TypeName(a.type) + ", but " + theirs + " holds " + std::to_string(at.width) +
         (at.width == 1 ? " component" : " components") + " a point");
  if (at.normalized != a.normalized)
    Fail(self + ": " +
         (a.normalized ? "normalized, but " + theirs + " is not" : "not normalized, but " + theirs + " is"));
}

#if defined(RIGLOFT_HAVE_DRACO)
struct DracoType {
  draco::DataType type;
  int componentType;  // 0: no glTF accessor holds it
  const char* holds;
};
// Types with a 0 keep their description so that CheckAgreement can still say what the compressed
// attribute holds, such as 64-bit floats, when it refuses the accessor.
const DracoType kDracoTypes[] = {
    {draco::DT_INT8, kByte, "8-bit integers"},
    {draco::DT_UINT8, kUnsignedByte, "unsigned 8-bit integers"},
    {draco::DT_INT16, kShort, "16-bit integers"},
    {draco::DT_UINT16, kUnsignedShort, "unsigned 16-bit integers"},
    {draco::DT_INT32, 0, "32-bit integers"},
    {draco::DT_UINT32, kUnsignedInt, "unsigned 32-bit integers"},
    {draco::DT_INT64, 0, "64-bit integers"},
    {draco::DT_UINT64, 0, "unsigned 64-bit integers"},
    {draco::DT_FLOAT32, kFloat, "32-bit floats"},
    {draco::DT_FLOAT64, 0, "64-bit floats"},
    {draco::DT_BOOL, 0, "booleans"},
};
#endif

}  // namespace

// Runs the same checks as a read, the agreement with the decoded attribute included, and drops the
// decoded values.
const Accessor& AttributeReader::Checked(const std::string& key) const {
  Accessors::Elements decoded;
  return Checked(key, decoded);
}

// The element type was already checked by the rule, so the accessor's own type is passed as the
// one allowed. A null decoded.bytes means the attribute was not compressed, and the values then
// come from the accessor's view.
size_t AttributeReader::Floats(const std::string& key, std::vector<float>& out, size_t* width) const {
  Accessors::Elements decoded;
  const Accessor& a = Checked(key, decoded);
  return accessors_.Floats(Index(key), {a.type}, true, out, What(key), width, decoded.bytes ? &decoded : nullptr);
}

// Only the JOINTS_ rule limits an accessor to plain unsigned integers; for other keys Checked lets
// floats through to this call.
size_t AttributeReader::Unsigned(const std::string& key, std::vector<uint32_t>& out) const {
  Accessors::Elements decoded;
  const Accessor& a = Checked(key, decoded);
  return accessors_.Unsigned(Index(key), {a.type}, out, What(key), nullptr, decoded.bytes ? &decoded : nullptr);
}

// The rule comes before the agreement, so a wrong accessor gets the same message in both forms of
// an asset. Once both pass, component type and width match, and the packed bytes can be read with
// the accessor's own layout.
const Accessor& AttributeReader::Checked(const std::string& key, Accessors::Elements& decoded) const {
  const int index = Index(key);
  const Accessor& a = accessors_.Get(index, What(key));
  const std::string self = accessors_.Named(index, What(key));
  CheckRule(a, key, self);
  if (const DracoPrimitive::Attribute* at = draco_ ? draco_->Find(key) : nullptr) {
    CheckAgreement(a, *at, self);
    // No decoded point, no bytes: still read as decoded, refused by count.
    static const unsigned char kNone = 0;
    decoded = {at->bytes.empty() ? &kNone : at->bytes.data(), draco_->points};
  }
  return a;
}

std::unique_ptr<DracoPrimitive> DecodeDraco(const Accessors& accessors, const Primitive& prim,
                                            const std::string& where) {
  const std::string self = where + ".extensions." + kDraco;
#if defined(RIGLOFT_HAVE_DRACO)
  size_t length = 0;
  const unsigned char* bytes = accessors.View(prim.dracoView, length, self);
  draco::DecoderBuffer buffer;
  buffer.Init(reinterpret_cast<const char*>(bytes), length);
  draco::Decoder decoder;
  auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
  if (!decoded.ok()) {
    std::string reason = decoded.status().error_msg_string();
    if (reason.size() > 100) reason = reason.substr(0, 100) + "...";
    Fail(self + ": the compressed mesh cannot be decoded (" + reason + ")");
  }
  const std::unique_ptr<draco::Mesh> mesh = std::move(decoded).value();
  auto out = std::make_unique<DracoPrimitive>();
  out->points = mesh->num_points();
  // Widened before multiplying: 1.5 billion faces make 4.5 billion indices, more than 32 bits
  // hold.
  out->indices.reserve(static_cast<size_t>(mesh->num_faces()) * 3);
  // Face corners are point indices, the same numbering the attribute bytes are packed in below, so
  // an index selects its element directly.
  for (draco::FaceIndex f(0); f < mesh->num_faces(); ++f)
    for (int c = 0; c < 3; ++c) out->indices.push_back(mesh->face(f)[c].value());
  for (const auto& [key, id] : prim.dracoAttributes) {
    const std::string what = self + ".attributes." + key;
    if (!prim.attributes.count(key)) Fail(what + ": the primitive has no such attribute");
    const draco::PointAttribute* attribute = mesh->GetAttributeByUniqueId(static_cast<uint32_t>(id));
    if (!attribute) Fail(what + ": attribute " + std::to_string(id) + " is not in the compressed mesh");
    // The entry is made before its type is known. Should the loop skip it below, Find still
    // returns it, and component type 0 makes CheckAgreement refuse it instead of letting the read
    // fall back to a view.
    DracoPrimitive::Attribute& to = out->attributes[key];
    to.id = static_cast<uint32_t>(id);
    to.width = attribute->num_components() > 0 ? static_cast<size_t>(attribute->num_components()) : 0;
    to.normalized = attribute->normalized();
    to.holds = "values of an unknown type";
    for (const DracoType& t : kDracoTypes)
      if (t.type == attribute->data_type()) to.componentType = t.componentType, to.holds = t.holds;
    if (!to.componentType) continue;  // no accessor can describe it: refused if it is read
    // The values as they are, point by point, for the accessor to read.
    const size_t size = ComponentSize(to.componentType) * to.width;
    const draco::DataBuffer* values = attribute->buffer();
    to.bytes.resize(out->points * size);
    for (draco::PointIndex p(0); p < static_cast<uint32_t>(out->points); ++p) {
      // Points may share one stored value: a cube with 24 points can keep just 8 positions. Going
      // through the mapping writes a copy for each point, which is what an accessor's element
      // order expects.
      const draco::AttributeValueIndex v = attribute->mapped_index(p);
      const int64_t at = attribute->GetBytePos(v);
      // The order matters: the null test precedes the first use of values, and the offset is
      // compared with the buffer size before being subtracted from it, as the unsigned difference
      // would wrap. With 120 bytes and 12-byte elements, offset 108 passes and 112 is refused.
      if (!values || v.value() >= attribute->size() || at < 0 || static_cast<uint64_t>(at) > values->data_size() ||
          size > values->data_size() - static_cast<uint64_t>(at))
        Fail(what + ": its values cannot be read");
      std::memcpy(&to.bytes[p.value() * size], values->data() + at, size);
    }
  }
  return out;
#else
  (void)accessors;
  (void)prim;
  Fail(self + ": not supported by this build");
#endif
}

std::unique_ptr<DracoPrimitive> DecodedOrFallback(const Accessors& accessors, const Primitive& prim, int& mode,
                                                  const std::string& where) {
  // A Draco-compressed primitive is decoded where the build can; without
  // the decoder its uncompressed fallback (accessors with views) serves.
  if (prim.dracoView < 0) return nullptr;
  if (!HaveDraco()) {
    // The fallback serves only if the indices, when present, and every attribute have a view; one
    // accessor without a view refuses the primitive, even if its attribute would not be read.
    bool fallback = prim.indices < 0 || accessors.Get(prim.indices, where + ".indices").bufferView >= 0;
    for (const auto& [key, index] : prim.attributes)
      fallback = fallback && accessors.Get(index, where + ".attributes." + key).bufferView >= 0;
    if (!fallback) Fail(where + ": " + std::string(kDraco) + " is not supported by this build");
    return nullptr;
  }
  // Tested before the costly decoding. The message calls any other mode a triangle fan, so callers
  // must pass one of the three triangle modes.
  if (mode != kTriangles && mode != kTriangleStrip)
    Fail(where + ".mode: " + std::to_string(mode) + " (triangle fan), where " + kDraco +
         " allows 4 (triangles) or 5 (triangle strip)");
  std::unique_ptr<DracoPrimitive> draco = DecodeDraco(accessors, prim, where);
  // The decoded mesh is a list of triangles whatever the mode: a strip
  // only tells a decoder it may hand the same triangles out as one.
  mode = kTriangles;
  return draco;
}

// With 4 vertices, index 3 passes and 4 is refused. An empty list passes, and with no vertices any
// index fails.
void CheckIndices(const std::vector<uint32_t>& indices, size_t vertexCount, const std::string& where) {
  for (size_t i = 0; i < indices.size(); ++i)
    if (indices[i] >= vertexCount)
      Fail(where + ".indices: index " + std::to_string(indices[i]) + " is out of range (" +
           std::to_string(vertexCount) + " vertices)");
}

void IndicesOf(const Accessors& accessors, const Primitive& prim, const DracoPrimitive* draco, size_t vertexCount,
               const std::string& where, std::vector<uint32_t>& indices) {
  // Decoded indices win even when the primitive also names an index accessor, which is then not
  // read.
  if (draco) {
    indices = draco->indices;
    CheckIndices(indices, vertexCount, where);
  } else if (prim.indices >= 0) {
    accessors.Unsigned(prim.indices, {kScalar}, indices, where + ".indices");
    CheckIndices(indices, vertexCount, where);
  } else {
    // Five vertices give 0, 1, 2, 3, 4. These are in range by construction, so no check follows.
    indices.resize(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) indices[i] = static_cast<uint32_t>(i);
  }
}

}  // namespace rigloft::input::gltf
