/*
 * Reads the JSON text of a scene into a HostScene, checking values as it goes and stopping at the
 * first problem. Load reads the file and hands its text to Parse, which builds the document tree,
 * scans the text a second time for duplicate keys and then lets SceneReader fill a fresh scene
 * section by section. The helpers report a problem by throwing SceneError, which Parse turns into
 * one line with the input's name, the JSON path and the message. The caller's scene is replaced
 * only when everything succeeded.
 */
#include "host/SceneFile.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "platform/Platform.h"

namespace rigloft::host {

namespace {

using Json = nlohmann::json;

// The first problem found: where (JSON path) and what was expected.
struct SceneError {
  std::string path;
  std::string message;
};

// Being noreturn, this lets the code after a failed check assume that the check held.
[[noreturn]] void Fail(const std::string& path, const std::string& message) { throw SceneError{path, message}; }

// Appends a key to a path. A key of letters, digits and underscores that does not start with a
// digit gives $.bones; any other, the empty key included, is quoted as in $["my key"], so a dot or
// bracket inside a key cannot be taken for part of the path.
std::string Member(const std::string& path, const std::string& key) {
  bool plain = !key.empty() && !(key[0] >= '0' && key[0] <= '9');
  // The cast matters: bytes of a UTF-8 sequence can be negative as char, and isalnum is undefined
  // for such values.
  for (char c : key) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  return plain ? path + "." + key : path + "[" + Json(key).dump() + "]";
}

std::string Element(const std::string& path, size_t index) { return path + "[" + std::to_string(index) + "]"; }

std::string Got(const Json& j) { return std::string("got ") + j.type_name(); }

// ---------------------------------------------------------------------------
// Duplicate keys: nlohmann keeps one of them silently. A SAX pass over the
// (already valid) text tracks the keys of every open object and the path to
// it. (The DOM parser's callback would do it too, but it rescans the parent
// container at the end of every object: quadratic in long lists.)
// ---------------------------------------------------------------------------

class DuplicateKeyCheck : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override { return Open(false); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(true); }
  bool end_array() override { return Close(); }
  // A key arrives only inside an open object, so frames_ is not empty here. The name is remembered
  // in top.key as well, because PathOfTop needs it for containers opened under this key.
  bool key(string_t& key) override {
    Frame& top = frames_.back();
    if (top.many) {
      if (!top.many->insert(key).second) Fail(Member(PathOfTop(), key), "duplicate key");
    } else {
      for (const std::string& k : top.keys)
        if (k == key) Fail(Member(PathOfTop(), key), "duplicate key");
      top.keys.push_back(key);
      // Objects with many keys switch to hashing so the check stays linear.
      if (top.keys.size() > 16) top.many = std::make_unique<std::unordered_set<std::string>>(top.keys.begin(), top.keys.end());
    }
    top.key = key;
    return true;
  }
  // Parse runs this check only after the tree was built from the same text, so a syntax error has
  // already been reported by then.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // One open object or array. Arrays use index; objects use key and the record of the names they
  // have had so far, which is in keys at first and in many once that exists.
  struct Frame {
    bool array = false;
    size_t index = 0;  // elements seen so far (arrays)
    std::string key;   // current key (objects)
    std::vector<std::string> keys;
    std::unique_ptr<std::unordered_set<std::string>> many;
  };
  // Counts a value if it stands directly in an array. Inside an object or at the root there is
  // nothing to count.
  bool Value() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    return true;
  }
  bool Open(bool array) {
    // The new container is itself an element of its parent, so it must be counted before its own
    // frame goes on the stack.
    Value();
    frames_.emplace_back();
    frames_.back().array = array;
    return true;
  }
  bool Close() {
    frames_.pop_back();
    return true;
  }
  // Path of the innermost open container.
  std::string PathOfTop() const {
    std::string path = "$";
    // The last frame is left out because its own key or index belongs to what is inside it. Open
    // has already counted the container, hence index - 1: for a repeated "name" in the first bone,
    // the frames are the root with key "bones", the array with index 1 and the object, which gives
    // $.bones[0], and the caller adds .name.
    for (size_t i = 0; i + 1 < frames_.size(); ++i)
      path = frames_[i].array ? Element(path, frames_[i].index - 1) : Member(path, frames_[i].key);
    return path;
  }
  std::vector<Frame> frames_;
};

// ---------------------------------------------------------------------------
// Typed readers
// ---------------------------------------------------------------------------

void CheckKeys(const Json& object, const std::string& path, std::initializer_list<const char*> allowed) {
  if (!object.is_object()) Fail(path, "expected an object, " + Got(object));
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool known = false;
    for (const char* name : allowed) known = known || it.key() == name;
    if (!known) {
      std::string list;
      for (const char* name : allowed) list += (list.empty() ? "" : ", ") + std::string(name);
      Fail(Member(path, it.key()), "unknown key (expected one of " + list + ")");
    }
  }
}

const Json& Required(const Json& object, const char* key, const std::string& path) {
  const auto it = object.find(key);
  if (it == object.end()) Fail(path, std::string("missing required key \"") + key + "\"");
  return *it;
}

// Null means that the key is absent. A key with the JSON value null is still returned, and the
// typed readers then refuse it unless the caller tests for it, as ReadBones does for parent.
const Json* Optional(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

float Float(const Json& j, const std::string& path) {
  if (!j.is_number()) Fail(path, "expected a number, " + Got(j));
  const double value = j.get<double>();
  // The test is made on the double, before narrowing: 1e39 is a fine double but exceeds FLT_MAX,
  // and converting it would not give a usable float.
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) Fail(path, "number out of the float range");
  return static_cast<float>(value);
}

int64_t Integer(const Json& j, const std::string& path) {
  // A number written with a fraction or exponent is held as floating point and refused here, so
  // 2.0 is not accepted for 2.
  if (!j.is_number_integer()) Fail(path, "expected an integer, " + Got(j));
  // The parser stores non-negative integers as unsigned, so values above INT64_MAX can arrive.
  // They are refused before the cast, which would otherwise turn them negative.
  if (j.is_number_unsigned()) {
    const uint64_t value = j.get<uint64_t>();
    if (value > static_cast<uint64_t>(INT64_MAX)) Fail(path, "integer out of range");
    return static_cast<int64_t>(value);
  }
  return j.get<int64_t>();
}

int Int32(const Json& j, const std::string& path) {
  const int64_t value = Integer(j, path);
  if (value < INT32_MIN || value > INT32_MAX) Fail(path, "integer out of the 32-bit range");
  return static_cast<int>(value);
}

bool Bool(const Json& j, const std::string& path) {
  if (!j.is_boolean()) Fail(path, "expected true or false, " + Got(j));
  return j.get<bool>();
}

const Json& Array(const Json& j, const std::string& path) {
  if (!j.is_array()) Fail(path, "expected a list, " + Got(j));
  return j;
}

// A text that the host hands out in code page 932 within a buffer of
// capacity + 1 bytes.
std::string Text(const Json& j, const std::string& path, size_t capacity) {
  // The conversion serves only as a check, and the text is returned in UTF-8. The limit counts
  // converted bytes, not characters: ten kanji of two bytes each need a capacity of 20. An empty
  // text skips the conversion and passes.
  if (!j.is_string()) Fail(path, "expected a text, " + Got(j));
  const std::string utf8 = j.get<std::string>();
  std::string cp932;
  if (!utf8.empty() && !platform::Utf8ToCodePage(platform::kCodePage932, utf8, cp932))
    Fail(path, "text " + Json(utf8).dump() + " cannot be written in code page 932");
  if (cp932.find('\0') != std::string::npos) Fail(path, "text contains a zero character");
  if (cp932.size() > capacity)
    Fail(path, "text is " + std::to_string(cp932.size()) + " bytes in code page 932, at most " +
                   std::to_string(capacity) + " fit");
  return utf8;
}

// Takes exactly N numbers: a shorter or longer list is an error, not padded or cut. The shape text
// is used only in the message.
template <size_t N>
std::array<float, N> Floats(const Json& j, const std::string& path, const char* shape) {
  if (!j.is_array() || j.size() != N) Fail(path, std::string("expected ") + shape + ", " + Got(j) +
                                                     (j.is_array() ? " of " + std::to_string(j.size()) : ""));
  std::array<float, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = Float(j[i], Element(path, i));
  return out;
}

// ---------------------------------------------------------------------------
// Sections
// ---------------------------------------------------------------------------

class SceneReader {
 public:
  explicit SceneReader(HostScene& scene) : scene_(scene) {}

  void Read(const Json& root) {
    CheckKeys(root, "$", {"format", "version", "materials", "objects", "bones", "skins", "animations"});
    const Json& format = Required(root, "format", "$");
    if (!format.is_string() || format.get<std::string>() != "rigloft-scene")
      Fail("$.format", "expected \"rigloft-scene\", got " + format.dump());
    const Json& version = Required(root, "version", "$");
    // The type is tested first so that 1.0 or "1" gets this message too, not the one from Integer.
    if (!version.is_number_integer() || Integer(version, "$.version") != 1)
      Fail("$.version", "expected 1, got " + version.dump());
    // The order of these calls matters, while the order of the sections in the file does not.
    // Faces are checked against the materials already read, skins against objects and bones, and
    // animations against the number of bones. A missing section counts as empty, so a reference
    // into it fails.
    if (const Json* list = Optional(root, "materials")) ReadMaterials(Array(*list, "$.materials"));
    if (const Json* list = Optional(root, "objects")) ReadObjects(Array(*list, "$.objects"));
    if (const Json* list = Optional(root, "bones")) ReadBones(Array(*list, "$.bones"));
    if (const Json* list = Optional(root, "skins")) ReadSkins(Array(*list, "$.skins"));
    if (const Json* list = Optional(root, "animations")) ReadAnimations(Array(*list, "$.animations"));
  }

 private:
  void ReadMaterials(const Json& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string path = Element("$.materials", i);
      const Json& j = list[i];
      CheckKeys(j, path, {"name", "color", "diffuse", "ambient", "emission", "specular", "power", "alpha", "shader",
                          "vertexColor", "texture"});
      SceneMaterial m;
      m.name = Text(Required(j, "name", path), path + ".name", SceneFile::kNameCapacity);
      if (const Json* v = Optional(j, "color")) m.color = Floats<3>(*v, path + ".color", "[r, g, b]");
      // Pairs each optional key with the field it sets. The pointers lead into the local m, so
      // they must be used before it is moved into the scene. Keys that are absent leave the
      // default values of SceneMaterial.
      const std::pair<const char*, float*> factors[] = {{"diffuse", &m.diffuse},   {"ambient", &m.ambient},
                                                        {"emission", &m.emission}, {"specular", &m.specular},
                                                        {"power", &m.power},       {"alpha", &m.alpha}};
      for (const auto& [key, field] : factors)
        if (const Json* v = Optional(j, key)) *field = Float(*v, path + "." + key);
      if (const Json* v = Optional(j, "shader")) m.shader = Int32(*v, path + ".shader");
      if (const Json* v = Optional(j, "vertexColor")) m.vertexColor = Bool(*v, path + ".vertexColor");
      if (const Json* v = Optional(j, "texture"))
        m.texture = Text(*v, path + ".texture", SceneFile::kTexturePathCapacity);
      scene_.materials.push_back(std::move(m));
    }
  }

  // Gives red in the lowest byte and alpha in the highest, the reverse of the order in the text.
  // "#FF8000" has red 0xFF, green 0x80, blue 0 and the default alpha 0xFF, which gives 0xFF0080FF.
  // An integer is taken as already packed this way.
  uint32_t Color(const Json& j, const std::string& path) {
    if (j.is_string()) {
      const std::string text = j.get<std::string>();
      // Length and digits are both checked here, so the stoul calls below get two hex digits each
      // and cannot throw.
      const bool hex = (text.size() == 7 || text.size() == 9) && text[0] == '#' &&
                       text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
      if (!hex) Fail(path, "expected a colour \"#RRGGBB\" or \"#RRGGBBAA\", got " + j.dump());
      const auto byte = [&](size_t at) { return static_cast<uint32_t>(std::stoul(text.substr(at, 2), nullptr, 16)); };
      const uint32_t alpha = text.size() == 9 ? byte(7) : 0xFF;
      return byte(1) | byte(3) << 8 | byte(5) << 16 | alpha << 24;
    }
    if (!j.is_number_integer()) Fail(path, "expected a colour (integer 0xAABBGGRR or \"#RRGGBB\"), " + Got(j));
    const int64_t value = Integer(j, path);
    if (value < 0 || value > 0xFFFFFFFFll) Fail(path, "colour out of range 0 to 0xFFFFFFFF");
    return static_cast<uint32_t>(value);
  }

  void ReadObjects(const Json& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string path = Element("$.objects", i);
      const Json& j = list[i];
      CheckKeys(j, path, {"name", "visible", "vertices", "faces"});
      SceneObject o;
      o.name = Text(Required(j, "name", path), path + ".name", SceneFile::kNameCapacity);
      if (const Json* v = Optional(j, "visible")) o.visible = Bool(*v, path + ".visible");
      const Json& vertices = Array(Required(j, "vertices", path), path + ".vertices");
      o.vertices.reserve(vertices.size());
      for (size_t k = 0; k < vertices.size(); ++k)
        o.vertices.push_back(Floats<3>(vertices[k], Element(path + ".vertices", k), "[x, y, z]"));
      if (vertices.size() > INT32_MAX) Fail(path + ".vertices", "too many vertices");
      if (const Json* faces = Optional(j, "faces")) {
        Array(*faces, path + ".faces");
        o.faces.reserve(faces->size());
        // The object's vertices have to be complete at this point, since ReadFace checks corner
        // indices against them.
        for (size_t f = 0; f < faces->size(); ++f) o.faces.push_back(ReadFace((*faces)[f], Element(path + ".faces", f), o));
      }
      // Names may repeat; a reference by name then means the first such object, and later ones can
      // be reached only by index. The size before push_back is the index this object is about to
      // get.
      if (objectByName_.find(o.name) == objectByName_.end())
        objectByName_.emplace(o.name, static_cast<int>(scene_.objects.size()));
      scene_.objects.push_back(std::move(o));
    }
  }

  // Returns a face whose vertices, uv and colors have the same length, one entry per corner,
  // whether or not the file gave uv and colors. Code that walks the corners can use one index for
  // all three.
  SceneFace ReadFace(const Json& j, const std::string& path, const SceneObject& o) {
    CheckKeys(j, path, {"v", "uv", "material", "colors"});
    SceneFace face;
    const Json& v = Array(Required(j, "v", path), path + ".v");
    if (v.size() < 3) Fail(path + ".v", "a face needs at least 3 corners, got " + std::to_string(v.size()));
    const size_t corners = v.size();
    for (size_t c = 0; c < corners; ++c) {
      const std::string at = Element(path + ".v", c);
      const int64_t index = Integer(v[c], at);
      // The comparison is made in 64 bits, so a huge index is refused before it is narrowed to
      // int.
      if (index < 0 || index >= static_cast<int64_t>(o.vertices.size()))
        Fail(at, "vertex " + std::to_string(index) + " does not exist (" + std::to_string(o.vertices.size()) +
                     " vertices)");
      face.vertices.push_back(static_cast<int>(index));
    }
    face.uv.assign(corners, {0, 0});
    if (const Json* uv = Optional(j, "uv")) {
      if (!uv->is_array() || uv->size() != corners)
        Fail(path + ".uv", "expected one [u, v] per corner (" + std::to_string(corners) + "), " + Got(*uv) +
                               (uv->is_array() ? " of " + std::to_string(uv->size()) : ""));
      for (size_t c = 0; c < corners; ++c) face.uv[c] = Floats<2>((*uv)[c], Element(path + ".uv", c), "[u, v]");
    }
    if (const Json* m = Optional(j, "material")) {
      const int index = Int32(*m, path + ".material");
      // With two materials the accepted values are -1, 0 and 1.
      if (index < -1 || index >= static_cast<int>(scene_.materials.size()))
        Fail(path + ".material", "material " + std::to_string(index) + " does not exist (" +
                                     std::to_string(scene_.materials.size()) + " materials; -1 for none)");
      face.material = index;
    }
    // Corners without a colour are opaque white, all four bytes 0xFF.
    face.colors.assign(corners, 0xFFFFFFFFu);
    if (const Json* colors = Optional(j, "colors")) {
      if (!colors->is_array() || colors->size() != corners)
        Fail(path + ".colors", "expected one colour per corner (" + std::to_string(corners) + "), " + Got(*colors) +
                                   (colors->is_array() ? " of " + std::to_string(colors->size()) : ""));
      for (size_t c = 0; c < corners; ++c) face.colors[c] = Color((*colors)[c], Element(path + ".colors", c));
    }
    return face;
  }

  // A bone given by index or name; limit is the number of bones it may name.
  int BoneReference(const Json& j, const std::string& path, size_t limit, const char* limitText) {
    int index;
    // A string is looked up only as a name, so "3" means a bone called 3 and not the bone with
    // index 3. Of several bones with one name, the first is found.
    if (j.is_string()) {
      const auto it = boneByName_.find(j.get<std::string>());
      if (it == boneByName_.end()) Fail(path, "no bone is named " + j.dump());
      index = it->second;
    } else if (j.is_number_integer()) {
      const int64_t value = Integer(j, path);
      if (value < 0 || value >= static_cast<int64_t>(scene_.bones.size()))
        Fail(path, "bone " + std::to_string(value) + " does not exist (" + std::to_string(scene_.bones.size()) +
                       " bones)");
      index = static_cast<int>(value);
    } else {
      // Fail does not return, so index has been set whenever the limit is tested below.
      Fail(path, "expected a bone index or name, " + Got(j));
    }
    if (static_cast<size_t>(index) >= limit) Fail(path, std::string("bone ") + std::to_string(index) + limitText);
    return index;
  }

  void ReadBones(const Json& list) {
    // Names first: a parent may be named before its own entry is read.
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string path = Element("$.bones", i);
      CheckKeys(list[i], path, {"name", "parent", "head", "tail"});
      SceneBone b;
      b.name = Text(Required(list[i], "name", path), path + ".name", SceneFile::kNameCapacity);
      boneByName_.emplace(b.name, static_cast<int>(i));  // keeps the first bone of a name
      scene_.bones.push_back(std::move(b));
    }
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string path = Element("$.bones", i);
      SceneBone& b = scene_.bones[i];
      // A null parent counts as no parent. Passing i as the limit admits only bones before this
      // one: bone 2 may have parent 0 or 1, but not 2 or 3. So the parent links cannot form a
      // cycle, and one forward walk over the list meets each parent before its children.
      if (const Json* parent = Optional(list[i], "parent"); parent && !parent->is_null())
        b.parent = BoneReference(*parent, path + ".parent", i, " is not earlier in the list (a parent must come first)");
      b.head = Floats<3>(Required(list[i], "head", path), path + ".head", "[x, y, z]");
      b.tail = Floats<3>(Required(list[i], "tail", path), path + ".tail", "[x, y, z]");
    }
  }

  void ReadSkins(const Json& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string path = Element("$.skins", i);
      const Json& j = list[i];
      CheckKeys(j, path, {"name", "object", "vertices", "weights"});
      SceneSkin s;
      s.name = Text(Required(j, "name", path), path + ".name", SceneFile::kNameCapacity);
      const Json& object = Required(j, "object", path);
      if (object.is_string()) {
        const auto it = objectByName_.find(object.get<std::string>());
        if (it == objectByName_.end()) Fail(path + ".object", "no object is named " + object.dump());
        s.object = it->second;
      } else if (object.is_number_integer()) {
        const int64_t index = Integer(object, path + ".object");
        if (index < 0 || index >= static_cast<int64_t>(scene_.objects.size()))
          Fail(path + ".object", "object " + std::to_string(index) + " does not exist (" +
                                     std::to_string(scene_.objects.size()) + " objects)");
        s.object = static_cast<int>(index);
      } else {
        Fail(path + ".object", "expected an object index or name, " + Got(object));
      }
      // Vertices and weights in a skin go by position, so each list that is given must be as long
      // as the object's vertex list. A list that is omitted stays empty in the skin.
      const size_t count = scene_.objects[static_cast<size_t>(s.object)].vertices.size();
      const auto checkCount = [&](const Json& array, const std::string& at) {
        Array(array, at);
        if (array.size() != count)
          Fail(at, "expected one entry per vertex of the object (" + std::to_string(count) + "), got " +
                       std::to_string(array.size()));
      };
      if (const Json* vertices = Optional(j, "vertices")) {
        checkCount(*vertices, path + ".vertices");
        s.vertices.reserve(count);
        for (size_t k = 0; k < count; ++k)
          s.vertices.push_back(Floats<3>((*vertices)[k], Element(path + ".vertices", k), "[x, y, z]"));
      }
      if (const Json* weights = Optional(j, "weights")) {
        checkCount(*weights, path + ".weights");
        // Each vertex gets its own list of influences, which may stay empty: an entry [] is
        // accepted for a vertex without weights.
        s.weights.resize(count);
        for (size_t k = 0; k < count; ++k) {
          const std::string at = Element(path + ".weights", k);
          const Json& entry = Array((*weights)[k], at);
          if (entry.size() > 4) Fail(at, "at most 4 [bone, weight] pairs, got " + std::to_string(entry.size()));
          for (size_t e = 0; e < entry.size(); ++e) {
            const std::string pairPath = Element(at, e);
            const Json& pair = entry[e];
            if (!pair.is_array() || pair.size() != 2)
              Fail(pairPath, "expected [bone, weight], " + Got(pair) +
                                 (pair.is_array() ? " of " + std::to_string(pair.size()) : ""));
            SceneInfluence influence;
            // With the full bone count as limit, the range and name checks in BoneReference
            // already cover everything, so the limit text is never shown and can be empty.
            influence.bone = BoneReference(pair[0], Element(pairPath, 0), scene_.bones.size(), "");
            influence.weight = Float(pair[1], Element(pairPath, 1));
            s.weights[k].push_back(influence);
          }
        }
      }
      scene_.skins.push_back(std::move(s));
    }
  }

  void ReadAnimations(const Json& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string path = Element("$.animations", i);
      const Json& j = list[i];
      CheckKeys(j, path, {"name", "set", "tracks"});
      SceneAnimation a;
      a.name = Text(Required(j, "name", path), path + ".name", SceneFile::kNameCapacity);
      // Without a "set" key the position in the list is used: the third animation gets 2. An
      // explicit value applies to its own animation only and does not shift the numbers after it.
      a.set = static_cast<int>(i);
      if (const Json* v = Optional(j, "set")) a.set = Int32(*v, path + ".set");
      if (const Json* tracks = Optional(j, "tracks")) {
        Array(*tracks, path + ".tracks");
        // Tracks carry no bone name, only their position, so a surplus track would belong to no
        // bone. Fewer tracks than bones are accepted, and the last bones then have none.
        if (tracks->size() > scene_.bones.size())
          Fail(path + ".tracks", std::to_string(tracks->size()) + " tracks but only " +
                                     std::to_string(scene_.bones.size()) + " bones (track k belongs to bone k)");
        for (size_t k = 0; k < tracks->size(); ++k) a.tracks.push_back(ReadTrack((*tracks)[k], Element(path + ".tracks", k)));
      }
      scene_.animations.push_back(std::move(a));
    }
  }

  // Position and rotation keys are independent lists; either may be missing, and their frames need
  // not match.
  SceneTrack ReadTrack(const Json& j, const std::string& path) {
    CheckKeys(j, path, {"position", "rotation"});
    SceneTrack t;
    if (const Json* keys = Optional(j, "position")) {
      Array(*keys, path + ".position");
      for (size_t k = 0; k < keys->size(); ++k) {
        const std::string at = Element(path + ".position", k);
        const Json& key = (*keys)[k];
        if (!key.is_array() || key.size() != 4) Fail(at, "expected [frame, x, y, z], " + Got(key));
        ScenePositionKey p;
        p.frame = Int32(key[0], Element(at, 0));
        // The key is compared before it is appended, so back() is still the previous one. The
        // first key has no predecessor and passes null.
        CheckFrameOrder(t.position.empty() ? nullptr : &t.position.back().frame, p.frame, at);
        p.x = Float(key[1], Element(at, 1));
        p.y = Float(key[2], Element(at, 2));
        p.z = Float(key[3], Element(at, 3));
        t.position.push_back(p);
      }
    }
    if (const Json* keys = Optional(j, "rotation")) {
      Array(*keys, path + ".rotation");
      for (size_t k = 0; k < keys->size(); ++k) {
        const std::string at = Element(path + ".rotation", k);
        const Json& key = (*keys)[k];
        if (!key.is_array() || key.size() != 5) Fail(at, "expected [frame, x, y, z, w], " + Got(key));
        SceneRotationKey r;
        r.frame = Int32(key[0], Element(at, 0));
        CheckFrameOrder(t.rotation.empty() ? nullptr : &t.rotation.back().frame, r.frame, at);
        r.x = Float(key[1], Element(at, 1));
        r.y = Float(key[2], Element(at, 2));
        r.z = Float(key[3], Element(at, 3));
        r.w = Float(key[4], Element(at, 4));
        // Summed in double so that rounding in the check itself stays far below the tolerance.
        const double length = std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z + double(r.w) * r.w);
        // Allows for values rounded to a few decimals: (0.7071, 0, 0, 0.7071) has a length of
        // about 0.99999 and passes, while (0.7, 0, 0, 0.7) with about 0.98995 is refused. An
        // accepted quaternion is stored as written, not normalised.
        if (std::fabs(length - 1.0) > 1e-3)
          Fail(at, "expected a unit quaternion, its length is " + std::to_string(length));
        t.rotation.push_back(r);
      }
    }
    return t;
  }

  // Frames must strictly increase, so a repeated frame is refused too: 0, 10, 10 fails at the
  // third key. The first frame is free and may be negative.
  static void CheckFrameOrder(const int* previous, int frame, const std::string& at) {
    if (previous && frame <= *previous)
      Fail(Element(at, 0), "frame " + std::to_string(frame) + " does not follow frame " + std::to_string(*previous) +
                               " (keys must be in increasing frame order)");
  }

  HostScene& scene_;
  std::unordered_map<std::string, int> boneByName_;
  std::unordered_map<std::string, int> objectByName_;
};

}  // namespace

bool SceneFile::Parse(const std::string& text, const std::string& displayName, HostScene& scene, std::string& error) {
  Json root;
  try {
    // Building the tree comes first because it reports syntax errors with their position; the
    // second scan can then take the text as well-formed.
    root = Json::parse(text);
    DuplicateKeyCheck check;
    Json::sax_parse(text, &check);
  } catch (const SceneError& e) {
    error = displayName + ": " + e.path + ": " + e.message;
    // This handler is reached through the duplicate key check, which throws out of the SAX
    // callbacks.
    return false;
  } catch (const Json::parse_error& e) {
    std::string what = e.what();
    const std::string marker = "parse error at ";
    const size_t at = what.find(marker);
    error = displayName + ": invalid JSON at " + (at == std::string::npos ? what : what.substr(at + marker.size()));
    return false;
  } catch (const std::exception& e) {
    error = displayName + ": invalid JSON: " + e.what();
    return false;
  }
  // Filled apart from the caller's scene, so that an error halfway through a section does not
  // leave that scene half replaced.
  HostScene result;
  try {
    SceneReader(result).Read(root);
  } catch (const SceneError& e) {
    error = displayName + ": " + e.path + ": " + e.message;
    return false;
  }
  scene = std::move(result);
  return true;
}

bool SceneFile::Load(const std::string& utf8Path, HostScene& scene, std::string& error) {
  // The deleter closes the file on each way out and is not called for a null pointer, so the test
  // below needs no clean-up. Binary mode keeps the bytes as they are on disk.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(platform::OpenFile(utf8Path, "rb"), &std::fclose);
  if (!file) {
    error = utf8Path + ": cannot be opened";
    return false;
  }
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
  // fread returns 0 both at the end and on an error; only ferror tells them apart. Without this
  // test a file cut short by a read error would be parsed as if complete.
  if (std::ferror(file.get())) {
    error = utf8Path + ": cannot be read";
    return false;
  }
  return Parse(text, utf8Path, scene, error);
}

}  // namespace rigloft::host
