/*
 * Reads a JSON scene description into a HostScene: materials, objects, bones, skins and
 * animations. ParseText runs a SceneReader over one JsonCursor, and each reader method consumes
 * exactly the value in front of the cursor, so the order of calls is the order of the text.
 * Members walks an object's keys and can put off a value until the members it depends on are
 * known. Every check fails by an exception that carries its message, which ParseText turns into an
 * error text and a false result. The caller's scene is replaced only when the whole document was
 * accepted.
 */
#include "input/SceneFile.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "input/InputFile.h"
#include "input/JsonCursor.h"
#include "platform/Platform.h"

namespace rigloft::input {

namespace {

using Kind = JsonCursor::Kind;
using Value = JsonCursor::Value;

// The tail shared by the type errors, so that each names the kind that was found.
std::string Got(const Value& v) { return std::string("got ") + JsonCursor::KindName(v.kind); }

// ---------------------------------------------------------------------------
// Objects of a known set of keys
// ---------------------------------------------------------------------------

// Reads the members of one object of the document in a single pass. A member
// whose reading depends on a member that comes later in the same object (an
// object's faces need its vertex count) asks to be read again at the end: the
// reader then remembers where its value starts, skips it, and seeks back once
// the object is complete.
template <size_t N>
class Members {
 public:
  using Keys = std::array<const char*, N>;

  // object: the value just read, which must be an object.
  Members(JsonCursor& c, const Value& object, const Keys& keys) : c_(c), keys_(keys) {
    // seen_ is a uint32_t with bit k standing for keys_[k], and 1u << k is undefined from k = 32
    // on.
    static_assert(N <= 32, "one bit per key");
    if (object.kind != Kind::Object) c.Fail("expected an object, " + Got(object));
  }

  // read(k, last) reads the value of key k with the cursor before it and the
  // key on the path; it returns false, having read nothing, to be called again
  // after the object (last is then true).
  template <typename Read>
  void ReadAll(Read&& read) {
    // NextMember keeps its place in the object through this flag, so the same variable has to be
    // passed until it returns false.
    bool first = true;
    std::string_view key;
    while (c_.NextMember(first, key)) {
      const int k = Find(key);
      if (k < 0) FailUnknown(key, first);
      // The shift binds tighter than &, so this tests bit k. Reading key 0 takes seen_ from 0 to
      // 1; a second key 0 finds 1 & 1 and fails.
      if (seen_ & 1u << k) c_.FailAt(c_.PathWithKey(key), "duplicate key");
      // Set before read runs, so a reader that asks Has() sees this member as present already.
      seen_ |= 1u << k;
      // Taken behind the key and before the value: ReadLater can seek here and let read start just
      // as it would have now.
      const size_t at = c_.Offset();
      c_.PushKey(keys_[k]);
      const bool done = read(k, false);
      c_.Pop();
      if (!done) {
        // Cannot overrun later_: a key gets here at most once because duplicates fail above, and
        // there are N keys and N slots.
        later_[laterCount_++] = {k, at};
        // The value still has to be consumed, or NextMember would find it where it expects the
        // next key.
        c_.Skip(c_.Next());
      }
    }
  }

  // Fails on the first required key (in key order) that was not there.
  void Require(uint32_t keys) const {
    // keys is a mask of 1u << k bits. Callers run this between ReadAll and ReadLater, since the
    // postponed readers rely on the required members being there.
    for (size_t k = 0; k < N; ++k)
      if ((keys & 1u << k) && !(seen_ & 1u << k)) c_.Fail(std::string("missing required key \"") + keys_[k] + "\"");
  }

  // The members that asked to be read last, in the order they came.
  template <typename Read>
  void ReadLater(Read&& read) {
    // The cursor stands behind the object now. The seeks below move it back into the object, and
    // the last Seek returns it here so that the caller goes on with whatever follows.
    const size_t resume = c_.Offset();
    for (size_t i = 0; i < laterCount_; ++i) {
      c_.Seek(later_[i].offset);
      c_.PushKey(keys_[later_[i].key]);
      // The result is ignored: a member cannot be put off a second time, so read must consume the
      // value now.
      read(later_[i].key, true);
      c_.Pop();
    }
    c_.Seek(resume);
  }

  // Also true for a member that was put off and is not read yet. A member that others wait for
  // must therefore never be put off itself; materials, objects, bones, v, vertices and a skin's
  // object all keep to this.
  bool Has(int k) const { return seen_ & 1u << k; }

 private:
  // Returns the position in keys_, which callers use as their enum value, or -1 for an unknown
  // key. The view is compared by content, not by address.
  int Find(std::string_view key) const {
    for (size_t k = 0; k < N; ++k)
      if (key == keys_[k]) return static_cast<int>(k);
    return -1;
  }

  // A repeated key is the more precise fault, so the rest of the object is
  // checked for one before the unknown key is reported.
  [[noreturn]] void FailUnknown(std::string_view key, bool& first) {
    std::string list;
    for (const char* name : keys_) list += (list.empty() ? "" : ", ") + std::string(name);
    // The path and the key are copied before the cursor moves on, as the unknown key may be
    // reported only after the rest was walked.
    const std::string path = c_.PathWithKey(key);
    std::unordered_set<std::string> unknown{std::string(key)};
    // The value of the unknown key is still unread at this point.
    c_.Skip(c_.Next());
    std::string_view next;
    while (c_.NextMember(first, next)) {
      const int k = Find(next);
      // Known keys are checked against seen_, others against the set. After an unknown "a", the
      // keys "name", "name" report the second "name", and a second "a" reports "a"; without any
      // repeat the first unknown key is reported.
      if (k >= 0 ? (seen_ & 1u << k) != 0 : !unknown.insert(std::string(next)).second)
        c_.FailAt(c_.PathWithKey(next), "duplicate key");
      if (k >= 0) seen_ |= 1u << k;
      c_.Skip(c_.Next());
    }
    c_.FailAt(path, "unknown key (expected one of " + list + ")");
  }

  // key indexes keys_; offset is the place in the text where the value starts.
  struct Later {
    int key;
    size_t offset;
  };
  JsonCursor& c_;
  // Held by reference, so the array must outlive the reader; the callers pass function-local
  // static arrays.
  const Keys& keys_;
  uint32_t seen_ = 0;
  std::array<Later, N> later_{};
  size_t laterCount_ = 0;
};

// Walks a list: read(i) with the cursor before element i and i on the path.
// Returns the number of elements.
template <typename Read>
size_t Elements(JsonCursor& c, Read&& read) {
  // read must consume exactly one value per call. An empty list never calls it and gives 0; the
  // index pushed here is removed again below, so the path is unchanged for the caller.
  bool first = true;
  size_t i = 0;
  c.PushIndex(0);
  while (c.NextElement(first)) {
    c.SetIndex(i);
    read(i);
    ++i;
  }
  c.Pop();
  return i;
}

// Skips the rest of a list whose first `seen` elements were read; returns the
// whole count.
size_t CountRest(JsonCursor& c, bool& first, size_t seen) {
  // first must be the flag the caller already walked the list with. The loop ends once the closing
  // bracket is consumed, so the cursor is behind the list afterwards.
  while (c.NextElement(first)) {
    c.Skip(c.Next());
    ++seen;
  }
  return seen;
}

// ---------------------------------------------------------------------------
// Typed values
// ---------------------------------------------------------------------------

void ExpectList(JsonCursor& c, const Value& v) {
  // Only the opening of the list has been read when this returns; the caller still walks the
  // elements.
  if (v.kind != Kind::Array) c.Fail("expected a list, " + Got(v));
}

float Float(JsonCursor& c, const Value& v) {
  if (v.kind != Kind::Number) c.Fail("expected a number, " + Got(v));
  double value;
  // With bigUnsigned set, v.i holds the bits of an unsigned 64-bit number. Converted as signed,
  // 18446744073709551615 would come out as -1.
  if (v.integer) value = v.bigUnsigned ? static_cast<double>(static_cast<uint64_t>(v.i)) : static_cast<double>(v.i);
  else value = c.Double(v);
  // Checked in double, before the cast, because converting a double beyond the float range is
  // undefined. 1e39 is refused here.
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) c.Fail("number out of the float range");
  return static_cast<float>(value);
}

int64_t Integer(JsonCursor& c, const Value& v) {
  // A huge integer passes this test on purpose: it is an integer, so the next line reports it as
  // out of range and not as the wrong type.
  if (v.kind != Kind::Number || !(v.integer || v.hugeInteger)) c.Fail("expected an integer, " + Got(v));
  if (v.hugeInteger || v.bigUnsigned) c.Fail("integer out of range");
  return v.i;
}

int Int32(JsonCursor& c, const Value& v) {
  const int64_t value = Integer(c, v);
  // Past this test the narrowing cast keeps the value. The callers use it for shader numbers,
  // material indices, animation sets and key frames.
  if (value < INT32_MIN || value > INT32_MAX) c.Fail("integer out of the 32-bit range");
  return static_cast<int>(value);
}

bool Bool(JsonCursor& c, const Value& v) {
  if (v.kind != Kind::True && v.kind != Kind::False) c.Fail("expected true or false, " + Got(v));
  return v.kind == Kind::True;
}

// A text that the host hands out in code page 932 within a buffer of
// capacity + 1 bytes.
std::string Text(JsonCursor& c, const Value& v, size_t capacity) {
  if (v.kind != Kind::String) c.Fail("expected a text, " + Got(v));
  std::string_view utf8 = v.text;
  bool ascii = true;
  for (char ch : utf8) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  // The capacity counts bytes in code page 932, not in UTF-8. Ten kanji take 30 bytes in UTF-8 but
  // 20 in code page 932, so they fit a capacity of 20.
  size_t bytes = utf8.size();
  bool zero = utf8.find('\0') != std::string_view::npos;
  if (!ascii) {  // ASCII is the same in code page 932
    std::string cp932;
    if (!platform::Utf8ToCodePage(platform::kCodePage932, std::string(utf8), cp932))
      c.Fail("text " + JsonCursor::Quote(utf8) + " cannot be written in code page 932");
    bytes = cp932.size();
    zero = cp932.find('\0') != std::string::npos;
  }
  // A zero byte would end the text early for anyone who reads it as a zero-terminated string.
  if (zero) c.Fail("text contains a zero character");
  if (bytes > capacity)
    c.Fail("text is " + std::to_string(bytes) + " bytes in code page 932, at most " + std::to_string(capacity) +
           " fit");
  // The result stays UTF-8; the conversion above serves only to check that the text can be written
  // and fits.
  return std::string(utf8);
}

// A fixed-size list of numbers, e.g. [x, y, z].
template <size_t N>
std::array<float, N> Floats(JsonCursor& c, const char* shape) {
  const Value v = c.Next();
  if (v.kind != Kind::Array) c.Fail(std::string("expected ") + shape + ", " + Got(v));
  std::array<float, N> out{};
  bool first = true;
  size_t n = 0;
  c.PushIndex(0);
  // n < N is tested first, so that out is never written past its end and NextElement is not asked
  // for an element that has no slot.
  while (n < N && c.NextElement(first)) {
    c.SetIndex(n);
    out[n++] = Float(c, c.Next());
  }
  c.Pop();
  // At n == N the loop stopped before the closing bracket was read, so CountRest consumes it along
  // with any surplus. With n < N the list has already ended and must not be walked further. For N
  // = 3, [1,2,3,4] counts to 4 and is refused.
  if (n == N) n = CountRest(c, first, n);
  if (n != N) c.Fail(std::string("expected ") + shape + ", got array of " + std::to_string(n));
  return out;
}

uint32_t Color(JsonCursor& c, const Value& v) {
  if (v.kind == Kind::String) {
    const std::string_view text = v.text;
    // The length is fixed at 7 or 9 here, which keeps digits[k - 1] within its 8 entries and
    // guarantees that text[0] exists.
    bool hex = (text.size() == 7 || text.size() == 9) && text[0] == '#';
    uint32_t digits[8] = {};
    for (size_t k = 1; hex && k < text.size(); ++k) {
      const char ch = text[k];
      if (ch >= '0' && ch <= '9') digits[k - 1] = static_cast<uint32_t>(ch - '0');
      else if (ch >= 'a' && ch <= 'f') digits[k - 1] = static_cast<uint32_t>(ch - 'a' + 10);
      else if (ch >= 'A' && ch <= 'F') digits[k - 1] = static_cast<uint32_t>(ch - 'A' + 10);
      else hex = false;
    }
    if (!hex) c.Fail("expected a colour \"#RRGGBB\" or \"#RRGGBBAA\", got " + JsonCursor::Quote(text));
    // Joins two hex digits, the first being the high one; at counts digits behind the '#'.
    const auto byte = [&](size_t at) { return digits[at] << 4 | digits[at + 1]; };
    const uint32_t alpha = text.size() == 9 ? byte(6) : 0xFF;
    // Red goes into the lowest byte, the same layout as the integer form 0xAABBGGRR. "#FF8000"
    // gives red FF, green 80, blue 00 and the default alpha FF, that is 0xFF0080FF.
    return byte(0) | byte(2) << 8 | byte(4) << 16 | alpha << 24;
  }
  if (v.kind != Kind::Number || !(v.integer || v.hugeInteger))
    c.Fail("expected a colour (integer 0xAABBGGRR or \"#RRGGBB\"), " + Got(v));
  const int64_t value = Integer(c, v);
  // Compared as a signed 64-bit value, so negative numbers are refused instead of wrapping round
  // to a colour.
  if (value < 0 || value > 0xFFFFFFFFll) c.Fail("colour out of range 0 to 0xFFFFFFFF");
  return static_cast<uint32_t>(value);
}

// ---------------------------------------------------------------------------
// The document, one reader per kind of object
// ---------------------------------------------------------------------------

class SceneReader {
 public:
  // Both references are kept, so the cursor and the scene must outlive the reader. The reader
  // appends to the scene and does not clear it.
  SceneReader(JsonCursor& c, HostScene& scene) : c_(c), scene_(scene) {}

  void Read() {
    // The enumerators must stand in the order of the strings in keys, because Find returns a
    // position in that array and the switch takes it as an enumerator. The same holds for each
    // enum and keys pair below.
    enum { kFormat, kVersion, kMaterials, kObjects, kBones, kSkins, kAnimations };
    static const Members<7>::Keys keys = {"format", "version", "materials", "objects", "bones", "skins", "animations"};
    Members<7> root(c_, c_.Next(), keys);
    // Skins name objects and bones, animations bones: a list that comes
    // before what it names is read after the rest.
    const auto read = [&](int k, bool last) {
      switch (k) {
        case kFormat: {
          const Value v = c_.Next();
          if (v.kind != Kind::String || v.text != "rigloft-scene")
            c_.Fail("expected \"rigloft-scene\", got " + c_.Describe(v));
          return true;
        }
        case kVersion: {
          const Value v = c_.Next();
          if (!v.integer || v.bigUnsigned || v.i != 1) c_.Fail("expected 1, got " + c_.Describe(v));
          return true;
        }
        case kMaterials: ReadMaterials(); return true;
        // Has tells whether the materials list came earlier in the text, as a later one has not
        // been seen yet.
        case kObjects: ReadObjects(root.Has(kMaterials)); return true;
        case kBones: ReadBones(); return true;
        case kSkins:
          // With the order skins, objects, bones the skins are put off. If the document has no
          // bones at all, last is true in the second round and the skins are read against an empty
          // bone list, where any bone reference fails.
          if (!last && (!root.Has(kObjects) || !root.Has(kBones))) return false;
          ReadSkins();
          return true;
        case kAnimations:
          if (!last && !root.Has(kBones)) return false;
          ReadAnimations();
          return true;
      }
      return true;
    };
    root.ReadAll(read);
    // Called while the cursor stands right behind the root object; ReadLater would move it back
    // into the text.
    c_.Finish();
    root.Require(1u << kFormat | 1u << kVersion);
    // By now each materials list and each object has been read, as neither is ever put off.
    if (facesUnchecked_) CheckFaceMaterials();
    root.ReadLater(read);
  }

 private:
  void ReadMaterials() {
    ExpectList(c_, c_.Next());
    Elements(c_, [&](size_t) { ReadMaterial(); });
  }

  void ReadMaterial() {
    enum { kName, kColor, kDiffuse, kAmbient, kEmission, kSpecular, kPower, kAlpha, kShader, kVertexColor, kTexture };
    static const Members<11>::Keys keys = {"name",  "color", "diffuse", "ambient",     "emission", "specular",
                                           "power", "alpha", "shader",  "vertexColor", "texture"};
    Members<11> object(c_, c_.Next(), keys);
    // Members left out of the document keep the defaults of SceneMaterial. No member depends on
    // another here, so the reader always returns true and nothing is put off.
    SceneMaterial m;
    object.ReadAll([&](int k, bool) {
      switch (k) {
        case kName: m.name = Text(c_, c_.Next(), SceneFile::kNameCapacity); break;
        case kColor: m.color = Floats<3>(c_, "[r, g, b]"); break;
        case kDiffuse: m.diffuse = Float(c_, c_.Next()); break;
        case kAmbient: m.ambient = Float(c_, c_.Next()); break;
        case kEmission: m.emission = Float(c_, c_.Next()); break;
        case kSpecular: m.specular = Float(c_, c_.Next()); break;
        case kPower: m.power = Float(c_, c_.Next()); break;
        case kAlpha: m.alpha = Float(c_, c_.Next()); break;
        case kShader: m.shader = Int32(c_, c_.Next()); break;
        case kVertexColor: m.vertexColor = Bool(c_, c_.Next()); break;
        case kTexture: m.texture = Text(c_, c_.Next(), SceneFile::kTexturePathCapacity); break;
      }
      return true;
    });
    object.Require(1u << kName);
    scene_.materials.push_back(std::move(m));
  }

  // Face materials are checked against the materials list when it was read
  // first, else once the whole document is (CheckFaceMaterials).
  void ReadObjects(bool materialsKnown) {
    ExpectList(c_, c_.Next());
    // ReadFace consults this for each material index, so it has to be set before the first object
    // is read.
    materialsKnown_ = materialsKnown;
    facesUnchecked_ = facesUnchecked_ || !materialsKnown;
    Elements(c_, [&](size_t) { ReadObject(); });
  }

  void ReadObject() {
    enum { kName, kVisible, kShading, kSmoothAngle, kVertices, kFaces };
    static const Members<6>::Keys keys = {"name", "visible", "shading", "smoothAngle", "vertices", "faces"};
    Members<6> object(c_, c_.Next(), keys);
    SceneObject o;
    // Only the faces can be put off, until the vertices are there; the other members are read in
    // the order they come.
    const auto read = [&](int k, bool) {
      switch (k) {
        case kName: o.name = Text(c_, c_.Next(), SceneFile::kNameCapacity); break;
        case kVisible: o.visible = Bool(c_, c_.Next()); break;
        case kShading: {
          const Value v = c_.Next();
          if (v.kind == Kind::String && v.text == "flat") o.shading = Shading::kFlat;
          else if (v.kind == Kind::String && v.text == "smooth") o.shading = Shading::kSmooth;
          else c_.Fail("expected \"flat\" or \"smooth\", got " + c_.Describe(v));
          break;
        }
        case kSmoothAngle: {
          const Value v = c_.Next();
          const float angle = Float(c_, v);
          // Both ends are allowed: 0 and 180 pass, 180.5 is refused.
          if (!(angle >= 0 && angle <= 180)) c_.Fail("expected an angle from 0 to 180 degrees, got " + c_.Describe(v));
          o.smoothAngle = angle;
          break;
        }
        case kVertices: {
          ExpectList(c_, c_.Next());
          const size_t count = Elements(c_, [&](size_t) { o.vertices.push_back(Floats<3>(c_, "[x, y, z]")); });
          // Corners store their vertex index as an int, so every index has to fit one.
          if (count > INT32_MAX) c_.Fail("too many vertices");
          break;
        }
        case kFaces: {
          if (!object.Has(kVertices)) return false;  // indices are checked against the vertices
          ExpectList(c_, c_.Next());
          // A closed triangle mesh has about twice as many faces as vertices;
          // what is left of the text bounds the guess (a face takes >= 14 bytes,
          // a corner >= 2).
          const size_t faces = std::min(2 * o.vertices.size(), c_.Remaining() / 14);
          const size_t corners = std::min(3 * faces, c_.Remaining() / 2);
          o.faceStart.reserve(faces + 1);
          o.faceMaterial.reserve(faces);
          o.cornerVertex.reserve(corners);
          o.cornerUv.reserve(corners);
          o.cornerColor.reserve(corners);
          Elements(c_, [&](size_t) { ReadFace(o); });
          break;
        }
      }
      return true;
    };
    object.ReadAll(read);
    // Must come before ReadLater. Without vertices the reader would decline the faces again, and
    // they would be dropped without an error.
    object.Require(1u << kName | 1u << kVertices);
    object.ReadLater(read);
    // Done before the push_back, while size() is still the index this object will get and o.name
    // has not been moved away.
    objectByName_.emplace(o.name, static_cast<int>(scene_.objects.size()));  // keeps the first of a name
    scene_.objects.push_back(std::move(o));
  }

  // Appends one face to the object's flat arrays.
  void ReadFace(SceneObject& o) {
    enum { kV, kUv, kMaterial, kColors };
    static const Members<4>::Keys keys = {"v", "uv", "material", "colors"};
    Members<4> object(c_, c_.Next(), keys);
    // When a face starts, cornerVertex, cornerUv and cornerColor all have this same length, and
    // the face leaves them equal again. Any new per-corner array must keep to this.
    const size_t begin = o.cornerVertex.size();
    size_t corners = 0;
    int material = -1;
    const auto read = [&](int k, bool) {
      // uv and colors wait for v because only v tells how many corners there are. The material
      // does not depend on the corners and is read at once.
      if (k != kV && k != kMaterial && !object.Has(kV)) return false;  // counts are per corner
      switch (k) {
        case kV: {
          ExpectList(c_, c_.Next());
          const size_t count = Elements(c_, [&](size_t) {
            const int64_t index = Integer(c_, c_.Next());
            // The index is compared as a 64-bit value before the cast to int, so a huge number
            // cannot wrap into the valid range.
            if (index < 0 || index >= static_cast<int64_t>(o.vertices.size()))
              c_.Fail("vertex " + std::to_string(index) + " does not exist (" + std::to_string(o.vertices.size()) +
                      " vertices)");
            o.cornerVertex.push_back(static_cast<int>(index));
          });
          if (count < 3) c_.Fail("a face needs at least 3 corners, got " + std::to_string(count));
          if (o.cornerVertex.size() > INT32_MAX) c_.Fail("too many face corners in one object");
          // Set only once the whole list passed; the uv and colors readers measure themselves
          // against it.
          corners = count;
          break;
        }
        case kUv: {
          // The list's value is kept instead of going through ExpectList, so that one message can
          // cover both a wrong type and a wrong count.
          const Value list = c_.Next();
          size_t count = 0;
          if (list.kind == Kind::Array)
            count = Elements(c_, [&](size_t) {
              const std::array<float, 2> uv = Floats<2>(c_, "[u, v]");
              // Surplus entries are still parsed and counted but not stored. For a triangle at
              // begin = 6 the array stops at 9 entries, however long the list is.
              if (o.cornerUv.size() < begin + corners) o.cornerUv.push_back(uv);  // more is refused below
            });
          if (list.kind != Kind::Array || count != corners)
            c_.Fail("expected one [u, v] per corner (" + std::to_string(corners) + "), " + Got(list) +
                    (list.kind == Kind::Array ? " of " + std::to_string(count) : ""));
          break;
        }
        case kMaterial: {
          const int index = Int32(c_, c_.Next());
          // -1 means no material. If the materials are not known yet, only the lower bound is
          // tested here and CheckFaceMaterials tests the upper one.
          if (index < -1 || (materialsKnown_ && index >= static_cast<int>(scene_.materials.size())))
            FailMaterial(index);
          material = index;
          break;
        }
        case kColors: {
          const Value list = c_.Next();
          size_t count = 0;
          if (list.kind == Kind::Array)
            count = Elements(c_, [&](size_t) {
              const uint32_t color = Color(c_, c_.Next());
              if (o.cornerColor.size() < begin + corners) o.cornerColor.push_back(color);  // more is refused below
            });
          if (list.kind != Kind::Array || count != corners)
            c_.Fail("expected one colour per corner (" + std::to_string(corners) + "), " + Got(list) +
                    (list.kind == Kind::Array ? " of " + std::to_string(count) : ""));
          break;
        }
      }
      return true;
    };
    object.ReadAll(read);
    object.Require(1u << kV);
    object.ReadLater(read);
    // A face without uv or colors still gets one entry per corner, (0, 0) and opaque white, so
    // that the corner arrays stay in step.
    if (!object.Has(kUv)) o.cornerUv.resize(begin + corners, {0, 0});
    if (!object.Has(kColors)) o.cornerColor.resize(begin + corners, 0xFFFFFFFFu);
    // Appended here and not in the switch, since the member may be missing; -1 is stored then.
    o.faceMaterial.push_back(material);
    // Stores where this face's corners end, which is where the next face starts. A triangle
    // followed by a quad appends 3 and then 7.
    o.faceStart.push_back(static_cast<uint32_t>(begin + corners));
  }

  // For use while the cursor is at the index, since Fail reports the current place.
  // CheckFaceMaterials runs after the document was read and has to spell out the path itself.
  [[noreturn]] void FailMaterial(int index) const {
    c_.Fail("material " + std::to_string(index) + " does not exist (" + std::to_string(scene_.materials.size()) +
            " materials; -1 for none)");
  }

  // Objects read before the materials list (or without one).
  void CheckFaceMaterials() const {
    // Only the upper bound is left to test: ReadFace refused everything below -1, and -1 is never
    // >= count. Without a materials list count is 0, so any index from 0 up fails.
    const int count = static_cast<int>(scene_.materials.size());
    for (size_t i = 0; i < scene_.objects.size(); ++i) {
      const std::vector<int>& materials = scene_.objects[i].faceMaterial;
      for (size_t f = 0; f < materials.size(); ++f)
        if (materials[f] >= count)
          c_.FailAt("$.objects[" + std::to_string(i) + "].faces[" + std::to_string(f) + "].material",
                    "material " + std::to_string(materials[f]) + " does not exist (" + std::to_string(count) +
                        " materials; -1 for none)");
    }
  }

  void ReadBones() {
    ExpectList(c_, c_.Next());
    // A parent is checked once every bone is known: it may name a later bone,
    // which is refused as such, not as an unknown name.
    struct Parent {
      size_t bone;
      int64_t index;     // when given by index
      std::string name;  // when given by name
      bool byName;
    };
    // Holds only the bones that name a parent, in list order. The name is copied because it is
    // looked up after the cursor has moved on.
    std::vector<Parent> pending;
    Elements(c_, [&](size_t i) {
      enum { kName, kParent, kHead, kTail };
      static const Members<4>::Keys keys = {"name", "parent", "head", "tail"};
      Members<4> object(c_, c_.Next(), keys);
      SceneBone b;
      object.ReadAll([&](int k, bool) {
        switch (k) {
          case kName: b.name = Text(c_, c_.Next(), SceneFile::kNameCapacity); break;
          case kParent: {
            const Value v = c_.Next();
            if (v.kind == Kind::String) pending.push_back({i, 0, std::string(v.text), true});
            else if (v.kind == Kind::Number && (v.integer || v.hugeInteger))
              pending.push_back({i, Integer(c_, v), {}, false});
            else if (v.kind != Kind::Null) c_.Fail("expected a bone index or name, " + Got(v));
            break;
          }
          case kHead: b.head = Floats<3>(c_, "[x, y, z]"); break;
          case kTail: b.tail = Floats<3>(c_, "[x, y, z]"); break;
        }
        return true;
      });
      object.Require(1u << kName | 1u << kHead | 1u << kTail);
      // Must precede the move of b, which takes its name away. i is also the bone's place in
      // scene_.bones, as each element appends exactly one bone.
      boneByName_.emplace(b.name, static_cast<int>(i));  // keeps the first bone of a name
      scene_.bones.push_back(std::move(b));
    });
    for (const Parent& p : pending) {
      // The cursor is behind the list now and its path names only the list, so the rest is added
      // by hand: $.bones becomes $.bones[2].parent for bone 2.
      const std::string path = c_.Path() + "[" + std::to_string(p.bone) + "].parent";
      int index;
      if (p.byName) {
        const auto it = boneByName_.find(p.name);
        if (it == boneByName_.end()) c_.FailAt(path, "no bone is named " + JsonCursor::Quote(p.name));
        index = it->second;
      } else {
        if (p.index < 0 || p.index >= static_cast<int64_t>(scene_.bones.size()))
          c_.FailAt(path, "bone " + std::to_string(p.index) + " does not exist (" +
                              std::to_string(scene_.bones.size()) + " bones)");
        index = static_cast<int>(p.index);
      }
      // Refuses a bone as its own parent as well as a later one: bone 2 may have parent 0 or 1,
      // but not 2 or 3. Parents thus always precede their children and the hierarchy cannot
      // contain a cycle.
      if (static_cast<size_t>(index) >= p.bone)
        c_.FailAt(path, "bone " + std::to_string(index) + " is not earlier in the list (a parent must come first)");
      scene_.bones[p.bone].parent = index;
    }
  }

  // A bone given by index or name.
  int BoneReference(const Value& v) {
    // Needs the complete bone list, which Read ensures by putting off skins that come before the
    // bones. Where several bones share a name, the name stands for the first of them.
    if (v.kind == Kind::String) {
      const auto it = boneByName_.find(std::string(v.text));
      if (it == boneByName_.end()) c_.Fail("no bone is named " + JsonCursor::Quote(v.text));
      return it->second;
    }
    if (v.kind == Kind::Number && (v.integer || v.hugeInteger)) {
      const int64_t value = Integer(c_, v);
      if (value < 0 || value >= static_cast<int64_t>(scene_.bones.size()))
        c_.Fail("bone " + std::to_string(value) + " does not exist (" + std::to_string(scene_.bones.size()) +
                " bones)");
      return static_cast<int>(value);
    }
    c_.Fail("expected a bone index or name, " + Got(v));
  }

  void ReadSkins() {
    ExpectList(c_, c_.Next());
    Elements(c_, [&](size_t) { ReadSkin(); });
  }

  void ReadSkin() {
    enum { kName, kObject, kVertices, kWeights };
    static const Members<4>::Keys keys = {"name", "object", "vertices", "weights"};
    Members<4> object(c_, c_.Next(), keys);
    SceneSkin s;
    // Stays 0 until the object member is read; vertices and weights are put off until then, so
    // they never compare against the unset value.
    size_t count = 0;  // vertices of the object
    const auto checkCount = [&](size_t entries) {
      if (entries != count)
        c_.Fail("expected one entry per vertex of the object (" + std::to_string(count) + "), got " +
                std::to_string(entries));
    };
    const auto read = [&](int k, bool) {
      if ((k == kVertices || k == kWeights) && !object.Has(kObject)) return false;  // counts are per vertex
      switch (k) {
        case kName: s.name = Text(c_, c_.Next(), SceneFile::kNameCapacity); break;
        case kObject: {
          const Value v = c_.Next();
          if (v.kind == Kind::String) {
            const auto it = objectByName_.find(std::string(v.text));
            if (it == objectByName_.end()) c_.Fail("no object is named " + JsonCursor::Quote(v.text));
            s.object = it->second;
          } else if (v.kind == Kind::Number && (v.integer || v.hugeInteger)) {
            const int64_t index = Integer(c_, v);
            if (index < 0 || index >= static_cast<int64_t>(scene_.objects.size()))
              c_.Fail("object " + std::to_string(index) + " does not exist (" + std::to_string(scene_.objects.size()) +
                      " objects)");
            s.object = static_cast<int>(index);
          } else {
            c_.Fail("expected an object index or name, " + Got(v));
          }
          // s.object was checked in both branches above, so the lookup stays within the list.
          // Naming the object by text or by index leads to the same index here.
          count = scene_.objects[static_cast<size_t>(s.object)].vertices.size();
          break;
        }
        case kVertices: {
          ExpectList(c_, c_.Next());
          s.vertices.reserve(count);
          // The argument walks the whole list before checkCount compares, so the message can give
          // the full number of entries.
          checkCount(Elements(c_, [&](size_t) { s.vertices.push_back(Floats<3>(c_, "[x, y, z]")); }));
          break;
        }
        case kWeights: {
          ExpectList(c_, c_.Next());
          s.weights.reserve(count);
          checkCount(Elements(c_, [&](size_t) {
            ExpectList(c_, c_.Next());
            std::array<SceneInfluence, 4> influences;
            bool first = true;
            size_t n = 0;
            c_.PushIndex(0);
            // Reads at most the four pairs that influences has room for. An empty list is accepted
            // and gives the vertex no influences.
            while (n < 4 && c_.NextElement(first)) {
              c_.SetIndex(n);
              influences[n++] = ReadInfluence();
            }
            c_.Pop();
            // Copies just the n pairs that were read, so a vertex with two bones gets two entries
            // and no padding.
            s.weights.emplace_back(influences.begin(), influences.begin() + static_cast<ptrdiff_t>(n));
            // The loop stopped at four without reading the closing bracket; this consumes it and
            // counts any surplus for the check below.
            if (n == 4) n = CountRest(c_, first, n);
            if (n > 4) c_.Fail("at most 4 [bone, weight] pairs, got " + std::to_string(n));
          }));
          break;
        }
      }
      return true;
    };
    object.ReadAll(read);
    // Must come before ReadLater: without an object, vertices and weights would be declined again
    // and ignored.
    object.Require(1u << kName | 1u << kObject);
    object.ReadLater(read);
    scene_.skins.push_back(std::move(s));
  }

  SceneInfluence ReadInfluence() {
    const Value pair = c_.Next();
    if (pair.kind != Kind::Array) c_.Fail("expected [bone, weight], " + Got(pair));
    SceneInfluence influence;
    // Elements beyond the second are skipped but counted, so [0, 0.5, 1] fails with a count of 3
    // and [0] with a count of 1.
    const size_t n = Elements(c_, [&](size_t e) {
      if (e == 0) influence.bone = BoneReference(c_.Next());
      else if (e == 1) influence.weight = Float(c_, c_.Next());
      else c_.Skip(c_.Next());
    });
    if (n != 2) c_.Fail("expected [bone, weight], got array of " + std::to_string(n));
    return influence;
  }

  void ReadAnimations() {
    ExpectList(c_, c_.Next());
    Elements(c_, [&](size_t i) {
      enum { kName, kSet, kTracks };
      static const Members<3>::Keys keys = {"name", "set", "tracks"};
      Members<3> object(c_, c_.Next(), keys);
      SceneAnimation a;
      // The default is the animation's place in the list, so the third one without a "set" gets 2.
      // It is assigned before the members are read, or it would overwrite a given set.
      a.set = static_cast<int>(i);
      object.ReadAll([&](int k, bool) {
        switch (k) {
          case kName: a.name = Text(c_, c_.Next(), SceneFile::kNameCapacity); break;
          case kSet: a.set = Int32(c_, c_.Next()); break;
          case kTracks: {
            ExpectList(c_, c_.Next());
            // This relies on the bones having been read, which Read sees to by putting off
            // animations that come earlier.
            const size_t bones = scene_.bones.size();
            bool first = true;
            size_t n = 0;
            c_.PushIndex(0);
            // Tracks match bones by position. Fewer tracks than bones are accepted, more are
            // refused below. With no bones the body never runs, first is still true, and CountRest
            // walks the list from its start.
            while (n < bones && c_.NextElement(first)) {
              c_.SetIndex(n++);
              a.tracks.push_back(ReadTrack());
            }
            c_.Pop();
            if (n == bones) n = CountRest(c_, first, n);
            if (n > bones)
              c_.Fail(std::to_string(n) + " tracks but only " + std::to_string(bones) +
                      " bones (track k belongs to bone k)");
            break;
          }
        }
        return true;
      });
      object.Require(1u << kName);
      scene_.animations.push_back(std::move(a));
    });
  }

  SceneTrack ReadTrack() {
    enum { kPosition, kRotation };
    static const Members<2>::Keys keys = {"position", "rotation"};
    Members<2> object(c_, c_.Next(), keys);
    SceneTrack t;
    object.ReadAll([&](int k, bool) {
      // Both members are lists, so one check serves both; the branch below then only has to tell
      // position from rotation.
      ExpectList(c_, c_.Next());
      if (k == kPosition) {
        Elements(c_, [&](size_t) {
          ScenePositionKey p;
          // Pointers to the fields let ReadKey fill position and rotation keys alike; their order
          // must be the order of the numbers in the document.
          float* values[] = {&p.x, &p.y, &p.z};
          ReadKey(p.frame, values, "expected [frame, x, y, z], ",
                  t.position.empty() ? nullptr : &t.position.back().frame);
          t.position.push_back(p);
        });
      } else {
        Elements(c_, [&](size_t) {
          SceneRotationKey r;
          float* values[] = {&r.x, &r.y, &r.z, &r.w};
          ReadKey(r.frame, values, "expected [frame, x, y, z, w], ",
                  t.rotation.empty() ? nullptr : &t.rotation.back().frame);
          const double length =
              std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z + double(r.w) * r.w);
          // The key is stored as given, not normalised. A length of 1.0005 passes, 1.002 is
          // refused, and so is a quaternion of all zeros.
          if (std::fabs(length - 1.0) > 1e-3)
            c_.Fail("expected a unit quaternion, its length is " + std::to_string(length));
          t.rotation.push_back(r);
        });
      }
      return true;
    });
    return t;
  }

  // [frame, value...]: frames strictly increasing after previous.
  template <size_t N>
  void ReadKey(int& frame, float* (&values)[N], const char* expectation, const int* previous) {
    // N comes from the array passed in: three values for a position key make a list of four with
    // the frame, four values for a rotation make five.
    const Value key = c_.Next();
    if (key.kind != Kind::Array) c_.Fail(expectation + Got(key));
    const size_t n = Elements(c_, [&](size_t e) {
      if (e == 0) {
        frame = Int32(c_, c_.Next());
        // An equal frame is refused too, so no two keys of a list share a frame. The first key may
        // have any 32-bit frame, negative ones included.
        if (previous && frame <= *previous)
          c_.Fail("frame " + std::to_string(frame) + " does not follow frame " + std::to_string(*previous) +
                  " (keys must be in increasing frame order)");
      } else if (e <= N) {
        *values[e - 1] = Float(c_, c_.Next());
      } else {
        // Surplus elements are consumed without a write to values, whose last index is N - 1; the
        // count below then refuses the key.
        c_.Skip(c_.Next());
      }
    });
    if (n != N + 1) c_.Fail(expectation + std::string("got array"));
  }

  JsonCursor& c_;
  HostScene& scene_;
  bool materialsKnown_ = false;  // the materials list came before the objects
  bool facesUnchecked_ = false;  // objects came first: face materials are checked at the end
  // Both maps lead from a name to the index of the first entry that bears it. They fill up while
  // bones and objects are read, and the readers of skins and parents look names up in them.
  std::unordered_map<std::string, int> boneByName_;
  std::unordered_map<std::string, int> objectByName_;
};

}  // namespace

bool SceneFile::Parse(const std::string& text, const std::string& displayName, HostScene& scene, std::string& error) {
  // Passes no failure pointer, so the caller learns only the message and not whether the input or
  // the system was at fault.
  return ParseText(text, displayName, scene, error);
}

bool SceneFile::ParseText(std::string_view text, const std::string& displayName, HostScene& scene, std::string& error,
                          InputFailure* failure) {
  // Set in advance for the JsonFailure case, which leaves it alone; the system errors below
  // overwrite it. It also stays set on success, so it means something only when the result is
  // false.
  if (failure) *failure = InputFailure::kBadInput;
  // Everything is read into a local scene, so a failure halfway through leaves the caller's scene
  // untouched.
  HostScene result;
  try {
    JsonCursor cursor(text);
    SceneReader(cursor, result).Read();
  } catch (const JsonFailure& e) {
    error = displayName + ": " + e.message;
    return false;
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the document, hence kSystem and not bad input.
    error = displayName + ": out of memory reading the scene";
    if (failure) *failure = InputFailure::kSystem;
    return false;
  } catch (const platform::ConverterUnavailable& e) {
    error = displayName + ": " + e.what();
    // A missing converter is likewise a fault of the system: the same text may be accepted where
    // code page 932 is available.
    if (failure) *failure = InputFailure::kSystem;
    return false;
  }
  scene = std::move(result);
  return true;
}

bool SceneFile::Load(const std::string& utf8Path, HostScene& scene, std::string& error) {
  // A second local scene, because ParseWhole can report a failure of its own; the caller's scene
  // changes only after it returned true.
  HostScene result;
  if (!InputFile::ParseWhole(utf8Path, error, [&](std::string_view bytes, std::string& problem) {
        return ParseText(bytes, utf8Path, result, problem);
      }))
    return false;
  scene = std::move(result);
  return true;
}

}  // namespace rigloft::input
