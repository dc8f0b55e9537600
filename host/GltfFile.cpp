/*
 * Turns a glTF 2.0 asset, text or binary, into the host's scene of materials, bones, skinned
 * meshes and baked animations. Parse loads the asset through tinygltf, with its own callbacks for
 * files and images, and hands the model to Converter, whose steps fill one GltfImport and pass
 * node, bone and bind data on through its members. Fatal problems are thrown by Fail and become
 * the error text in Parse, while losses the conversion can live with are collected as notes.
 * Sniffing whether a text is glTF at all is separate and needs no model.
 */
#include "host/GltfFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <map>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "host/JsonCursor.h"
#include "host/SceneFile.h"
#include "host/TinyGltf.h"
#include "platform/Platform.h"

namespace rigloft::host {

namespace {

namespace fs = std::filesystem;

// Not derived from std::exception, so Parse needs a handler of its own for it. The message names
// the place inside the asset; Parse puts the file's path in front.
struct GltfError {
  std::string message;
};

// The noreturn mark lets an if chain end in Fail without the compiler expecting a value from that
// branch.
[[noreturn]] void Fail(const std::string& message) { throw GltfError{message}; }

// ---------------------------------------------------------------------------
// Matrices: column-major and for column vectors, as glTF stores them.
// ---------------------------------------------------------------------------

struct Mat4 {
  // Starts as the identity. Element (row, col) lies at col * 4 + row, so the translation occupies
  // m[12] to m[14].
  double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  double& at(int row, int col) { return m[col * 4 + row]; }
  double at(int row, int col) const { return m[col * 4 + row]; }
};

// The default is the identity rotation, which FromRotation and Slerp return when they have nothing
// they can normalise.
struct Quat {
  double x = 0, y = 0, z = 0, w = 1;
};

// With column vectors a * b applies b first, so a child's global matrix is Mul(parent, local). The
// product is built in r, so a caller may assign it over one of the inputs.
Mat4 Mul(const Mat4& a, const Mat4& b) {
  Mat4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a.at(row, k) * b.at(k, c);
      r.at(row, c) = s;
    }
  return r;
}

Mat4 Translation(double x, double y, double z) {
  Mat4 r;
  r.at(0, 3) = x;
  r.at(1, 3) = y;
  r.at(2, 3) = z;
  return r;
}

// T * R * S.
Mat4 Compose(const std::array<double, 3>& t, const Quat& q, const std::array<double, 3>& s) {
  // Dividing by the squared length keeps the block a pure rotation for a quaternion that is not
  // quite of unit length; a zero quaternion yields the identity.
  const double n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  const double k = n > 0 ? 2 / n : 0;
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  const double rot[3][3] = {{1 - k * (y * y + z * z), k * (x * y - z * w), k * (x * z + y * w)},
                            {k * (x * y + z * w), 1 - k * (x * x + z * z), k * (y * z - x * w)},
                            {k * (x * z - y * w), k * (y * z + x * w), 1 - k * (x * x + y * y)}};
  Mat4 r;
  for (int row = 0; row < 3; ++row) {
    // Multiplying column c by s[c] is R * S: a point is scaled along the node's own axes before it
    // is turned.
    for (int c = 0; c < 3; ++c) r.at(row, c) = rot[row][c] * s[static_cast<size_t>(c)];
    r.at(row, 3) = t[static_cast<size_t>(row)];
  }
  return r;
}

// Inverse of an affine matrix (last row 0 0 0 1); false when singular.
bool InvertAffine(const Mat4& a, Mat4& out) {
  const double m00 = a.at(0, 0), m01 = a.at(0, 1), m02 = a.at(0, 2), m10 = a.at(1, 0), m11 = a.at(1, 1),
               m12 = a.at(1, 2), m20 = a.at(2, 0), m21 = a.at(2, 1), m22 = a.at(2, 2);
  // These three form the first row of the adjugate. They serve twice: for the determinant,
  // expanded along the first column, and for the first row of the inverse.
  const double c00 = m11 * m22 - m12 * m21, c01 = m02 * m21 - m01 * m22, c02 = m01 * m12 - m02 * m11;
  const double det = m00 * c00 + m10 * c01 + m20 * c02;
  double scale = 0;
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) scale = std::max(scale, std::fabs(a.at(row, c)));
  // The determinant grows with the cube of the matrix's scale, so the limit does too. A uniform
  // scale of 0.001 has a determinant of 1e-9 against a limit of 1e-21 and still passes, where a
  // fixed limit could refuse a merely small model.
  if (!std::isfinite(det) || std::fabs(det) <= 1e-12 * scale * scale * scale || scale == 0) return false;
  const double inv[3][3] = {{c00 / det, c01 / det, c02 / det},
                            {(m12 * m20 - m10 * m22) / det, (m00 * m22 - m02 * m20) / det,
                             (m02 * m10 - m00 * m12) / det},
                            {(m10 * m21 - m11 * m20) / det, (m01 * m20 - m00 * m21) / det,
                             (m00 * m11 - m01 * m10) / det}};
  Mat4 r;
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) r.at(row, c) = inv[row][c];
    // The inverse of x -> M * x + t is x -> M^-1 * x - M^-1 * t, hence the negated product with
    // the old translation.
    r.at(row, 3) = -(inv[row][0] * a.at(0, 3) + inv[row][1] * a.at(1, 3) + inv[row][2] * a.at(2, 3));
  }
  // Written on success alone, so a caller's matrix keeps its former value when the function
  // returns false.
  out = r;
  return true;
}

// InvertAffine and Decompose do not read the last row, so a projective matrix has to be turned
// away here, before either would silently drop part of it.
bool IsAffine(const Mat4& a) {
  for (double v : a.m)
    if (!std::isfinite(v)) return false;
  return std::fabs(a.at(3, 0)) < 1e-6 && std::fabs(a.at(3, 1)) < 1e-6 && std::fabs(a.at(3, 2)) < 1e-6 &&
         std::fabs(a.at(3, 3) - 1) < 1e-6;
}

// The tolerance is absolute and applies per element; a caller comparing matrices with large
// translations has to scale it, as Bones does.
bool NearlyEqual(const Mat4& a, const Mat4& b, double tolerance) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(a.m[i] - b.m[i]) > tolerance) return false;
  return true;
}

// The rotation of an orthonormal 3x3 block (Shepperd's method), normalised.
Quat FromRotation(const double r[3][3]) {
  Quat q;
  // Each branch divides by four times one quaternion component, and the tests pick one that is not
  // near zero. A half turn about x has the diagonal (1, -1, -1) and trace -1: the first formula
  // would divide by zero, while the second gets s = sqrt(4) * 2 = 4 and x = 1.
  const double trace = r[0][0] + r[1][1] + r[2][2];
  if (trace > 0) {
    const double s = std::sqrt(trace + 1) * 2;
    q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, s / 4};
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    const double s = std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]) * 2;
    q = {s / 4, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
  } else if (r[1][1] > r[2][2]) {
    const double s = std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]) * 2;
    q = {(r[0][1] + r[1][0]) / s, s / 4, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
  } else {
    const double s = std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]) * 2;
    q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, s / 4, (r[1][0] - r[0][1]) / s};
  }
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // Written as !(n > 0) so that a NaN length also ends in the identity.
  if (!(n > 0) || !std::isfinite(n)) return {};
  return {q.x / n, q.y / n, q.z / n, q.w / n};
}

// Splits an affine matrix into translation, rotation and per-axis scale.
// exact is false when the block is not a rotation times a positive scale
// (shear or a mirror), which the rotation can then only approximate.
void Decompose(const Mat4& a, std::array<double, 3>& t, Quat& q, std::array<double, 3>& s, bool& exact) {
  double r[3][3];
  exact = true;
  for (int c = 0; c < 3; ++c) {
    // The length of a column is how far the matrix stretches that axis. Being a root it is not
    // negative, so a mirror does not show in s but in the determinant below.
    const double len = std::sqrt(a.at(0, c) * a.at(0, c) + a.at(1, c) * a.at(1, c) + a.at(2, c) * a.at(2, c));
    s[static_cast<size_t>(c)] = len;
    // A column of length zero has no direction; the matching unit axis is used instead, which
    // avoids a division by zero.
    for (int row = 0; row < 3; ++row) r[row][c] = len > 0 ? a.at(row, c) / len : (row == c ? 1 : 0);
  }
  const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                     r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                     r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  // Unit columns have determinant 1 only when they are perpendicular and right-handed. Two axes
  // sheared to 80 degrees give about 0.985, a mirror gives -1, and both clear exact.
  if (std::fabs(det - 1) > 1e-4) exact = false;
  q = FromRotation(r);
  t = {a.at(0, 3), a.at(1, 3), a.at(2, 3)};
}

// Interpolates between two unit quaternions along the shorter arc. It serves the rotation channels
// in Sample, where u runs from 0 at a to 1 at b.
Quat Slerp(Quat a, Quat b, double u) {
  double dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation. Flipping b when the two point apart makes the blend take the
  // short way round.
  if (dot < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    dot = -dot;
  }
  // Nearly parallel quaternions keep the linear weights, because sin(theta) approaches zero there.
  // Otherwise the sine weights apply: for a dot product of 0.866 theta is 30 degrees, and u = 0.5
  // gives both sides sin(15) / sin(30) = 0.518.
  double wa = 1 - u, wb = u;
  if (dot < 0.9995) {
    const double theta = std::acos(std::min(dot, 1.0)), s = std::sin(theta);
    wa = std::sin((1 - u) * theta) / s;
    wb = std::sin(u * theta) / s;
  }
  Quat q{wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
  // The linear weights shorten the result slightly, so it is brought back to unit length.
  const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return n > 0 ? Quat{q.x / n, q.y / n, q.z / n, q.w / n} : Quat{};
}

// ---------------------------------------------------------------------------
// Names of glTF objects in messages, and texts the host can hold
// ---------------------------------------------------------------------------

std::string Quoted(const std::string& text) { return JsonCursor::Quote(text); }

// Gives messages a path such as nodes[3], followed by the quoted name if there is one. The index
// is needed because glTF names may be empty or shared by several objects.
std::string Object(const char* list, size_t index, const std::string& name = {}) {
  std::string s = std::string(list) + "[" + std::to_string(index) + "]";
  if (!name.empty()) s += " (" + Quoted(name) + ")";
  return s;
}

// The UTF-8 text made to fit the host: each character code page 932 lacks
// becomes "_", and the text is cut at a character boundary to capacity bytes
// of code page 932. Notes when the text changed.
std::string FitHostText(const std::string& utf8, size_t capacity, const std::string& what,
                        std::vector<std::string>& notes) {
  // Text that converts as a whole and fits is returned untouched and without a note. One with an
  // embedded NUL takes the slow path even if it converts, so that the NUL becomes "_".
  std::string cp932;
  if (platform::Utf8ToCodePage(platform::kCodePage932, utf8, cp932) && cp932.size() <= capacity &&
      cp932.find('\0') == std::string::npos)
    return utf8;
  std::string out;
  size_t bytes = 0;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length of the UTF-8 sequence, 3 for 0xE3 for example. The min keeps
    // a sequence cut off at the end of the text from reaching past it.
    size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    n = std::min(n, utf8.size() - i);
    std::string ch = utf8.substr(i, n), converted;
    i += n;
    if (ch == std::string(1, '\0') || !platform::Utf8ToCodePage(platform::kCodePage932, ch, converted) ||
        converted.empty()) {
      ch = "_";
      converted = "_";
    }
    // The limit counts bytes of code page 932, not of UTF-8. Three kana take 2 bytes each there,
    // so a capacity of 5 keeps two of them, 4 bytes, although they are 6 bytes in out. Stopping
    // instead of skipping keeps the result a prefix of the name.
    if (bytes + converted.size() > capacity) break;
    bytes += converted.size();
    out += ch;
  }
  notes.push_back(what + ": the name " + Quoted(utf8) + " becomes " + Quoted(out) +
                  " (the host holds names of at most " + std::to_string(capacity) + " bytes in code page 932)");
  return out;
}

// A URI reference with its percent escapes decoded.
std::string DecodeUri(const std::string& uri) {
  std::string out;
  for (size_t i = 0; i < uri.size(); ++i) {
    // An escape counts only with two hex digits after it; any other "%" is copied as it stands.
    // "%20" becomes one space, and escapes of 0x80 and above become single bytes that together
    // form a UTF-8 character.
    if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
      out += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += uri[i];
    }
  }
  return out;
}


// ---------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------

size_t ComponentSize(int componentType) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    // Zero marks a component type that is not supported; Read turns it into a failure before any
    // size is computed from it.
    default: return 0;
  }
}

size_t ComponentCount(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT4: return 16;
    // Types outside this list, MAT3 for one, count as 0 components, which Read refuses.
    default: return 0;
  }
}

// Reads count elements lying stride bytes apart and writes them packed, width floats each. The
// caller must have checked the source range and provided count * width floats.
template <typename Source>
void Convert(const unsigned char* base, size_t stride, size_t count, size_t width, bool normalized, double scale,
             float* out) {
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* element = base + i * stride;
    for (size_t c = 0; c < width; ++c) {
      Source v;
      // Copied with memcpy because a file's offsets do not guarantee an address aligned for
      // Source.
      std::memcpy(&v, element + c * sizeof(Source), sizeof(Source));
      double d = static_cast<double>(v);
      // Maps an integer to 0..1 or -1..1. The clamp is for the lowest signed value: -128 / 127 is
      // about -1.008 and becomes -1. Unsigned sources do not reach it.
      if (normalized) d = std::max(d / scale, -1.0);
      out[i * width + c] = static_cast<float>(d);
    }
  }
}

// Reads the model's accessors into packed arrays with their ranges checked. Floats and Unsigned
// decide which types are allowed and supply a decoder; Read locates the bytes and runs that
// decoder, first over the dense elements and then for the sparse replacements. The class holds a
// reference, so the model must outlive it.
class Accessors {
 public:
  explicit Accessors(const tinygltf::Model& model) : model_(model) {}

  // An index of -1, glTF's "not given" in tinygltf, fails here too, so callers test optional
  // accessors before they ask for one.
  const tinygltf::Accessor& Get(int index, const std::string& where) const {
    if (index < 0 || static_cast<size_t>(index) >= model_.accessors.size())
      Fail(where + ": accessor " + std::to_string(index) + " does not exist (" +
           std::to_string(model_.accessors.size()) + " accessors)");
    return model_.accessors[static_cast<size_t>(index)];
  }

  // Reads accessor `index` of one of the allowed types as floats, width per
  // element; integer components are allowed when integers is true (as they
  // are, normalised or not).
  size_t Floats(int index, std::initializer_list<int> types, bool integers, std::vector<float>& out,
                const std::string& where, size_t* widthOut = nullptr) const {
    const tinygltf::Accessor& a = Get(index, where);
    const std::string self = where + " (" + Object("accessors", static_cast<size_t>(index), a.name) + ")";
    if (std::find(types.begin(), types.end(), a.type) == types.end()) Fail(self + ": unexpected element type");
    // 32-bit integers are refused even when integers is true: the decoder below has no case for
    // them and would leave the output at zero.
    if (a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && (!integers || a.componentType == TINYGLTF_COMPONENT_TYPE_INT ||
                                                             a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
      Fail(self + ": unexpected component type " + std::to_string(a.componentType));
    const size_t width = ComponentCount(a.type);
    if (widthOut) *widthOut = width;
    // Zeros are the right content for an accessor without a buffer view. The assign also clears
    // what a reused vector still holds from an earlier primitive.
    out.assign(a.count * width, 0.0f);
    // Read calls this decoder with the full count for the dense data and with a count of 1 for a
    // sparse value, so it must not assume that to is the start of out.
    Read(a, self, width, [&](const unsigned char* base, size_t stride, size_t count, int componentType, float* to) {
      switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: Convert<float>(base, stride, count, width, false, 1, to); break;
        case TINYGLTF_COMPONENT_TYPE_BYTE: Convert<int8_t>(base, stride, count, width, a.normalized, 127, to); break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
          Convert<uint8_t>(base, stride, count, width, a.normalized, 255, to);
          break;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
          Convert<int16_t>(base, stride, count, width, a.normalized, 32767, to);
          break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
          Convert<uint16_t>(base, stride, count, width, a.normalized, 65535, to);
          break;
      }
    }, out.data());
    // Checked after Read so that sparse replacements are covered as well. Code that uses the
    // result may then rely on finite numbers.
    for (float v : out)
      if (!std::isfinite(v)) Fail(self + ": holds a value that is not a finite number");
    return a.count;
  }

  // Reads an accessor of unsigned integers (indices, joints) as 32-bit values.
  size_t Unsigned(int index, std::initializer_list<int> types, std::vector<uint32_t>& out, const std::string& where,
                  size_t* widthOut = nullptr) const {
    const tinygltf::Accessor& a = Get(index, where);
    const std::string self = where + " (" + Object("accessors", static_cast<size_t>(index), a.name) + ")";
    if (std::find(types.begin(), types.end(), a.type) == types.end()) Fail(self + ": unexpected element type");
    // Signed and float types are refused rather than converted, since the values serve as indices.
    if (a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
        a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
      Fail(self + ": expected unsigned integers, got component type " + std::to_string(a.componentType));
    const size_t width = ComponentCount(a.type);
    if (widthOut) *widthOut = width;
    out.assign(a.count * width, 0);
    Read(a, self, width, [&](const unsigned char* base, size_t stride, size_t count, int componentType, uint32_t* to) {
      for (size_t i = 0; i < count; ++i)
        for (size_t c = 0; c < width; ++c) {
          const unsigned char* p = base + i * stride;
          // The three widths are widened to 32 bits. The copies take the bytes in host order,
          // which agrees with glTF's little-endian data on a little-endian machine.
          uint32_t v = 0;
          if (componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) {
            v = p[c];
          } else if (componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
            uint16_t s;
            std::memcpy(&s, p + 2 * c, 2);
            v = s;
          } else {
            std::memcpy(&v, p + 4 * c, 4);
          }
          to[i * width + c] = v;
        }
    }, out.data());
    return a.count;
  }

 private:
  // The bytes of a view of a buffer, checked to lie inside it.
  const unsigned char* View(int viewIndex, size_t& length, const std::string& self) const {
    if (viewIndex < 0 || static_cast<size_t>(viewIndex) >= model_.bufferViews.size())
      Fail(self + ": buffer view " + std::to_string(viewIndex) + " does not exist");
    const tinygltf::BufferView& view = model_.bufferViews[static_cast<size_t>(viewIndex)];
    const std::string viewName = Object("bufferViews", static_cast<size_t>(viewIndex), view.name);
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model_.buffers.size())
      Fail(viewName + ": buffer " + std::to_string(view.buffer) + " does not exist");
    const tinygltf::Buffer& buffer = model_.buffers[static_cast<size_t>(view.buffer)];
    const size_t size = buffer.data.size();
    // Written as a subtraction because byteOffset + byteLength could wrap round. With 100 bytes,
    // an offset of 90 and a length of 20, 20 > 10 refuses the view.
    if (view.byteOffset > size || view.byteLength > size - view.byteOffset)
      Fail(viewName + ": bytes " + std::to_string(view.byteOffset) + " to " +
           std::to_string(view.byteOffset + view.byteLength) + " lie outside " +
           Object("buffers", static_cast<size_t>(view.buffer), buffer.name) + " (" + std::to_string(size) +
           " bytes)");
    length = view.byteLength;
    // The pointer goes into the model's own buffer, so it stays valid only as long as that buffer
    // is not changed.
    return buffer.data.data() + view.byteOffset;
  }

  // Checks that count elements of elementSize bytes, stride apart, starting
  // at offset fit in length bytes.
  static void CheckRange(size_t offset, size_t stride, size_t count, size_t elementSize, size_t length,
                         const std::string& self) {
    // Nothing is read for a count of zero, so any offset is accepted; this also keeps count - 1
    // below from wrapping.
    if (count == 0) return;
    // The last element needs elementSize bytes, not a whole stride. Three elements of 12 bytes
    // with a stride of 16 need 2 * 16 + 12 = 44: length 44 gives (44 - 12) / 16 = 2 and fits,
    // length 43 gives 1 and does not. The tests are ordered so that no subtraction wraps.
    const bool fits = offset <= length && elementSize <= length - offset &&
                      (count - 1) <= (length - offset - elementSize) / std::max<size_t>(stride, 1);
    if (!fits)
      Fail(self + ": " + std::to_string(count) + " elements from byte " + std::to_string(offset) +
           " do not fit in their buffer view (" + std::to_string(length) + " bytes)");
  }

  // Dense elements come first and sparse ones replace some of them afterwards, so the order
  // matters. out must have room for a.count * width values and already hold zeros, which both
  // callers see to.
  template <typename Decode, typename T>
  void Read(const tinygltf::Accessor& a, const std::string& self, size_t width, Decode&& decode, T* out) const {
    const size_t componentSize = ComponentSize(a.componentType);
    if (componentSize == 0 || width == 0) Fail(self + ": unsupported component or element type");
    const size_t elementSize = componentSize * width;
    // Sparse indices and the index values elsewhere are 32 bits wide, so a larger count could not
    // be addressed.
    if (a.count > std::numeric_limits<uint32_t>::max()) Fail(self + ": too many elements");
    if (a.bufferView >= 0) {
      size_t length = 0;
      const unsigned char* bytes = View(a.bufferView, length, self);
      const tinygltf::BufferView& view = model_.bufferViews[static_cast<size_t>(a.bufferView)];
      // A byteStride of 0 means that the elements are packed without gaps.
      const size_t stride = view.byteStride ? view.byteStride : elementSize;
      CheckRange(a.byteOffset, stride, a.count, elementSize, length, self);
      if (a.count) decode(bytes + a.byteOffset, stride, a.count, a.componentType, out);
    }  // without a view the elements are zeros, and sparse values may follow
    if (!a.sparse.isSparse) return;
    const std::string sparse = self + ".sparse";
    if (a.sparse.count < 0 || static_cast<size_t>(a.sparse.count) > a.count)
      Fail(sparse + ": count " + std::to_string(a.sparse.count) + " exceeds the accessor's " +
           std::to_string(a.count) + " elements");
    const size_t n = static_cast<size_t>(a.sparse.count);
    const int indexType = a.sparse.indices.componentType;
    const size_t indexSize = ComponentSize(indexType);
    if (indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        indexType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
      Fail(sparse + ".indices: expected unsigned integers");
    size_t indexLength = 0, valueLength = 0;
    const unsigned char* indices = View(a.sparse.indices.bufferView, indexLength, sparse + ".indices");
    const unsigned char* values = View(a.sparse.values.bufferView, valueLength, sparse + ".values");
    if (a.sparse.indices.byteOffset < 0 || a.sparse.values.byteOffset < 0) Fail(sparse + ": negative byte offset");
    const size_t indexOffset = static_cast<size_t>(a.sparse.indices.byteOffset);
    const size_t valueOffset = static_cast<size_t>(a.sparse.values.byteOffset);
    // Both ranges are checked before the loop, which then reads indices and values without further
    // tests. Sparse data is packed, so the stride equals the element size.
    CheckRange(indexOffset, indexSize, n, indexSize, indexLength, sparse + ".indices");
    CheckRange(valueOffset, elementSize, n, elementSize, valueLength, sparse + ".values");
    for (size_t i = 0; i < n; ++i) {
      const unsigned char* p = indices + indexOffset + i * indexSize;
      uint32_t target = 0;
      if (indexSize == 1) {
        target = *p;
      } else if (indexSize == 2) {
        uint16_t s;
        std::memcpy(&s, p, 2);
        target = s;
      } else {
        std::memcpy(&target, p, 4);
      }
      // This guards the write below: an index beyond the accessor would land outside out.
      if (target >= a.count)
        Fail(sparse + ".indices: index " + std::to_string(target) + " is out of range (" + std::to_string(a.count) +
             " elements)");
      // Decodes one element onto its place in the output. Index 5 of a VEC3 accessor overwrites
      // out[15] to out[17].
      decode(values + valueOffset + i * elementSize, elementSize, 1, a.componentType, out + target * width);
    }
  }

  const tinygltf::Model& model_;
};

// ---------------------------------------------------------------------------
// The conversion
// ---------------------------------------------------------------------------

struct Influence {
  // An index into the scene's bones, not a skin's joint number or a node index.
  int bone;
  float weight;
};

// Packs a colour with red in the lowest byte and alpha in the highest. Three components count as
// opaque: (1, 0.5, 0) gives 255, 128 and 0 with alpha 255, that is 0xFF0080FF.
uint32_t PackColor(const float* c, size_t width) {
  const auto byte = [](float v) {
    // Clamped before scaling, since a value beyond 0..1 would spill into the neighbouring byte
    // once shifted.
    return static_cast<uint32_t>(std::lround(std::min(1.0f, std::max(0.0f, v)) * 255.0f));
  };
  const uint32_t alpha = width == 4 ? byte(c[3]) : 255;
  return byte(c[0]) | byte(c[1]) << 8 | byte(c[2]) << 16 | alpha << 24;
}

// The one place faces are stored into the host scene: a triangle in glTF
// order (counter-clockwise seen from its front), stored in host order, which
// the plug-in reverses on the way to the file.
void AddTriangle(SceneObject& object, const int (&v)[3], const std::array<float, 2> (&uv)[3], int material,
                 const uint32_t* colors) {
  // Swapping the last two corners turns the winding round while the first corner stays. Texture
  // coordinates and colours must be swapped in the same way, or they would end up on the wrong
  // vertices.
  const int vertex[3] = {v[0], v[2], v[1]};
  const std::array<float, 2> corners[3] = {uv[0], uv[2], uv[1]};
  // Without colours the zeros are mere filler; AddFace gets a null pointer then.
  const uint32_t colorOf[3] = {colors ? colors[0] : 0, colors ? colors[2] : 0, colors ? colors[1] : 0};
  object.AddFace(vertex, 3, material, corners, colors ? colorOf : nullptr);
}

// One animated property of one node with its keys decoded. Animation makes sure that there is at
// least one key and that the times strictly increase; Sample depends on both.
struct Channel {
  int node;
  int path;  // 0 translation, 1 rotation, 2 scale
  int interpolation;  // 0 linear, 1 step, 2 cubic spline
  // values holds width floats per entry, with one entry per key, or three per key for a cubic
  // spline.
  std::vector<float> times, values;
  size_t width;
};

// Carries out the conversion of one model and writes directly into the GltfImport it was given,
// which is left partly filled when a step fails. Use an instance for one Run: boneNode_, bindY_
// and imageFiles_ are appended to and not reset. Model and import are held by reference and must
// outlive it.
class Converter {
 public:
  Converter(const tinygltf::Model& model, const std::string& baseDir, const std::string& outputUtf8, GltfImport& out)
      : m_(model), accessors_(model), baseDir_(baseDir), output_(outputUtf8), out_(out) {}

  // The order is binding. Bones walks the order_ that Nodes builds; Meshes needs the bone numbers
  // and skin corrections from Bones and marks materials that must exist by then; Tails measures
  // the finished vertices; Animations reads the bones' heads and inverse binds.
  void Run() {
    CheckExtensions();
    Nodes();
    Materials();
    Bones();
    Meshes();
    Tails();
    Animations();
  }

 private:
  // Bounds the frames baked for one animation, because every bone first gets a position key and a
  // rotation key at each of them.
  static constexpr size_t kMaxFrames = 10000000;

  // Looks at extensionsRequired alone: an extension that is merely used may be ignored, whereas a
  // required one means that the asset cannot be read correctly without it.
  void CheckExtensions() {
    // KHR_mesh_quantization works because Floats accepts integer components for vertex attributes;
    // KHR_materials_unlit is evaluated in Materials.
    static const std::set<std::string> supported = {"KHR_mesh_quantization", "KHR_materials_unlit",
                                                    "KHR_materials_emissive_strength"};
    for (const std::string& e : m_.extensionsRequired) {
      if (supported.count(e)) continue;
      std::string what = Quoted(e);
      if (e == "KHR_draco_mesh_compression") what += " (Draco mesh compression)";
      if (e == "EXT_meshopt_compression") what += " (meshopt compression)";
      Fail("extensionsRequired: " + what + " is not supported");
    }
  }

  // Reads the node itself for its name, so n must have been checked before a message is built with
  // it.
  std::string NodeName(size_t n) const { return Object("nodes", n, m_.nodes[n].name); }

  // Parents, an order with parents first (depth first from the roots), and
  // every node's rest transform.
  void Nodes() {
    // One parent slot per node makes the hierarchy a forest. The first pass fills parent_, the
    // second walks down from the roots, and the last one works out the rest transforms.
    const size_t count = m_.nodes.size();
    parent_.assign(count, -1);
    for (size_t n = 0; n < count; ++n)
      for (int child : m_.nodes[n].children) {
        if (child < 0 || static_cast<size_t>(child) >= count)
          Fail(NodeName(n) + ".children: node " + std::to_string(child) + " does not exist (" + std::to_string(count) +
               " nodes)");
        const size_t c = static_cast<size_t>(child);
        // Also catches a node that lists the same child twice, since the slot is already taken the
        // second time.
        if (parent_[c] >= 0)
          Fail(NodeName(c) + ": is a child of both " + NodeName(static_cast<size_t>(parent_[c])) + " and " +
               NodeName(n));
        parent_[c] = static_cast<int>(n);
      }
    order_.clear();
    order_.reserve(count);
    std::vector<int> stack;
    for (size_t root = 0; root < count; ++root) {
      // Nodes with a parent are reached through it. With one parent per node, no node is pushed
      // twice and the walk ends.
      if (parent_[root] >= 0) continue;
      stack.push_back(static_cast<int>(root));
      while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        order_.push_back(n);
        const auto& children = m_.nodes[static_cast<size_t>(n)].children;
        // Pushed in reverse so that the first child is popped first and bones follow the file's
        // order. Root 0 with children 1 and 2, and 3 below 1, gives the order 0, 1, 3, 2.
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
      }
    }
    // Nodes on a cycle all have parents, so no root leads to them and they are missing from
    // order_. The node named in the message may also hang below the cycle instead of lying on it.
    if (order_.size() != count) {
      std::vector<char> reached(count, 0);
      for (int n : order_) reached[static_cast<size_t>(n)] = 1;
      for (size_t n = 0; n < count; ++n)
        if (!reached[n]) Fail(NodeName(n) + ": its parents form a cycle");
    }

    restT_.assign(count, {0, 0, 0});
    restR_.assign(count, Quat{});
    restS_.assign(count, {1, 1, 1});
    restLocal_.assign(count, Mat4{});
    for (size_t n = 0; n < count; ++n) {
      const tinygltf::Node& node = m_.nodes[n];
      // A matrix takes precedence over separate translation, rotation and scale, which are not
      // looked at in that case.
      if (node.matrix.size() == 16) {
        Mat4 local;
        for (int i = 0; i < 16; ++i) local.m[i] = node.matrix[static_cast<size_t>(i)];
        if (!IsAffine(local)) Fail(NodeName(n) + ".matrix: not an affine transform");
        bool exact;
        // exact is not needed here: the matrix itself goes into restLocal_ and is used as long as
        // no channel moves the node. The decomposed parts matter once one does.
        Decompose(local, restT_[n], restR_[n], restS_[n], exact);
        restLocal_[n] = local;
        continue;
      }
      if (node.translation.size() == 3) restT_[n] = {node.translation[0], node.translation[1], node.translation[2]};
      if (node.rotation.size() == 4) {
        Quat q{node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]};
        const double len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        // A quaternion this short has no dependable direction, and normalising it would blow up
        // rounding errors into a rotation.
        if (!std::isfinite(len) || len < 1e-6) Fail(NodeName(n) + ".rotation: not a rotation quaternion");
        restR_[n] = {q.x / len, q.y / len, q.z / len, q.w / len};
      }
      if (node.scale.size() == 3) restS_[n] = {node.scale[0], node.scale[1], node.scale[2]};
      for (double v : restT_[n])
        if (!std::isfinite(v)) Fail(NodeName(n) + ".translation: not a finite number");
      for (double v : restS_[n])
        if (!std::isfinite(v)) Fail(NodeName(n) + ".scale: not a finite number");
      restLocal_[n] = Compose(restT_[n], restR_[n], restS_[n]);
    }
  }

  // -------------------------------------------------------------------------
  // Materials
  // -------------------------------------------------------------------------

  static std::string FileNamePart(const std::string& name) {
    std::string out;
    for (char ch : name) {
      const unsigned char c = static_cast<unsigned char>(ch);
      // Replaces control characters and those that Windows forbids in file names, path separators
      // among them. Bytes of multi-byte UTF-8 characters are 0x80 or above and pass unchanged.
      out += (c < 0x20 || std::strchr("<>:\"/\\|?*", ch)) ? '_' : ch;
    }
    // These two names mean directories, so they cannot serve as the stem of a file name.
    if (out == "." || out == "..") out = "_";
    return out;
  }

  static std::string ImageExtension(const std::vector<unsigned char>& bytes, const std::string& mime) {
    // The signature at the start of the bytes wins over the declared MIME type, so a PNG labelled
    // as JPEG still gets ".png". The type is consulted when neither signature matches, and ".bin"
    // is the last resort.
    if (bytes.size() >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') return ".png";
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return ".jpg";
    if (mime == "image/png") return ".png";
    if (mime == "image/jpeg") return ".jpg";
    if (mime == "image/webp") return ".webp";
    if (mime == "image/ktx2") return ".ktx2";
    return ".bin";
  }

  // The texture path of an external image: relative to the output's folder
  // when it can be, else absolute.
  std::string ExternalImagePath(const std::string& uri) const {
    // The URI is relative to the asset's folder while the result is wanted relative to the
    // output's, so both are made absolute first. An image a/tex/skin.png and an output in folder b
    // give ../a/tex/skin.png. The work is done on the path text; the image need not exist.
    const fs::path image = fs::absolute(fs::u8path(baseDir_) / fs::u8path(DecodeUri(uri))).lexically_normal();
    const fs::path outputDir = fs::absolute(fs::u8path(output_)).lexically_normal().parent_path();
    // Empty when no relative path leads there, as between two drives on Windows; the absolute path
    // is used then.
    const fs::path relative = image.lexically_relative(outputDir);
    return (relative.empty() ? image : relative).u8string();
  }

  // Returns the texture path to store in the material, or an empty string for no texture. An
  // embedded image is also queued in out_.images, to be written beside the output.
  std::string TexturePath(const tinygltf::Material& material, size_t index, const std::string& hostName) {
    const int t = material.pbrMetallicRoughness.baseColorTexture.index;
    if (t < 0) return {};
    const std::string what = Object("materials", index, material.name);
    if (static_cast<size_t>(t) >= m_.textures.size())
      Fail(what + ".pbrMetallicRoughness.baseColorTexture: texture " + std::to_string(t) + " does not exist");
    const int source = m_.textures[static_cast<size_t>(t)].source;
    // A texture index out of range is an error in the asset, but a texture without a usable image
    // can be legitimate, for example when an extension supplies it, so this gives only a note.
    if (source < 0 || static_cast<size_t>(source) >= m_.images.size()) {
      out_.notes.push_back(what + ": its base colour texture has no image this converter can read; no texture");
      return {};
    }
    const tinygltf::Image& image = m_.images[static_cast<size_t>(source)];
    std::string path;
    GltfImageFile embedded;
    // An image with a data URI or a buffer view has its bytes in image.image, stored there by
    // KeepImage; any other URI names a file that stays where it is.
    if (!image.uri.empty() && image.uri.compare(0, 5, "data:") != 0) {
      path = ExternalImagePath(image.uri);
    } else {
      // Embedded: written beside the output, named after the material.
      const std::string stem = FileNamePart(hostName), ext = ImageExtension(image.image, image.mimeType);
      // Tries skin.png, skin_1.png, skin_2.png and so on until the name is free. Materials sharing
      // one embedded image each get their own copy, since the file is named after the material.
      for (int k = 0;; ++k) {
        path = stem + (k ? "_" + std::to_string(k) : "") + ext;
        if (!imageFiles_.count(path)) break;
      }
      embedded.path = (fs::u8path(output_).parent_path() / fs::u8path(path)).u8string();
      embedded.bytes.assign(image.image.begin(), image.image.end());
      // The current material is pushed after this method returns, so the list's size is the index
      // it is about to get.
      embedded.material = static_cast<int>(out_.scene.materials.size());
    }
    std::string cp932;
    // Checked before the image is registered, so a path that does not fit leaves neither a queued
    // file nor a reserved name behind.
    if (!platform::Utf8ToCodePage(platform::kCodePage932, path, cp932) ||
        cp932.size() > SceneFile::kTexturePathCapacity) {
      out_.notes.push_back(what + ": the texture path " + Quoted(path) +
                           " does not fit the host (code page 932, at most 259 bytes); no texture");
      return {};
    }
    // An external image leaves embedded.path empty and is not queued.
    if (!embedded.path.empty()) {
      imageFiles_.insert(path);
      out_.images.push_back(std::move(embedded));
    }
    return path;
  }

  // Shading a user would expect from a metallic-roughness material: unlit
  // is constant; a fully rough surface has no highlight (Lambert); otherwise
  // Phong, the highlight the stronger and tighter the smoother the surface
  // (exponent from the GGX width alpha = roughness^2, 2 / alpha^2 - 2), and
  // stronger for metals. The base colour is the diffuse colour itself.
  void Materials() {
    // Pushes exactly one host material per glTF material, in order. Mesh relies on this when it
    // uses a primitive's material number unchanged.
    for (size_t i = 0; i < m_.materials.size(); ++i) {
      const tinygltf::Material& g = m_.materials[i];
      SceneMaterial h;
      const std::string what = Object("materials", i, g.name);
      h.name = FitHostText(g.name.empty() ? "material" + std::to_string(i) : g.name, SceneFile::kNameCapacity, what,
                           out_.notes);
      const auto& pbr = g.pbrMetallicRoughness;
      const auto factor = [&](size_t k, double fallback) {
        // A missing or non-finite factor falls back to the given default, and the others are
        // clamped to 0..1.
        const double v = k < pbr.baseColorFactor.size() ? pbr.baseColorFactor[k] : fallback;
        return static_cast<float>(std::isfinite(v) ? std::min(1.0, std::max(0.0, v)) : fallback);
      };
      h.color = {factor(0, 1), factor(1, 1), factor(2, 1)};
      // The base colour's alpha has a meaning only in BLEND mode; in the other modes the material
      // stays opaque whatever the factor says.
      h.alpha = g.alphaMode == "BLEND" ? factor(3, 1) : 1.0f;
      h.diffuse = 1;
      h.ambient = 0;
      // The host takes a single emission strength, so the strongest channel decides: (0.2, 0.5, 0)
      // gives 0.5, and anything above 1 is cut to 1.
      double emission = 0;
      for (double e : g.emissiveFactor)
        if (std::isfinite(e)) emission = std::max(emission, e);
      h.emission = static_cast<float>(std::min(1.0, emission));
      const double roughness = std::isfinite(pbr.roughnessFactor) ? std::min(1.0, std::max(0.0, pbr.roughnessFactor)) : 1;
      const double metallic = std::isfinite(pbr.metallicFactor) ? std::min(1.0, std::max(0.0, pbr.metallicFactor)) : 0;
      // Tested first, because an unlit material keeps its metallic-roughness values as a fallback
      // and these must not select a lit shader.
      if (g.extensions.count("KHR_materials_unlit")) {
        h.shader = 1;
      } else if (roughness >= 0.9) {
        h.shader = 2;
        h.specular = 0;
      } else {
        h.shader = 3;
        // A roughness of 0.5 gives alpha 0.25 and the exponent 2 / 0.0625 - 2 = 30, with a
        // specular of 0.25 for a non-metal and 0.5 for a metal. The floor of 0.05 prevents a
        // division by zero for a mirror-smooth surface, whose exponent of 798 is then capped at
        // 128.
        const double alpha = std::max(roughness * roughness, 0.05);
        h.power = static_cast<float>(std::min(128.0, std::max(2.0, 2 / (alpha * alpha) - 2)));
        h.specular = static_cast<float>((1 - roughness) * (0.5 + 0.5 * metallic));
      }
      h.texture = TexturePath(g, i, h.name);
      out_.scene.materials.push_back(std::move(h));
    }
  }

  // -------------------------------------------------------------------------
  // Bones
  // -------------------------------------------------------------------------

  void Bones() {
    const size_t nodes = m_.nodes.size();
    // Works in two stages. The first settles one inverse bind matrix for each joint node across
    // the skins that use it; the second creates the bones, parents first.
    std::vector<char> hasBind(nodes, 0);
    inverseBind_.assign(nodes, Mat4{});
    skinCorrection_.assign(m_.skins.size(), Mat4{});
    for (size_t k = 0; k < m_.skins.size(); ++k) {
      const tinygltf::Skin& skin = m_.skins[k];
      const std::string what = Object("skins", k, skin.name);
      // A skin without inverse bind matrices keeps the identity for its joints, as glTF defines
      // it.
      std::vector<Mat4> ibm(skin.joints.size());
      if (skin.inverseBindMatrices >= 0) {
        std::vector<float> values;
        const size_t count =
            accessors_.Floats(skin.inverseBindMatrices, {TINYGLTF_TYPE_MAT4}, false, values, what + ".inverseBindMatrices");
        // More matrices than joints are accepted and the surplus is ignored.
        if (count < skin.joints.size())
          Fail(what + ".inverseBindMatrices: " + std::to_string(count) + " matrices for " +
               std::to_string(skin.joints.size()) + " joints");
        for (size_t j = 0; j < ibm.size(); ++j) {
          for (int e = 0; e < 16; ++e) ibm[j].m[e] = values[j * 16 + static_cast<size_t>(e)];
          if (!IsAffine(ibm[j])) Fail(what + ".inverseBindMatrices[" + std::to_string(j) + "]: not an affine transform");
        }
      }
      // A joint may appear once per skin; listed twice, it could ask for two different binds of
      // the same node.
      std::set<int> seen;
      for (size_t j = 0; j < skin.joints.size(); ++j) {
        const int joint = skin.joints[j];
        if (joint < 0 || static_cast<size_t>(joint) >= nodes)
          Fail(what + ".joints[" + std::to_string(j) + "]: node " + std::to_string(joint) + " does not exist (" +
               std::to_string(nodes) + " nodes)");
        if (!seen.insert(joint).second) Fail(what + ".joints[" + std::to_string(j) + "]: " + NodeName(joint) + " is listed twice");
      }
      // A skin bound in another space than an earlier skin sharing its
      // joints gets its vertices moved into that space (correction C, with
      // the earlier inverse bind I_j: I_j * C = this skin's inverse bind).
      Mat4 correction;
      // The first joint that an earlier skin has already bound determines the correction. Without
      // a shared joint it stays the identity and the vertices are not moved.
      for (size_t j = 0; j < skin.joints.size(); ++j) {
        const size_t n = static_cast<size_t>(skin.joints[j]);
        if (!hasBind[n]) continue;
        Mat4 bind;
        if (!InvertAffine(inverseBind_[n], bind)) Fail(what + ": singular inverse bind matrix");
        // If the earlier skin bound the joint with a move by (0, -1, 0) and this one with the same
        // move after a scale of 0.01, bind * ibm leaves just the scale: this mesh is in
        // centimetres where the other is in metres.
        correction = Mul(bind, ibm[j]);
        break;
      }
      Mat4 undo;
      // The inverse is needed to restate this skin's matrices for the corrected vertices: expected
      // = ibm * C^-1, so that expected * C is the original ibm again.
      if (!InvertAffine(correction, undo)) Fail(what + ".inverseBindMatrices: singular inverse bind matrix");
      skinCorrection_[k] = correction;
      for (size_t j = 0; j < skin.joints.size(); ++j) {
        const size_t n = static_cast<size_t>(skin.joints[j]);
        const Mat4 expected = Mul(ibm[j], undo);
        if (!hasBind[n]) {
          Mat4 check;
          // Proving here that the matrix can be inverted lets the bone loop below call
          // InvertAffine without looking at its result.
          if (!InvertAffine(expected, check))
            Fail(what + ".inverseBindMatrices[" + std::to_string(j) + "]: singular matrix");
          inverseBind_[n] = expected;
          hasBind[n] = 1;
          continue;
        }
        // The tolerance follows the largest entry but does not go below 1e-4: a matrix with a
        // translation of 200 may differ by 0.02. This absorbs the rounding of float matrices at
        // large coordinates.
        double scale = 1;
        for (double v : expected.m) scale = std::max(scale, std::fabs(v));
        if (!NearlyEqual(expected, inverseBind_[n], 1e-4 * scale))
          Fail(what + ".inverseBindMatrices[" + std::to_string(j) + "]: binds " + NodeName(n) +
               " differently from an earlier skin sharing it, in a way one transform of the mesh cannot reconcile");
      }
    }

    // Bones in depth-first order; a bone's parent is its nearest joint above.
    boneOfNode_.assign(nodes, -1);
    // For each node, its nearest ancestor that is a joint, or -1. A node's entry is derived from
    // its parent's, which works because order_ visits parents first.
    std::vector<int> jointAbove(nodes, -1);
    for (int n : order_) {
      const size_t node = static_cast<size_t>(n);
      const int p = parent_[node];
      // Takes the parent if it became a bone and otherwise what the parent found above itself. In
      // a chain of joint A, plain node B and joint C, the bone of C gets the bone of A as its
      // parent.
      if (p >= 0) jointAbove[node] = boneOfNode_[static_cast<size_t>(p)] >= 0 ? p : jointAbove[static_cast<size_t>(p)];
      if (!hasBind[node]) continue;
      // Numbers are given in the order of order_, so a bone's parent has a smaller number than the
      // bone. Animation relies on that.
      boneOfNode_[node] = static_cast<int>(out_.scene.bones.size());
      boneNode_.push_back(n);
      SceneBone bone;
      bone.name = FitHostText(m_.nodes[node].name.empty() ? "node" + std::to_string(node) : m_.nodes[node].name,
                              SceneFile::kNameCapacity, NodeName(node), out_.notes);
      bone.parent = jointAbove[node] >= 0 ? boneOfNode_[static_cast<size_t>(jointAbove[node])] : -1;
      Mat4 bind;
      // The bind matrix places the joint in the mesh's space, so its translation is where the
      // bone's head lies.
      InvertAffine(inverseBind_[node], bind);
      for (int c = 0; c < 3; ++c) bone.head[static_cast<size_t>(c)] = static_cast<float>(bind.at(c, 3));
      // Keeps the joint's Y axis for Tails, three numbers per bone, so bone i finds it at bindY_[i
      // * 3].
      for (int c = 0; c < 3; ++c) {
        const double y = bind.at(c, 1);
        bindY_.push_back(y);
      }
      out_.scene.bones.push_back(bone);
    }
  }

  // glTF joints have no length, so the tails are made up: towards the children where there are
  // any, otherwise along the joint's bind Y axis.
  void Tails() {
    auto& bones = out_.scene.bones;
    // The model's size, for the step of a lonely leaf.
    float lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    // Bone heads count towards the box as well as vertices, so a model without meshes still gets a
    // size.
    const auto grow = [&](const Vec3& p) {
      for (size_t c = 0; c < 3; ++c) lo[c] = std::min(lo[c], p[c]), hi[c] = std::max(hi[c], p[c]);
    };
    for (const SceneObject& o : out_.scene.objects)
      for (const Vec3& v : o.vertices) grow(v);
    for (const SceneBone& b : bones) grow(b.head);
    double size = 0;
    if (lo[0] <= hi[0])
      size = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                       (hi[2] - lo[2]) * (hi[2] - lo[2]));
    // With nothing to measure, or everything in one point, a size of 1 keeps the steps and
    // tolerances below from being zero.
    if (!(size > 0)) size = 1;

    // Sum and count of the children's heads per bone, from which the average is taken below.
    std::vector<std::array<double, 3>> sum(bones.size(), {0, 0, 0});
    std::vector<int> children(bones.size(), 0);
    for (const SceneBone& b : bones) {
      if (b.parent < 0) continue;
      const size_t p = static_cast<size_t>(b.parent);
      for (size_t c = 0; c < 3; ++c) sum[p][c] += b.head[c];
      ++children[p];
    }
    for (size_t i = 0; i < bones.size(); ++i) {
      SceneBone& b = bones[i];
      double tail[3], length = 0;
      for (size_t c = 0; c < 3; ++c) {
        // Children with heads at (0, 2, 0) and (2, 2, 0) put the tail at (1, 2, 0). A leaf starts
        // with its tail on its head and gets a length from the next step.
        tail[c] = children[i] ? sum[i][c] / children[i] : b.head[c];
        length += (tail[c] - b.head[c]) * (tail[c] - b.head[c]);
      }
      // Applies to leaves and also to a bone whose children average out at its own head.
      if (std::sqrt(length) <= 1e-6 * size) {
        // A leaf is half as long as the distance from its parent's head: 0.4 away gives 0.2. If it
        // has no parent, or both heads coincide, it takes 5 percent of the model's size.
        double step = 0.05 * size;
        if (b.parent >= 0) {
          const Vec3& ph = bones[static_cast<size_t>(b.parent)].head;
          double d = 0;
          for (size_t c = 0; c < 3; ++c) d += (b.head[c] - ph[c]) * (b.head[c] - ph[c]);
          if (std::sqrt(d) > 1e-6 * size) step = 0.5 * std::sqrt(d);
        }
        double dir[3] = {bindY_[i * 3], bindY_[i * 3 + 1], bindY_[i * 3 + 2]};
        const double n = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        if (n > 0) {
          for (double& d : dir) d /= n;
        } else {
          // Without a usable bind axis the tail points along +Y.
          dir[0] = 0, dir[1] = 1, dir[2] = 0;
        }
        for (size_t c = 0; c < 3; ++c) tail[c] = b.head[c] + step * dir[c];
      }
      for (size_t c = 0; c < 3; ++c) b.tail[c] = static_cast<float>(tail[c]);
    }
  }

  // -------------------------------------------------------------------------
  // Meshes
  // -------------------------------------------------------------------------

  void Meshes() {
    // Works per node, not per mesh, so a mesh placed by two skinned nodes becomes two objects,
    // each with its own skin.
    for (size_t n = 0; n < m_.nodes.size(); ++n) {
      const tinygltf::Node& node = m_.nodes[n];
      if (node.mesh < 0) continue;
      if (static_cast<size_t>(node.mesh) >= m_.meshes.size())
        Fail(NodeName(n) + ".mesh: mesh " + std::to_string(node.mesh) + " does not exist (" +
             std::to_string(m_.meshes.size()) + " meshes)");
      if (node.skin < 0) {
        out_.notes.push_back(NodeName(n) + ": mesh without a skin, skipped (the plug-in writes skinned meshes only)");
        continue;
      }
      if (static_cast<size_t>(node.skin) >= m_.skins.size())
        Fail(NodeName(n) + ".skin: skin " + std::to_string(node.skin) + " does not exist (" +
             std::to_string(m_.skins.size()) + " skins)");
      Mesh(n);
    }
  }

  // Makes one host object and its skin from a node's mesh, with all triangle primitives merged.
  // hostSkin.weights runs parallel to object.vertices. The node's own transform is not applied,
  // since in glTF the joints alone place a skinned mesh.
  void Mesh(size_t nodeIndex) {
    const tinygltf::Node& node = m_.nodes[nodeIndex];
    const size_t meshIndex = static_cast<size_t>(node.mesh);
    const tinygltf::Mesh& mesh = m_.meshes[meshIndex];
    const tinygltf::Skin& skin = m_.skins[static_cast<size_t>(node.skin)];
    const Mat4& correction = skinCorrection_[static_cast<size_t>(node.skin)];
    const std::string meshName = Object("meshes", meshIndex, mesh.name);

    SceneObject object;
    const std::string name = !node.name.empty() ? node.name : !mesh.name.empty() ? mesh.name : "mesh" + std::to_string(nodeIndex);
    object.name = FitHostText(name, SceneFile::kNameCapacity, NodeName(nodeIndex), out_.notes);
    SceneSkin hostSkin;
    hostSkin.name = object.name;
    // The object is pushed at the end of this method, so the current size is the index it will
    // have.
    hostSkin.object = static_cast<int>(out_.scene.objects.size());
    bool reduced = false;

    // Reused across primitives to save allocations; the accessor readers overwrite them
    // completely.
    std::vector<float> positions, uvs, colors, weights;
    std::vector<uint32_t> indices, joints;
    std::map<std::map<std::string, int>, size_t> vertexSets;  // attributes -> first vertex
    for (size_t p = 0; p < mesh.primitives.size(); ++p) {
      const tinygltf::Primitive& prim = mesh.primitives[p];
      const std::string where = meshName + ".primitives[" + std::to_string(p) + "]";
      if (!prim.targets.empty()) Fail(where + ": morph targets are not supported");
      const auto position = prim.attributes.find("POSITION");
      // A Draco primitive that also carries POSITION has an uncompressed fallback, which is read
      // like any other.
      if (prim.extensions.count("KHR_draco_mesh_compression") && position == prim.attributes.end())
        Fail(where + ": Draco-compressed primitives (KHR_draco_mesh_compression) are not supported");
      // tinygltf leaves the mode negative when it is not given, and glTF's default is triangles.
      const int mode = prim.mode < 0 ? TINYGLTF_MODE_TRIANGLES : prim.mode;
      if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        out_.notes.push_back(where + ": points or lines, skipped");
        continue;
      }
      if (position == prim.attributes.end()) Fail(where + ": has no POSITION");
      if (prim.material >= 0 && static_cast<size_t>(prim.material) >= m_.materials.size())
        Fail(where + ".material: material " + std::to_string(prim.material) + " does not exist (" +
             std::to_string(m_.materials.size()) + " materials)");
      const size_t vertexCount =
          accessors_.Floats(position->second, {TINYGLTF_TYPE_VEC3}, true, positions, where + ".attributes.POSITION");
      // Primitives of the same vertices (one per material, say) share them.
      const auto known = vertexSets.find(prim.attributes);
      const bool reuse = known != vertexSets.end();
      // Number of this primitive's first vertex within the object: that of the earlier primitive
      // with identical attributes, or the end of the list.
      const size_t base = reuse ? known->second : object.vertices.size();
      if (!reuse) vertexSets.emplace(prim.attributes, base);
      // Checked before any vertex is added, because faces store vertex numbers as int.
      if (base + vertexCount > static_cast<size_t>(std::numeric_limits<int>::max()))
        Fail(where + ": too many vertices");
      const auto attribute = [&](const char* key) {
        const auto it = prim.attributes.find(key);
        return it == prim.attributes.end() ? -1 : it->second;
      };
      // Attributes are looked up with the same indices as the positions, so a shorter one would be
      // read past its end.
      const auto checkCount = [&](size_t count, const char* key) {
        if (count != vertexCount)
          Fail(where + ".attributes." + key + ": " + std::to_string(count) + " elements for " +
               std::to_string(vertexCount) + " vertices");
      };
      // Read even when the vertices are reused: the host keeps texture coordinates and colours at
      // the face corners, not at the vertices.
      const int uvAccessor = attribute("TEXCOORD_0");
      if (uvAccessor >= 0)
        checkCount(accessors_.Floats(uvAccessor, {TINYGLTF_TYPE_VEC2}, true, uvs, where + ".attributes.TEXCOORD_0"),
                   "TEXCOORD_0");
      const int colorAccessor = attribute("COLOR_0");
      size_t colorWidth = 0;
      std::vector<uint32_t> packed;
      if (colorAccessor >= 0) {
        checkCount(accessors_.Floats(colorAccessor, {TINYGLTF_TYPE_VEC3, TINYGLTF_TYPE_VEC4}, true, colors,
                                     where + ".attributes.COLOR_0", &colorWidth),
                   "COLOR_0");
        packed.resize(vertexCount);
        for (size_t v = 0; v < vertexCount; ++v) packed[v] = PackColor(&colors[v * colorWidth], colorWidth);
        // The flag goes to the material, so it also affects other meshes that share it.
        if (prim.material >= 0) out_.scene.materials[static_cast<size_t>(prim.material)].vertexColor = true;
      }

      if (!reuse) {
        // Vertices, in the space of the skins' shared binding.
        for (size_t v = 0; v < vertexCount; ++v) {
          // Positions pass through the skin's correction, which is the identity unless an earlier
          // skin bound shared joints in another space.
          const double x = positions[v * 3], y = positions[v * 3 + 1], z = positions[v * 3 + 2];
          Vec3 out;
          for (int r = 0; r < 3; ++r)
            out[static_cast<size_t>(r)] = static_cast<float>(correction.at(r, 0) * x + correction.at(r, 1) * y +
                                                             correction.at(r, 2) * z + correction.at(r, 3));
          object.vertices.push_back(out);
        }

        // Weights: every JOINTS_n/WEIGHTS_n set, the 4 largest kept. Each
        // vertex gathers at most 4 per set in its own slots of one array.
        size_t sets = 0;
        // Counts a set when either half is present, so that a JOINTS_n without its WEIGHTS_n
        // reaches the error below instead of being dropped unnoticed.
        while (attribute(("JOINTS_" + std::to_string(sets)).c_str()) >= 0 ||
               attribute(("WEIGHTS_" + std::to_string(sets)).c_str()) >= 0)
          ++sets;
        const size_t slots = 4 * sets;
        // A flat array with room for four influences per set and vertex, which avoids a list
        // allocated per vertex. used counts the filled slots.
        std::vector<Influence> gathered(vertexCount * slots);
        std::vector<uint8_t> used(vertexCount, 0);
        for (size_t set = 0; set < sets; ++set) {
          const std::string jk = "JOINTS_" + std::to_string(set), wk = "WEIGHTS_" + std::to_string(set);
          const int ja = attribute(jk.c_str()), wa = attribute(wk.c_str());
          if (ja < 0 || wa < 0) Fail(where + ".attributes: " + (ja < 0 ? wk + " without " + jk : jk + " without " + wk));
          checkCount(accessors_.Unsigned(ja, {TINYGLTF_TYPE_VEC4}, joints, where + ".attributes." + jk), jk.c_str());
          checkCount(accessors_.Floats(wa, {TINYGLTF_TYPE_VEC4}, true, weights, where + ".attributes." + wk), wk.c_str());
          for (size_t v = 0; v < vertexCount; ++v)
            for (size_t e = 0; e < 4; ++e) {
              const float w = weights[v * 4 + e];
              // Skipped before the joint number is looked at, as unused slots may hold any number.
              // The form !(w > 0) drops zero and negative weights.
              if (!(w > 0)) continue;
              const uint32_t j = joints[v * 4 + e];
              if (j >= skin.joints.size())
                Fail(where + ".attributes." + jk + ": joint " + std::to_string(j) + " of vertex " + std::to_string(v) +
                     " is out of range (" + Object("skins", static_cast<size_t>(node.skin), skin.name) + " has " +
                     std::to_string(skin.joints.size()) + " joints)");
              // From the skin's joint number to the node and on to the bone. It is a valid bone
              // because Bones creates one for every joint of every skin.
              const int bone = boneOfNode_[static_cast<size_t>(skin.joints[j])];
              Influence* list = &gathered[v * slots];
              Influence* end = list + used[v];
              // A joint named twice for one vertex is summed into a single influence, so the
              // choice of the four largest below compares whole weights.
              Influence* same = std::find_if(list, end, [bone](const Influence& i) { return i.bone == bone; });
              if (same != end) same->weight += w;
              else list[used[v]++] = {bone, w};
            }
        }
        hostSkin.weights.reserve(hostSkin.weights.size() + vertexCount);
        for (size_t v = 0; v < vertexCount; ++v) {
          Influence* list = gathered.data() + v * slots;
          size_t n = used[v];
          if (n > 4) {
            reduced = true;
            // Stable, so that equal weights keep the file's order and the same asset gives the
            // same result.
            std::stable_sort(list, list + n, [](const Influence& a, const Influence& b) { return a.weight > b.weight; });
            n = 4;
          }
          // The kept weights are scaled to add up to 1. Of 0.4, 0.2, 0.2, 0.1 and 0.1 the first
          // four remain, with a sum of 0.9, and 0.4 becomes 0.444. A vertex without influences
          // skips the loops, so nothing is divided by zero.
          double sum = 0;
          for (size_t i = 0; i < n; ++i) sum += list[i].weight;
          std::vector<SceneInfluence> host(n);
          for (size_t i = 0; i < n; ++i) host[i] = {list[i].bone, static_cast<float>(list[i].weight / sum)};
          // Pushed even when empty, or the weights of later vertices would slip out of step with
          // the vertices.
          hostSkin.weights.push_back(std::move(host));
        }
      }

      // Faces.
      if (prim.indices >= 0) {
        accessors_.Unsigned(prim.indices, {TINYGLTF_TYPE_SCALAR}, indices, where + ".indices");
        // Compared with this primitive's own count, before base is added; a larger index would
        // otherwise reach into the vertices of another primitive.
        for (size_t i = 0; i < indices.size(); ++i)
          if (indices[i] >= vertexCount)
            Fail(where + ".indices: index " + std::to_string(indices[i]) + " is out of range (" +
                 std::to_string(vertexCount) + " vertices)");
      } else {
        // Without indices the vertices are used in their stored order.
        indices.resize(vertexCount);
        for (size_t i = 0; i < vertexCount; ++i) indices[i] = static_cast<uint32_t>(i);
      }
      // Takes indices local to the primitive. Vertex numbers get base added, while uvs and packed
      // hold just this primitive's data and are read without it.
      const auto triangle = [&](uint32_t a, uint32_t b, uint32_t c) {
        const uint32_t idx[3] = {a, b, c};
        int v[3];
        std::array<float, 2> uv[3];
        uint32_t corner[3];
        for (int k = 0; k < 3; ++k) {
          v[k] = static_cast<int>(base + idx[k]);
          uv[k] = uvAccessor >= 0 ? std::array<float, 2>{uvs[idx[k] * 2], uvs[idx[k] * 2 + 1]} : std::array<float, 2>{0, 0};
          if (colorAccessor >= 0) corner[k] = packed[idx[k]];
        }
        AddTriangle(object, v, uv, prim.material, colorAccessor >= 0 ? corner : nullptr);
      };
      if (mode == TINYGLTF_MODE_TRIANGLES) {
        if (indices.size() % 3 != 0)
          Fail(where + ": " + std::to_string(indices.size()) + " indices are no whole number of triangles");
        // The indices are handed on in glTF's counter-clockwise order; AddTriangle does the
        // turning for the host, here and in the two cases below.
        for (size_t i = 0; i + 2 < indices.size(); i += 3) triangle(indices[i], indices[i + 1], indices[i + 2]);
      } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        // In a strip every second triangle runs the other way round, so its first two corners are
        // swapped. Indices 0, 1, 2, 3 give (0, 1, 2) and (2, 1, 3), both facing the same side.
        for (size_t i = 0; i + 2 < indices.size(); ++i) {
          if (i % 2 == 0) triangle(indices[i], indices[i + 1], indices[i + 2]);
          else triangle(indices[i + 1], indices[i], indices[i + 2]);
        }
      } else {
        // The triangles of a fan share the first index: 0, 1, 2, 3 gives (1, 2, 0) and (2, 3, 0).
        for (size_t i = 1; i + 1 < indices.size(); ++i) triangle(indices[i], indices[i + 1], indices[0]);
      }
    }
    if (reduced)
      out_.notes.push_back(NodeName(nodeIndex) + ": vertices with more than 4 influences keep their 4 largest");
    out_.scene.objects.push_back(std::move(object));
    out_.scene.skins.push_back(std::move(hostSkin));
  }

  // -------------------------------------------------------------------------
  // Animations
  // -------------------------------------------------------------------------

  static float Sample1(const Channel& ch, size_t component, size_t key, size_t part) {
    // Cubic spline outputs hold in-tangent, value, out-tangent per key.
    const size_t stride = ch.interpolation == 2 ? 3 : 1;
    // For a cubic spline of width 3, the value (part 1) of key 2 starts at (2 * 3 + 1) * 3 = 21.
    // For the other modes part must be 0.
    return ch.values[(key * stride + part) * ch.width + component];
  }

  // The channel's value at time t into out (3 or 4 components).
  static void Sample(const Channel& ch, double t, double* out) {
    const size_t keys = ch.times.size();
    const size_t valuePart = ch.interpolation == 2 ? 1 : 0;
    // Index of the first key later than t, so the key in force is the one before it.
    const size_t upper = static_cast<size_t>(std::upper_bound(ch.times.begin(), ch.times.end(), t) - ch.times.begin());
    // Before the first key and from the last one on, the nearest key's value holds. Step channels
    // always take the earlier key. Past this test key k + 1 exists.
    if (upper == 0 || upper == keys || ch.interpolation == 1 || keys == 1) {
      const size_t k = upper == 0 ? 0 : upper - 1;
      for (size_t c = 0; c < ch.width; ++c) out[c] = Sample1(ch, c, k, valuePart);
      return;
    }
    const size_t k = upper - 1;
    const double t0 = ch.times[k], t1 = ch.times[k + 1], span = t1 - t0;
    // Position between the two keys: with keys at 1 s and 3 s, t = 1.5 s gives u = 0.25.
    const double u = span > 0 ? (t - t0) / span : 0;
    if (ch.interpolation == 2) {
      const double u2 = u * u, u3 = u2 * u;
      // Cubic Hermite interpolation. The tangents are stored per second and are therefore
      // multiplied by the span. At u = 0.5 the two values weigh 0.5 each and the tangents 0.125
      // and -0.125 times the span.
      for (size_t c = 0; c < ch.width; ++c)
        out[c] = (2 * u3 - 3 * u2 + 1) * Sample1(ch, c, k, 1) + (u3 - 2 * u2 + u) * span * Sample1(ch, c, k, 2) +
                 (-2 * u3 + 3 * u2) * Sample1(ch, c, k + 1, 1) + (u3 - u2) * span * Sample1(ch, c, k + 1, 0);
      // The spline treats the four components separately, so a rotation has to be brought back to
      // unit length; a zero result becomes the identity.
      if (ch.path == 1) {
        const double n = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3]);
        for (size_t c = 0; c < 4; ++c) out[c] = n > 0 ? out[c] / n : (c == 3 ? 1 : 0);
      }
      return;
    }
    // Componentwise blending would turn unevenly, so linear rotation channels go through Slerp.
    if (ch.path == 1) {
      const Quat q = Slerp({Sample1(ch, 0, k, 0), Sample1(ch, 1, k, 0), Sample1(ch, 2, k, 0), Sample1(ch, 3, k, 0)},
                           {Sample1(ch, 0, k + 1, 0), Sample1(ch, 1, k + 1, 0), Sample1(ch, 2, k + 1, 0),
                            Sample1(ch, 3, k + 1, 0)},
                           u);
      out[0] = q.x, out[1] = q.y, out[2] = q.z, out[3] = q.w;
      return;
    }
    for (size_t c = 0; c < ch.width; ++c)
      out[c] = Sample1(ch, c, k, 0) + (Sample1(ch, c, k + 1, 0) - Sample1(ch, c, k, 0)) * u;
  }

  void Animations() {
    for (size_t a = 0; a < m_.animations.size(); ++a) Animation(a);
  }

  // Bakes one glTF animation: it samples the channels at each whole frame, composes the node
  // hierarchy, and stores for each bone its rotation and its offset from the rest position,
  // relative to the parent bone.
  void Animation(size_t index) {
    const tinygltf::Animation& anim = m_.animations[index];
    const std::string what = Object("animations", index, anim.name);
    SceneAnimation out;
    out.name = FitHostText(anim.name.empty() ? "animation" + std::to_string(index) : anim.name,
                           SceneFile::kNameCapacity, what, out_.notes);
    out.set = static_cast<int>(index);

    std::vector<Channel> channels;
    // The range of all channels together. Starting from opposite infinities lets the first channel
    // set both ends.
    double first = INFINITY, last = -INFINITY;
    for (size_t c = 0; c < anim.channels.size(); ++c) {
      const tinygltf::AnimationChannel& gc = anim.channels[c];
      const std::string where = what + ".channels[" + std::to_string(c) + "]";
      if (gc.sampler < 0 || static_cast<size_t>(gc.sampler) >= anim.samplers.size())
        Fail(where + ".sampler: sampler " + std::to_string(gc.sampler) + " does not exist (" +
             std::to_string(anim.samplers.size()) + " samplers)");
      // Refused before the target node is examined, since leaving out morph weights would visibly
      // change the motion.
      if (gc.target_path == "weights") Fail(where + ": morph target weights are not supported");
      if (gc.target_node < 0) {
        out_.notes.push_back(where + ": targets no node, skipped");
        continue;
      }
      if (static_cast<size_t>(gc.target_node) >= m_.nodes.size())
        Fail(where + ".target.node: node " + std::to_string(gc.target_node) + " does not exist (" +
             std::to_string(m_.nodes.size()) + " nodes)");
      Channel ch;
      ch.node = gc.target_node;
      if (gc.target_path == "translation") ch.path = 0;
      else if (gc.target_path == "rotation") ch.path = 1;
      else if (gc.target_path == "scale") ch.path = 2;
      else Fail(where + ".target.path: " + Quoted(gc.target_path) + " is not supported");
      const tinygltf::AnimationSampler& gs = anim.samplers[static_cast<size_t>(gc.sampler)];
      const std::string sampler = what + ".samplers[" + std::to_string(gc.sampler) + "]";
      // An interpolation that is not given means LINEAR in glTF.
      if (gs.interpolation == "LINEAR" || gs.interpolation.empty()) ch.interpolation = 0;
      else if (gs.interpolation == "STEP") ch.interpolation = 1;
      else if (gs.interpolation == "CUBICSPLINE") ch.interpolation = 2;
      else Fail(sampler + ".interpolation: " + Quoted(gs.interpolation) + " is not supported");
      const size_t keys = accessors_.Floats(gs.input, {TINYGLTF_TYPE_SCALAR}, false, ch.times, sampler + ".input");
      if (keys == 0) Fail(sampler + ".input: no key times");
      // Sample's binary search and its division by the span both need strictly increasing times.
      // The negated test also refuses equal ones.
      for (size_t k = 1; k < keys; ++k)
        if (!(ch.times[k] > ch.times[k - 1]))
          Fail(sampler + ".input: key times do not increase (key " + std::to_string(k) + ")");
      // Rotations may be stored as normalised integers; translations and scales must be floats
      // here.
      const size_t values =
          accessors_.Floats(gs.output, {ch.path == 1 ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3}, ch.path == 1,
                            ch.values, sampler + ".output", &ch.width);
      // A cubic spline has three entries per key: in-tangent, value and out-tangent.
      if (values != keys * (ch.interpolation == 2 ? 3 : 1))
        Fail(sampler + ".output: " + std::to_string(values) + " values for " + std::to_string(keys) + " key times");
      first = std::min(first, static_cast<double>(ch.times.front()));
      last = std::max(last, static_cast<double>(ch.times.back()));
      channels.push_back(std::move(ch));
    }
    // The empty animation is still added, so the scene has one entry per glTF animation, in the
    // same order.
    if (channels.empty()) {
      out_.notes.push_back(what + ": no channel that moves a node; the animation holds no keys");
      out_.scene.animations.push_back(std::move(out));
      return;
    }
    const double fps = GltfFile::kFramesPerSecond;
    // Rounds outward so that the frames cover every key, with a margin for float times. At 30
    // frames per second a last key at 1.01 s is frame 30.3 and gives 31, while one at 30.0000001
    // stays at 30.
    const double f0 = std::floor(first * fps + 1e-6), f1 = std::ceil(last * fps - 1e-6);
    // Tested while still in double, because converting a number beyond int is undefined. Half the
    // int range on either side also keeps lastFrame - firstFrame from overflowing.
    if (!(f0 >= std::numeric_limits<int>::min() / 2) || !(f1 <= std::numeric_limits<int>::max() / 2) ||
        f1 - f0 + 1 > static_cast<double>(kMaxFrames))
      Fail(what + ": its keys span too long a time (" + std::to_string(first) + " s to " + std::to_string(last) + " s)");
    const int firstFrame = static_cast<int>(f0), lastFrame = std::max(static_cast<int>(f1), firstFrame);
    const size_t frames = static_cast<size_t>(lastFrame - firstFrame) + 1;

    const size_t nodes = m_.nodes.size(), bones = out_.scene.bones.size();
    std::vector<char> animated(nodes, 0);
    // Marks the nodes whose local matrix must be rebuilt at each frame from T, R and S.
    for (const Channel& ch : channels) animated[static_cast<size_t>(ch.node)] = 1;
    // Parts without a channel keep their rest value throughout. Nothing is reset between frames,
    // because each channel overwrites its own part at every one.
    std::vector<std::array<double, 3>> T = restT_, S = restS_;
    std::vector<Quat> R = restR_;
    std::vector<Mat4> global(nodes), posed(bones), inversePosed(bones);
    out.tracks.resize(bones);
    for (SceneTrack& track : out.tracks) {
      track.position.reserve(frames);
      track.rotation.reserve(frames);
    }
    bool scaled = false;
    for (int f = firstFrame; f <= lastFrame; ++f) {
      // After the outward rounding the first and last frame may lie slightly outside the keys, so
      // the time is pulled back into their range.
      const double t = std::min(std::max(f / fps, first), last);
      for (const Channel& ch : channels) {
        double v[4];
        Sample(ch, t, v);
        const size_t n = static_cast<size_t>(ch.node);
        if (ch.path == 0) T[n] = {v[0], v[1], v[2]};
        else if (ch.path == 2) S[n] = {v[0], v[1], v[2]};
        else R[n] = {v[0], v[1], v[2], v[3]};
      }
      for (int n : order_) {
        const size_t i = static_cast<size_t>(n);
        // A node without channels keeps its original matrix, including any shear, which
        // recomposing from the three parts would lose.
        const Mat4 local = animated[i] ? Compose(T[i], R[i], S[i]) : restLocal_[i];
        // The parent's global matrix is already that of this frame, because order_ lists parents
        // first.
        global[i] = parent_[i] >= 0 ? Mul(global[static_cast<size_t>(parent_[i])], local) : local;
      }
      for (size_t b = 0; b < bones; ++b) {
        const SceneBone& bone = out_.scene.bones[b];
        const size_t node = static_cast<size_t>(boneNode_[b]);
        // In the bind pose global * inverseBind is the identity, which leaves a plain move to the
        // bone's head. posed is therefore a frame at the head with unturned axes, and a bone at
        // rest gets an identity rotation.
        posed[b] = Mul(Mul(global[node], inverseBind_[node]), Translation(bone.head[0], bone.head[1], bone.head[2]));
        // A joint scaled to zero cannot be inverted; with the identity in its place its children
        // are computed as if they had no parent.
        if (!InvertAffine(posed[b], inversePosed[b])) inversePosed[b] = Mat4{};
        // The motion relative to the parent bone, not to the parent node. The parent's inverse is
        // ready because parents have smaller bone numbers.
        const Mat4 local = bone.parent >= 0 ? Mul(inversePosed[static_cast<size_t>(bone.parent)], posed[b]) : posed[b];
        std::array<double, 3> translation, scale;
        Quat q;
        bool exact;
        Decompose(local, translation, q, scale, exact);
        // A uniform scale passes Decompose as exact, so it is looked for here. It affects nothing
        // but the note after the loop.
        for (double s : scale)
          if (std::fabs(s - 1) > 1e-3) exact = false;
        scaled = scaled || !exact;
        const Vec3 parentHead = bone.parent >= 0 ? out_.scene.bones[static_cast<size_t>(bone.parent)].head : Vec3{0, 0, 0};
        SceneTrack& track = out.tracks[b];
        if (!track.rotation.empty()) {
          const SceneRotationKey& p = track.rotation.back();
          // q and -q are the same rotation, but a change of sign between neighbouring keys would
          // send a plain interpolation the long way round, so the sign follows the previous key.
          if (p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
        }
        ScenePositionKey pk{f, 0, 0, 0};
        float* offset[3] = {&pk.x, &pk.y, &pk.z};
        // Stores the difference from the rest position. With the head at (0, 3, 0), the parent's
        // at (0, 1, 0) and a local translation of (0, 2.5, 0), the offset is (0, 0.5, 0).
        for (size_t c = 0; c < 3; ++c)
          *offset[c] = static_cast<float>(translation[c] - (static_cast<double>(bone.head[c]) - parentHead[c]));
        track.position.push_back(pk);
        track.rotation.push_back({f, static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
                                  static_cast<float>(q.w)});
      }
    }
    // A track that never moves keeps its first and last key (the last one
    // tells a bake where the animation ends).
    for (SceneTrack& track : out.tracks) {
      // Compared exactly, so the slightest change keeps the full track and no motion is lost.
      const auto samePosition = [&](const ScenePositionKey& k) {
        const ScenePositionKey& a = track.position.front();
        return k.x == a.x && k.y == a.y && k.z == a.z;
      };
      const auto sameRotation = [&](const SceneRotationKey& k) {
        const SceneRotationKey& a = track.rotation.front();
        return k.x == a.x && k.y == a.y && k.z == a.z && k.w == a.w;
      };
      // Position and rotation are thinned separately, so a bone that only turns keeps two position
      // keys. Tracks of one or two keys are left as they are.
      if (track.position.size() > 2 && std::all_of(track.position.begin(), track.position.end(), samePosition)) {
        track.position.erase(track.position.begin() + 1, track.position.end() - 1);
        // Gives back the memory reserved for all the frames.
        track.position.shrink_to_fit();
      }
      if (track.rotation.size() > 2 && std::all_of(track.rotation.begin(), track.rotation.end(), sameRotation)) {
        track.rotation.erase(track.rotation.begin() + 1, track.rotation.end() - 1);
        track.rotation.shrink_to_fit();
      }
    }
    if (scaled)
      out_.notes.push_back(what + ": joints scale or shear; the bones keep only rotation and translation");
    out_.scene.animations.push_back(std::move(out));
  }

  const tinygltf::Model& m_;
  Accessors accessors_;
  std::string baseDir_, output_;
  GltfImport& out_;
  // parent_ is -1 for a root; order_ lists node indices with parents before their children.
  std::vector<int> parent_, order_;
  std::vector<std::array<double, 3>> restT_, restS_;
  std::vector<Quat> restR_;
  // Kept beside the separate parts because a matrix with shear cannot be rebuilt from them.
  std::vector<Mat4> restLocal_;
  std::vector<Mat4> inverseBind_;     // per node (joints only)
  std::vector<Mat4> skinCorrection_;  // per skin
  // The two directions of one mapping: boneOfNode_ is -1 for a node that is not a joint, and
  // boneNode_ gives the node of each bone.
  std::vector<int> boneOfNode_, boneNode_;
  std::vector<double> bindY_;  // per bone: the bind Y axis
  // File names already given to embedded images, so that two materials do not end up in the same
  // file.
  std::set<std::string> imageFiles_;
};

// ---------------------------------------------------------------------------
// tinygltf's file and image callbacks
// ---------------------------------------------------------------------------

struct LoadContext {
  // Prefix by which FileExists recognises paths in the asset's own folder.
  std::string baseDir;
  std::string missing;  // the last file asked for and not found
  // Set before loading starts; KeepImage checks an image's buffer view against it.
  tinygltf::Model* model = nullptr;
  // A refusal by KeepImage in its own words, which Parse prefers to tinygltf's text.
  std::string imageError;
};

bool FileExists(const std::string& path, void* user) {
  auto* context = static_cast<LoadContext*>(user);
  // tinygltf also looks in the current directory; only the asset's own
  // folder counts.
  const bool inFolder = path.compare(0, context->baseDir.size(), context->baseDir) == 0;
  // A directory of the requested name does not count as a file.
  if (inFolder && platform::PathExists(path) && !platform::IsDirectory(path)) return true;
  // Remembered so that Parse can name the file. Misses outside the folder are left out, as they
  // come from tinygltf's extra search and would point to the wrong place.
  if (inFolder) context->missing = path;
  return false;
}

// Returned unchanged, so "~" or variables in a URI are not expanded.
std::string ExpandFilePath(const std::string& path, void*) { return path; }

bool ReadWholeFile(std::vector<unsigned char>* out, std::string* err, const std::string& path, void*) {
  // The unique_ptr closes the file on each way out.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenFile(path, "rb"), &std::fclose);
  if (!file) {
    if (err) *err = "cannot be opened";
    return false;
  }
  out->clear();
  unsigned char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file.get())) > 0) out->insert(out->end(), block, block + n);
  // fread returns 0 both at the end and on an error, and ferror tells the two apart; without it a
  // partly read file would count as complete.
  if (std::ferror(file.get())) {
    if (err) *err = "cannot be read";
    return false;
  }
  return true;
}

// Fills the writing slot among the callbacks; loading an asset does not need it.
bool WriteWholeFile(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err = "writing is not supported";
  return false;
}

// Keeps an image's bytes as stored (nothing is decoded); a buffer view
// outside its buffer is refused before any byte is read.
bool KeepImage(tinygltf::Image* image, const int index, std::string* err, std::string*, int, int,
               const unsigned char* bytes, int size, void* user) {
  auto* context = static_cast<LoadContext*>(user);
  // The offset is compared before it is subtracted, so the last test cannot wrap. Images from a
  // URI have no buffer view and skip this.
  if (image->bufferView >= 0 && context->model) {
    const auto& views = context->model->bufferViews;
    const auto& buffers = context->model->buffers;
    const size_t v = static_cast<size_t>(image->bufferView);
    const bool ok = v < views.size() && views[v].buffer >= 0 && static_cast<size_t>(views[v].buffer) < buffers.size() &&
                    views[v].byteOffset <= buffers[static_cast<size_t>(views[v].buffer)].data.size() &&
                    views[v].byteLength <= buffers[static_cast<size_t>(views[v].buffer)].data.size() - views[v].byteOffset;
    if (!ok) {
      context->imageError = Object("images", static_cast<size_t>(index), image->name) + ": its buffer view lies outside its buffer";
      if (err) *err += context->imageError + "\n";
      return false;
    }
  }
  if (size < 0) return false;
  // tinygltf's own loader would put decoded pixels here. Instead these are the bytes of the image
  // file, which TexturePath can queue for writing as they are.
  image->image.assign(bytes, bytes + size);
  return true;
}

std::string FirstLine(const std::string& text) {
  // Without a line break end is npos and substr takes the whole text.
  const size_t end = text.find('\n');
  std::string line = text.substr(0, end);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// The buffer a missing file belongs to, by the URIs of the asset's JSON.
std::string MissingBuffer(std::string_view json, const std::string& baseDir, const std::string& path) {
  // Cuts off the folder and its separator to get back to the URI: folder "models" and path
  // "models/a.bin" give "a.bin".
  const std::string name = path.size() > baseDir.size() + 1 ? path.substr(baseDir.size() + 1) : path;
  try {
    // The JSON is parsed once more here just for the message, to find which buffer asked for the
    // file.
    const nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end());
    const auto& buffers = doc.at("buffers");
    for (size_t i = 0; i < buffers.size(); ++i) {
      const auto& uri = buffers[i].value("uri", std::string());
      // Compared both as written and with escapes decoded, so "my%20mesh.bin" matches a path with
      // either spelling.
      if (!uri.empty() && (uri == name || DecodeUri(uri) == name))
        return Object("buffers", i, buffers[i].value("name", std::string())) + ": file " + Quoted(path) + " not found";
    }
  } catch (const std::exception&) {
  }
  // Reached when no buffer matches or the JSON cannot be searched; the message then names the file
  // alone.
  return "file " + Quoted(path) + " not found";
}

}  // namespace

namespace {
// 1 glTF, 0 not, -1 undecided (the text ended or broke before a key decided).
int Sniff(std::string_view content) {
  // A binary glTF starts with these four characters, so no JSON has to be read.
  if (content.size() >= 4 && content.compare(0, 4, "glTF") == 0) return 1;
  try {
    JsonCursor c(content);
    const JsonCursor::Value top = c.Next();
    if (top.kind != JsonCursor::Kind::Object) return 0;
    bool first = true;
    std::string_view key;
    // Walks the top-level members until one decides; whichever of the two keys comes first settles
    // it. Other values are skipped without being stored.
    while (c.NextMember(first, key)) {
      if (key == "asset") return 1;
      if (key == "format") return 0;
      c.Skip(c.Next());
    }
    return 0;
  } catch (const JsonFailure&) {
  }
  // Reached when the text ends or breaks before a decision, which is normal for the first block of
  // a larger file.
  return -1;
}
}  // namespace

// Undecided counts as not glTF, since a whole text has no more to offer.
bool GltfFile::IsGltf(std::string_view content) { return Sniff(content) == 1; }

// Returns 1 for glTF, 0 for anything else and -1 when the file cannot be read; error is set in the
// last case.
int GltfFile::IsGltfFile(const std::string& utf8Path, std::string& error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenFile(utf8Path, "rb"), &std::fclose);
  if (!file) {
    error = utf8Path + ": cannot be opened";
    return -1;
  }
  std::string head(65536, '\0');
  // Shrinks the block to the bytes actually read, so Sniff does not see the filler.
  head.resize(std::fread(&head[0], 1, head.size(), file.get()));
  if (std::ferror(file.get())) {
    error = utf8Path + ": cannot be read";
    return -1;
  }
  const int kind = Sniff(head);
  // A block that was not filled is the whole file, so an undecided result means that it is no
  // glTF.
  if (kind >= 0 || head.size() < 65536) return kind == 1 ? 1 : 0;
  // The deciding key lies beyond the beginning (a glTF whose buffers come
  // first, embedded): look at the whole text.
  file.reset();
  std::string content;
  if (!SceneFile::ReadFile(utf8Path, content, error)) return -1;
  return IsGltf(content) ? 1 : 0;
}

// Converts content, the text or bytes of the asset. On success result is replaced as a whole; on
// failure it is left as it was and error says why, beginning with displayPath, whose folder is
// also where the asset's files are looked for.
bool GltfFile::Parse(std::string_view content, const std::string& displayPath, const std::string& outputUtf8,
                     GltfImport& result, std::string& error) {
  const bool binary = content.size() >= 4 && content.compare(0, 4, "glTF") == 0;
  // tinygltf takes the size as unsigned, so anything larger would be cut off in the cast below.
  if (content.size() > std::numeric_limits<uint32_t>::max()) {
    error = displayPath + ": larger than 4 GB, which glTF does not allow";
    return false;
  }
  try {
    LoadContext context;
    context.baseDir = fs::u8path(displayPath).parent_path().u8string();
    // A bare file name has no folder part. With an empty prefix FileExists would take any path to
    // be in the folder.
    if (context.baseDir.empty()) context.baseDir = ".";
    auto model = std::make_unique<tinygltf::Model>();
    context.model = model.get();
    tinygltf::TinyGLTF loader;
    // The callbacks get the address of context, so it must live as long as the loader is in use.
    loader.SetFsCallbacks({&FileExists, &ExpandFilePath, &ReadWholeFile, &WriteWholeFile, &context});
    loader.SetImageLoader(&KeepImage, &context);
    std::string err, warn;
    const unsigned size = static_cast<unsigned>(content.size());
    const bool loaded =
        binary ? loader.LoadBinaryFromMemory(model.get(), &err, &warn,
                                             reinterpret_cast<const unsigned char*>(content.data()), size,
                                             context.baseDir)
               : loader.LoadASCIIFromString(model.get(), &err, &warn, content.data(), size, context.baseDir);
    if (!loaded) {
      // A missing file is reported first, since it says more than tinygltf's general message.
      if (!context.missing.empty()) {
        // The JSON of a binary file is its first chunk.
        std::string_view json = content;
        // A binary file has a 12-byte header, then the first chunk's length at byte 12 and its
        // type at 16, so its JSON starts at 20. substr cuts a length that is too large down to
        // what is there.
        if (binary && content.size() >= 20) {
          uint32_t length;
          std::memcpy(&length, content.data() + 12, 4);
          json = content.substr(20, length);
        }
        error = displayPath + ": " + MissingBuffer(json, context.baseDir, context.missing);
      } else if (!context.imageError.empty()) {
        error = displayPath + ": " + context.imageError;
      } else {
        error = displayPath + ": not a readable glTF 2.0 asset: " + FirstLine(err.empty() ? warn : err);
      }
      return false;
    }
    // Accepts any minor version of 2, such as 2.0 or 2.1.
    if (model->asset.version.compare(0, 2, "2.") != 0)
      Fail("asset.version: " + Quoted(model->asset.version) + " is not glTF 2.x");
    // Converted into a local object first, so that a failure halfway does not leave the caller
    // with half a scene.
    GltfImport import;
    Converter(*model, context.baseDir, outputUtf8, import).Run();
    result = std::move(import);
    return true;
  } catch (const GltfError& e) {
    error = displayPath + ": " + e.message;
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so its handler has to stand before the general one.
    error = displayPath + ": not enough memory to convert the asset";
  } catch (const std::exception& e) {
    // Collects what the libraries throw, such as file system errors for a path that cannot be made
    // absolute.
    error = displayPath + ": not a readable glTF 2.0 asset: " + e.what();
  }
  return false;
}

}  // namespace rigloft::host
