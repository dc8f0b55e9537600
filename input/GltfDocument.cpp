/*
 * Reads a glTF asset, plain JSON or binary container, into a Document, checking the type and range
 * of the values it takes. ReadDocument splits the container, parses the text, checks version and
 * required extensions, loads the buffers and then copies the lists one by one; List walks a
 * top-level list and Props reads the fields of one object. Failed checks go through Fail, which
 * throws an Error naming the place. Buffers point into the caller's content, doc.owned or
 * doc.files, so content must outlive their use. Indices between lists are kept as given, without a
 * check that their target exists.
 */
#include "input/GltfDocument.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "input/InputFile.h"
#include "input/JsonCursor.h"
#include "platform/Platform.h"

namespace rigloft::input::gltf {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// What a value is, for messages: a short literal or its kind.
std::string Describe(const json& v) {
  // Objects and lists are named by kind alone, so that a message does not carry a whole subtree.
  switch (v.type()) {
    case json::value_t::object: return "an object";
    case json::value_t::array: return "a list";
    case json::value_t::string: return "the text " + Quoted(v.get_ref<const std::string&>());
    case json::value_t::null: return "null";
    default: {
      std::string text = v.dump();
      if (text.size() > 40) text = text.substr(0, 40) + "...";
      return text;
    }
  }
}

// Accepts a number with an integral value from lo to hi, however the JSON wrote it. out may
// already be written when the range test fails, so it counts only when the result is true.
bool AsInteger(const json& v, int64_t lo, int64_t hi, int64_t& out) {
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    // A larger value would turn negative in the cast to int64_t and could then pass a range that
    // starts below zero.
    if (u > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(u);
  } else if (v.is_number_integer()) {
    out = v.get<int64_t>();
  } else if (v.is_number_float()) {
    // 5126.0 is an integer too.
    const double d = v.get<double>();
    // The bounds lie just inside the range of int64_t, which keeps the cast below defined. The
    // negated form refuses NaN too, and the floor test refuses fractions such as 5126.5.
    if (!(d >= -9.2e18 && d <= 9.2e18) || std::floor(d) != d) return false;
    out = static_cast<int64_t>(d);
  } else {
    return false;
  }
  return out >= lo && out <= hi;
}

// The properties of one glTF object, each read with its type and range
// checked; where names the object in messages.
class Props {
 public:
  Props(const json& o, std::string where) : o_(o), where_(std::move(where)) {
    if (!o.is_object()) Fail(where_ + ": expected an object, got " + Describe(o));
  }

  const std::string& Where() const { return where_; }
  std::string Where(const char* key) const { return where_ + "." + key; }
  // A key whose value is null counts as present, so the typed readers below refuse it instead of
  // using their fallback.
  const json* Find(const char* key) const {
    const auto it = o_.find(key);
    return it == o_.end() ? nullptr : &*it;
  }
  bool Has(const char* key) const { return Find(key) != nullptr; }

  // The fallback is returned without a range check. Index depends on this: its -1 for an absent
  // key lies outside the range 0 to INT_MAX that a written value must keep to.
  int64_t Int(const char* key, int64_t lo, int64_t hi, int64_t fallback, bool required = false) const {
    const json* v = Find(key);
    if (!v) {
      if (required) Fail(where_ + ": has no " + key);
      return fallback;
    }
    int64_t out;
    if (!AsInteger(*v, lo, hi, out))
      Fail(Where(key) + ": expected an integer from " + std::to_string(lo) + " to " + std::to_string(hi) + ", got " +
           Describe(*v));
    return out;
  }
  // Yields 0 for an absent optional key. The upper bound of UINT32_MAX lets the result fit a
  // size_t of 32 bits as well.
  size_t Size(const char* key, int64_t lo, bool required = false) const {
    return static_cast<size_t>(Int(key, lo, UINT32_MAX, 0, required));
  }
  // Gives -1 for an absent optional index. A written index is held to the int range but not
  // compared with the length of the list it points into.
  int Index(const char* key, bool required = false) const {
    return static_cast<int>(Int(key, 0, INT_MAX, -1, required));
  }
  double Number(const char* key, double fallback) const {
    const json* v = Find(key);
    if (!v) return fallback;
    if (!v->is_number()) Fail(Where(key) + ": expected a number, got " + Describe(*v));
    return v->get<double>();
  }
  bool Bool(const char* key, bool fallback) const {
    const json* v = Find(key);
    if (!v) return fallback;
    if (!v->is_boolean()) Fail(Where(key) + ": expected true or false, got " + Describe(*v));
    return v->get<bool>();
  }
  std::string Text(const char* key, const std::string& fallback = {}, bool required = false) const {
    const json* v = Find(key);
    if (!v) {
      if (required) Fail(where_ + ": has no " + key);
      return fallback;
    }
    if (!v->is_string()) Fail(Where(key) + ": expected a text, got " + Describe(*v));
    return v->get<std::string>();
  }
  // A list of exactly count numbers (any number of them when count is 0).
  std::vector<double> Numbers(const char* key, size_t count) const {
    const json* v = Find(key);
    // Absent gives an empty list, while a list present with the wrong length fails. A caller that
    // asks for 3 numbers thus gets 0 or 3 and needs to test no more than that.
    if (!v) return {};
    const std::string what = count ? "a list of " + std::to_string(count) + " numbers" : "a list of numbers";
    if (!v->is_array() || (count && v->size() != count))
      Fail(Where(key) + ": expected " + what + ", got " + Describe(*v));
    std::vector<double> out;
    out.reserve(v->size());
    for (const json& e : *v) {
      if (!e.is_number()) Fail(Where(key) + ": expected " + what + ", got " + Describe(e) + " in it");
      out.push_back(e.get<double>());
    }
    return out;
  }
  std::vector<int> Indices(const char* key, bool required = false) const {
    const json* v = Find(key);
    if (!v) {
      if (required) Fail(where_ + ": has no " + key);
      return {};
    }
    if (!v->is_array()) Fail(Where(key) + ": expected a list of indices, got " + Describe(*v));
    std::vector<int> out;
    out.reserve(v->size());
    for (size_t i = 0; i < v->size(); ++i) {
      int64_t n;
      // Each entry must be a non-negative int. Duplicates and indices past the end of the target
      // list pass here; Converter::Nodes, for one, tests the children itself.
      if (!AsInteger((*v)[i], 0, INT_MAX, n))
        Fail(Where(key) + "[" + std::to_string(i) + "]: expected an index, got " + Describe((*v)[i]));
      out.push_back(static_cast<int>(n));
    }
    return out;
  }
  // A member object, or null when absent.
  const json* Member(const char* key) const {
    const json* v = Find(key);
    if (v && !v->is_object()) Fail(Where(key) + ": expected an object, got " + Describe(*v));
    return v;
  }

 private:
  // Held by reference: the JSON tree must outlive the Props. The path in where_ is a copy and
  // grows with each nested object, as in meshes[0].primitives[1].attributes.
  const json& o_;
  std::string where_;
};

// Each object of a top-level list with its name, which then names it.
template <typename Read>
void List(const json& doc, const char* list, Read&& read) {
  const auto it = doc.find(list);
  // An absent list counts as an empty one.
  if (it == doc.end()) return;
  if (!it->is_array()) Fail(std::string(list) + ": expected a list, got " + Describe(*it));
  // Entries are visited in file order and the callbacks append one element each, so an entry's
  // position in the JSON is its index in the Document's list. Skipping an entry in a callback
  // would shift the indices that refer to later ones.
  for (size_t i = 0; i < it->size(); ++i) {
    const json& o = (*it)[i];
    std::string name;
    // The name is fetched before Props is made, so that messages about the object can carry it. An
    // entry that is no object passes through unnamed and is refused by the Props constructor.
    if (o.is_object()) {
      const auto n = o.find("name");
      if (n != o.end()) {
        if (!n->is_string()) Fail(Object(list, i) + ".name: expected a text, got " + Describe(*n));
        name = n->get<std::string>();
      }
    }
    const Props props(o, Object(list, i, name));
    read(props, name);
  }
}

// ---------------------------------------------------------------------------
// The container and the JSON text
// ---------------------------------------------------------------------------

uint32_t U32(std::string_view bytes, size_t at) {
  // Copied with memcpy because the offset need not be aligned for a uint32_t. The bytes are taken
  // in the machine's own order, while the container stores them little-endian. The caller makes
  // sure that 4 bytes follow at.
  uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// The parts of a binary container, as views into the caller's bytes; nothing is copied. hasBin
// tells an empty binary chunk from none at all.
struct Container {
  std::string_view json;
  const unsigned char* bin = nullptr;
  size_t binSize = 0;
  bool hasBin = false;
};

// Every length of the binary container against the bytes there are, chunk
// headers included, before anything is read from it.
Container ReadContainer(std::string_view content) {
  if (content.size() < 12) Fail("the binary container ends within its 12-byte header");
  const uint32_t version = U32(content, 4), length = U32(content, 8);
  if (version != 2) Fail("binary container version " + std::to_string(version) + " (only version 2 is read)");
  // A header length below the size of the content is accepted, and the bytes after it are left out
  // by the substr below.
  if (length > content.size())
    Fail("the binary container's header gives " + std::to_string(length) + " bytes; the file holds " +
         std::to_string(content.size()));
  const std::string_view file = content.substr(0, length);
  Container out;
  size_t at = 12;
  // A header length under 12 makes the loop end at once, and the test for a JSON chunk after it
  // then fails the asset.
  for (int chunk = 0; at < file.size(); ++chunk) {
    const std::string which = "chunk " + std::to_string(chunk);
    // The loop condition keeps at below file.size(), so the subtraction cannot wrap. Passing this
    // test in turn makes the subtraction of 8 more below valid.
    if (file.size() - at < 8) Fail("the binary container's " + which + " ends within its 8-byte header");
    const uint32_t chunkLength = U32(file, at), type = U32(file, at + 4);
    // Compared with the bytes that remain, not by adding up offsets, so that a huge length cannot
    // overflow. In a container of 100 bytes, the chunk at 12 may claim at most 80.
    if (chunkLength > file.size() - at - 8)
      Fail("the binary container's " + which + " claims " + std::to_string(chunkLength) + " bytes; " +
           std::to_string(file.size() - at - 8) + " follow its header");
    const size_t data = at + 8;
    // Position matters as well as type: JSON must be chunk 0, and a binary chunk counts only as
    // chunk 1. One that comes later is passed over like an unknown kind.
    if (chunk == 0) {
      if (type != 0x4E4F534Au) Fail("the binary container's first chunk is not JSON");
      out.json = file.substr(data, chunkLength);
    } else if (chunk == 1 && type == 0x004E4942u) {
      out.hasBin = true;
      out.bin = reinterpret_cast<const unsigned char*>(file.data() + data);
      out.binSize = chunkLength;
    }  // chunks of other kinds are skipped, as glTF asks
    // The length is used as stored, with no rounding: a first chunk of 20 bytes has its data at
    // 20, and the next header starts at 40.
    at = data + chunkLength;
  }
  // A null pointer means that no chunk was met. A JSON chunk of length 0 still has a pointer; it
  // gets past this test and is refused by the parser.
  if (out.json.data() == nullptr) Fail("the binary container holds no JSON chunk");
  return out;
}

// Nesting is bounded before anything walks the text: a reader that recurses
// (or frees a tree recursively) would run out of stack on a few thousand
// levels, and a real asset needs a handful.
void CheckDepth(std::string_view text) {
  size_t depth = 0, line = 1;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets inside the string stay uncounted.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth)
        Fail("JSON nested more than " + std::to_string(kMaxDepth) + " levels deep (line " + std::to_string(line) + ")");
    } else if ((c == '}' || c == ']') && depth > 0) {
      // A closing bracket too many leaves depth at 0, since the unsigned count would wrap below
      // it. The malformed text is left for the parser to report.
      --depth;
    }
  }
}

// nlohmann's json destructor first moves a container's children to a stack
// of its own on the heap (sparing the call stack on deep documents): it
// allocates, and running out of memory in a destructor ends the process.
// The document's depth is bounded (CheckDepth), so it is taken apart here
// instead, children before their parents, allocating nothing: what the
// destructor then meets is empty.
void Dismantle(json& value) {
  if (value.is_array()) {
    auto& items = value.get_ref<json::array_t&>();
    // Emptied from the end, where removing an element moves no other. Texts and numbers have no
    // children and go with the pop itself.
    while (!items.empty()) {
      Dismantle(items.back());
      items.pop_back();
    }
  } else if (value.is_object()) {
    auto& members = value.get_ref<json::object_t&>();
    while (!members.empty()) {
      Dismantle(members.begin()->second);
      members.erase(members.begin());
    }
  }
}

// The parsed document, taken apart as it goes (see Dismantle).
class ParsedJson {
 public:
  explicit ParsedJson(json value) : value_(std::move(value)) {}
  // Runs also when a failed check throws out of ReadDocument, so the tree is taken apart on that
  // path too.
  ~ParsedJson() { Dismantle(value_); }
  ParsedJson(const ParsedJson&) = delete;
  ParsedJson& operator=(const ParsedJson&) = delete;
  const json& operator*() const { return value_; }

 private:
  json value_;
};

json ParseJson(std::string_view text) {
  // Must come before the parse, which builds the nested tree that Dismantle later walks by
  // recursion.
  CheckDepth(text);
  try {
    // Only the library's own exceptions become a message about the asset. Others, such as
    // std::bad_alloc, pass through to the caller.
    return json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 1, column 9: ..."
    std::string what = e.what();
    const size_t bracket = what.find("] ");
    if (what.rfind("[json.exception.", 0) == 0 && bracket != std::string::npos) what = what.substr(bracket + 2);
    if (what.size() > 200) what = what.substr(0, 200) + "...";
    Fail("not a readable glTF 2.0 asset: " + what);
  }
}

// ---------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------

// The file a buffer's URI names, resolved as the file system does (links
// followed, ".." taken), which must lie inside the asset's folder.
std::string ResolveInFolder(const std::string& uri, const std::string& baseDir, const std::string& where,
                            std::string& display) {
  // Decoded before the tests on the path, so that they see what the file system will see:
  // %2Fdata.bin becomes /data.bin and is refused for its root directory.
  const std::string decoded = DecodeUri(uri);
  const fs::path relative = fs::u8path(decoded);
  // Messages name the file as the asset does: the line already starts with
  // the asset's own path, and a folder prefix would push the name past the
  // part of a quoted text that messages show.
  display = decoded;
  if (decoded.empty() || HasScheme(uri) || relative.has_root_name() || relative.has_root_directory() ||
      decoded.find('\0') != std::string::npos)
    Fail(where + ".uri: " + Quoted(uri) + " is not a file in the asset's folder");
  std::error_code ec;
  const fs::path folder = fs::canonical(fs::u8path(baseDir), ec);
  if (ec) Fail(where + ": the asset's folder " + Quoted(baseDir) + " cannot be resolved");
  // weakly_canonical accepts a path whose last parts do not exist. A missing file therefore gets
  // through here, and ReadBuffers reports it as not found.
  const fs::path target = fs::weakly_canonical(folder / relative, ec);
  if (ec) Fail(where + ": file " + Quoted(display) + " cannot be resolved");
  auto t = target.begin();
  // Compared part by part, not as text: with the folder /a/model, the target /a/model2/x.bin
  // differs in its second part, although the folder's text is a prefix of it.
  for (auto f = folder.begin(); f != folder.end(); ++f, ++t)
    if (t == target.end() || *t != *f) Fail(where + ".uri: " + Quoted(uri) + " lies outside the asset's folder");
  // The target matched the folder and has no part left, as happens with a URI of "." alone.
  if (t == target.end()) Fail(where + ".uri: " + Quoted(uri) + " names the asset's folder");
  return target.u8string();
}

void ReadBuffers(const json& top, const Container& container, bool binary, const std::string& baseDir, Document& doc) {
  List(top, "buffers", [&](const Props& p, const std::string& name) {
    Buffer buffer;
    buffer.name = name;
    // Each callback appends one buffer, so the size so far is this buffer's own index. This
    // presumes that doc came in with no buffers.
    const size_t index = doc.buffers.size();
    const size_t length = p.Size("byteLength", 0, true);
    const std::string uri = p.Text("uri");
    const unsigned char* data = nullptr;
    size_t available = 0;
    std::string source;
    // Asks for the key, not for an empty text: a uri written as "" goes on to ResolveInFolder,
    // which refuses it, instead of standing for the binary chunk.
    if (!p.Has("uri")) {
      if (!binary || index != 0 || !container.hasBin)
        Fail(p.Where() + ": has no uri, and only the first buffer of a binary asset with a binary chunk may");
      data = container.bin;
      available = container.binSize;
      source = "the binary chunk";
    } else if (uri.compare(0, 5, "data:") == 0) {
      std::string bytes;
      if (!DecodeDataUri(uri, bytes)) Fail(p.Where("uri") + ": a data URI that is not base64: " + Quoted(uri));
      // Moved into doc.owned before the pointer is taken, since the bytes of a short string can
      // live inside the string object and would not move along with it.
      doc.owned.push_back(std::move(bytes));
      data = reinterpret_cast<const unsigned char*>(doc.owned.back().data());
      available = doc.owned.back().size();
      source = "its data URI";
    } else {
      std::string display;
      const std::string path = ResolveInFolder(uri, baseDir, p.Where(), display);
      if (!platform::PathExists(path)) Fail(p.Where() + ": file " + Quoted(display) + " not found");
      auto file = std::make_unique<InputFile>();
      std::string error;
      InputFailure failure = InputFailure::kBadInput;
      if (!file->Open(path, false, error, &failure)) {
        // Memory for the file is no fault of the asset's.
        if (failure == InputFailure::kSystem) throw std::bad_alloc();
        // The file's own words, after its name.
        const size_t colon = error.rfind(": ");
        // substr starts at the last ": " and keeps it, so that an error ending in ": cannot be
        // read" adds just that part after the quoted name.
        Fail(p.Where() + ": file " + Quoted(display) + (colon == std::string::npos ? "" : error.substr(colon)));
      }
      // The pointer stays valid after the move below: that hands over the unique_ptr, while the
      // InputFile it owns stays where it is.
      data = reinterpret_cast<const unsigned char*>(file->Bytes().data());
      available = file->Bytes().size();
      doc.files.push_back(std::move(file));
      // Converter::InputFiles passes these on as paths that the output must not replace.
      doc.fileNames.push_back({path, p.Where()});
      source = "file " + Quoted(display);
    }
    // A source may hold more than byteLength, for example the padding at the end of a binary
    // chunk. The buffer then covers the first length bytes alone.
    if (length > available)
      Fail(p.Where() + ".byteLength: " + std::to_string(length) + " bytes, but " + source + " holds " +
           std::to_string(available));
    buffer.data = data;
    buffer.size = length;
    doc.buffers.push_back(std::move(buffer));
  });
}

// ---------------------------------------------------------------------------
// The rest of the document
// ---------------------------------------------------------------------------

int ElementType(const Props& p) {
  static const std::pair<const char*, int> kTypes[] = {{"SCALAR", kScalar}, {"VEC2", kVec2}, {"VEC3", kVec3},
                                                       {"VEC4", kVec4},     {"MAT2", kMat2}, {"MAT3", kMat3},
                                                       {"MAT4", kMat4}};
  const std::string type = p.Text("type", {}, true);
  for (const auto& [name, value] : kTypes)
    if (type == name) return value;
  // Fail does not return, so no value is needed after it.
  Fail(p.Where("type") + ": " + Quoted(type) + " is no element type (SCALAR, VEC2, VEC3, VEC4, MAT2, MAT3, MAT4)");
}

// The allowed set depends on the place: an accessor's elements may have six types, the indices of
// a sparse accessor just the three unsigned ones. The type is required, so the fallback of 0 is
// not used.
int ComponentTypeOf(const Props& p, std::initializer_list<int> allowed) {
  const int64_t type = p.Int("componentType", 0, INT_MAX, 0, true);
  if (std::find(allowed.begin(), allowed.end(), type) == allowed.end())
    Fail(p.Where("componentType") + ": " + std::to_string(type) + " is not a component type of glTF 2.0 here");
  return static_cast<int>(type);
}

void ReadAccessors(const json& top, Document& doc) {
  List(top, "accessors", [&](const Props& p, const std::string& name) {
    Accessor a;
    a.name = name;
    // Stays -1 when the accessor names no view, which glTF permits; its elements are then zeros,
    // changed where a sparse part says so.
    a.bufferView = p.Index("bufferView");
    a.byteOffset = p.Size("byteOffset", 0);
    a.componentType = ComponentTypeOf(p, {kByte, kUnsignedByte, kShort, kUnsignedShort, kUnsignedInt, kFloat});
    a.normalized = p.Bool("normalized", false);
    a.count = p.Size("count", 1, true);
    a.type = ElementType(p);
    if (const json* sparse = p.Member("sparse")) {
      const Props s(*sparse, p.Where("sparse"));
      a.sparse.present = true;
      a.sparse.count = s.Size("count", 1, true);
      const json* indices = s.Member("indices");
      const json* values = s.Member("values");
      // When both are missing, the message names the indices.
      if (!indices || !values) Fail(s.Where() + ": has no " + (indices ? "values" : "indices"));
      const Props i(*indices, s.Where("indices")), v(*values, s.Where("values"));
      // Unlike the accessor's own view, both views of a sparse part are required. The offsets
      // default to 0.
      a.sparse.indicesView = i.Index("bufferView", true);
      a.sparse.indicesOffset = i.Size("byteOffset", 0);
      a.sparse.indicesType = ComponentTypeOf(i, {kUnsignedByte, kUnsignedShort, kUnsignedInt});
      a.sparse.valuesView = v.Index("bufferView", true);
      a.sparse.valuesOffset = v.Size("byteOffset", 0);
    }
    doc.accessors.push_back(std::move(a));
  });
}

void ReadMeshes(const json& top, Document& doc) {
  List(top, "meshes", [&](const Props& p, const std::string& name) {
    Mesh mesh;
    mesh.name = name;
    // Fetched with Find because Member accepts objects only. The list itself is required, though
    // it may be empty.
    const json* primitives = p.Find("primitives");
    if (!primitives || !primitives->is_array())
      Fail(p.Where("primitives") + ": expected a list, got " + (primitives ? Describe(*primitives) : "nothing"));
    for (size_t k = 0; k < primitives->size(); ++k) {
      const Props q((*primitives)[k], p.Where("primitives") + "[" + std::to_string(k) + "]");
      Primitive prim;
      prim.indices = q.Index("indices");
      prim.material = q.Index("material");
      // glTF numbers its primitive modes from 0 to 6, and a primitive without one is made of
      // triangles.
      prim.mode = static_cast<int>(q.Int("mode", 0, 6, kTriangles));
      const json* attributes = q.Member("attributes");
      if (!attributes) Fail(q.Where() + ": has no attributes");
      const Props a(*attributes, q.Where("attributes"));
      // The keys are taken as they are, known or not, each with its accessor index. Reading
      // through Props gives a bad value a message with its full path.
      for (const auto& item : attributes->items()) prim.attributes[item.key()] = a.Index(item.key().c_str(), true);
      if (const json* targets = q.Find("targets")) {
        if (!targets->is_array()) Fail(q.Where("targets") + ": expected a list, got " + Describe(*targets));
        // Records whether there are morph targets; their contents are not read.
        prim.morphTargets = !targets->empty();
      }
      if (const json* extensions = q.Member("extensions")) {
        const Props e(*extensions, q.Where("extensions"));
        // Read whether or not this build can decode Draco, because the asset may list the
        // extension as optional.
        if (const json* draco = e.Member(kDraco)) {
          const Props d(*draco, e.Where(kDraco));
          prim.dracoView = d.Index("bufferView", true);
          const json* ids = d.Member("attributes");
          if (!ids) Fail(d.Where() + ": has no attributes");
          const Props da(*ids, d.Where("attributes"));
          // These numbers are ids inside the compressed data, not positions in the accessors list,
          // so they are kept apart from prim.attributes.
          for (const auto& item : ids->items())
            prim.dracoAttributes[item.key()] = static_cast<int>(da.Int(item.key().c_str(), 0, INT_MAX, 0, true));
        }
      }
      mesh.primitives.push_back(std::move(prim));
    }
    doc.meshes.push_back(std::move(mesh));
  });
}

void ReadNodesAndSkins(const json& top, Document& doc) {
  List(top, "nodes", [&](const Props& p, const std::string& name) {
    Node node;
    node.name = name;
    node.children = p.Indices("children");
    node.mesh = p.Index("mesh");
    node.skin = p.Index("skin");
    node.camera = p.Index("camera");
    // Each of the four transform lists is either empty or of full length, and Converter::Nodes
    // tells by the size which were given. An asset with both a matrix and separate parts is not
    // refused here.
    node.matrix = p.Numbers("matrix", 16);
    node.translation = p.Numbers("translation", 3);
    node.rotation = p.Numbers("rotation", 4);
    node.scale = p.Numbers("scale", 3);
    doc.nodes.push_back(std::move(node));
  });
  List(top, "skins", [&](const Props& p, const std::string& name) {
    Skin skin;
    skin.name = name;
    // The joints are required, but the inverse bind matrices are not: -1 marks a skin without
    // them.
    skin.joints = p.Indices("joints", true);
    skin.inverseBindMatrices = p.Index("inverseBindMatrices");
    skin.skeleton = p.Index("skeleton");
    doc.skins.push_back(std::move(skin));
  });
}

// A material's texture reference in slot key of owner; scaleKey names its
// factor ("scale" of a normal map, "strength" of an occlusion map), if any.
TextureInfo ReadTextureInfo(const Props& owner, const char* key, const char* scaleKey = nullptr) {
  TextureInfo info;
  const json* v = owner.Member(key);
  // An empty slot returns the info as first constructed. Once the slot exists, its texture index
  // is required.
  if (!v) return info;
  const Props t(*v, owner.Where(key));
  info.index = t.Index("index", true);
  info.texCoord = static_cast<int>(t.Int("texCoord", 0, INT_MAX, 0));
  // An absent factor counts as 1, which leaves the map at full effect. Slots without a factor pass
  // no scaleKey and keep the default.
  if (scaleKey) info.scale = t.Number(scaleKey, 1);
  if (const json* extensions = t.Member("extensions")) {
    const Props e(*extensions, t.Where("extensions"));
    if (const json* transform = e.Member("KHR_texture_transform")) {
      const Props x(*transform, e.Where("KHR_texture_transform"));
      TextureTransform& tt = info.transform;
      tt.present = true;
      const std::vector<double> offset = x.Numbers("offset", 2), scale = x.Numbers("scale", 2);
      // An absent offset or scale comes back empty, and the transform then keeps its initial
      // values. Indexing without this test would read past the end.
      if (!offset.empty()) tt.offset[0] = offset[0], tt.offset[1] = offset[1];
      if (!scale.empty()) tt.scale[0] = scale[0], tt.scale[1] = scale[1];
      tt.rotation = x.Number("rotation", 0);
      // -1 means that the transform names no texture coordinate set of its own. A written value, 0
      // included, replaces the slot's texCoord under the extension's rules.
      tt.texCoord = static_cast<int>(x.Int("texCoord", 0, INT_MAX, -1));
    }
  }
  return info;
}

int WrapMode(const Props& p, const char* key) {
  // The range is left wide on purpose of the message: any other non-negative int reaches the test
  // below, which lists the three accepted modes. An absent key means repeat.
  const int64_t mode = p.Int(key, 0, INT_MAX, kRepeat);
  if (mode != kClampToEdge && mode != kMirroredRepeat && mode != kRepeat)
    Fail(p.Where(key) + ": " + std::to_string(mode) + " is no wrap mode (33071, 33648 or 10497)");
  return static_cast<int>(mode);
}

void ReadMaterials(const json& top, Document& doc) {
  List(top, "materials", [&](const Props& p, const std::string& name) {
    Material m;
    m.name = name;
    // Without this block, its fields keep the values that Material starts with.
    if (const json* pbr = p.Member("pbrMetallicRoughness")) {
      const Props q(*pbr, p.Where("pbrMetallicRoughness"));
      m.baseColorFactor = q.Numbers("baseColorFactor", 4);
      m.baseColor = ReadTextureInfo(q, "baseColorTexture");
      // The same index is kept twice, in the plain field and in the full texture reference; code
      // that changes one must change the other.
      m.baseColorTexture = m.baseColor.index;
      m.metallicFactor = q.Number("metallicFactor", 1);
      m.roughnessFactor = q.Number("roughnessFactor", 1);
      m.metallicRoughness = ReadTextureInfo(q, "metallicRoughnessTexture");
    }
    m.normal = ReadTextureInfo(p, "normalTexture", "scale");
    m.occlusion = ReadTextureInfo(p, "occlusionTexture", "strength");
    m.emissive = ReadTextureInfo(p, "emissiveTexture");
    m.emissiveFactor = p.Numbers("emissiveFactor", 3);
    m.alphaMode = p.Text("alphaMode", "OPAQUE");
    m.alphaCutoff = p.Number("alphaCutoff", 0.5);
    m.doubleSided = p.Bool("doubleSided", false);
    if (const json* extensions = p.Member("extensions")) {
      // The presence of the key is enough, as the extension has no settings of its own.
      m.unlit = extensions->contains("KHR_materials_unlit");
      const Props e(*extensions, p.Where("extensions"));
      if (const json* strength = e.Member("KHR_materials_emissive_strength"))
        m.emissiveStrength = Props(*strength, e.Where("KHR_materials_emissive_strength")).Number("emissiveStrength", 1);
    }
    doc.materials.push_back(std::move(m));
  });
  List(top, "textures", [&](const Props& p, const std::string& name) {
    Texture texture;
    texture.name = name;
    // Both indices are optional and -1 when absent, so users of a texture must test them before
    // looking anything up.
    texture.source = p.Index("source");
    texture.sampler = p.Index("sampler");
    doc.textures.push_back(std::move(texture));
  });
  List(top, "samplers", [&](const Props& p, const std::string& name) {
    Sampler sampler;
    sampler.name = name;
    sampler.wrapS = WrapMode(p, "wrapS");
    sampler.wrapT = WrapMode(p, "wrapT");
    doc.samplers.push_back(std::move(sampler));
  });
  List(top, "images", [&](const Props& p, const std::string& name) {
    Image image;
    image.name = name;
    // An image may come from a uri or from a buffer view. Neither is demanded here, and
    // Converter::InputFiles looks at both to find the external ones.
    image.uri = p.Text("uri");
    image.mimeType = p.Text("mimeType");
    image.bufferView = p.Index("bufferView");
    doc.images.push_back(std::move(image));
  });
}

void ReadAnimations(const json& top, Document& doc) {
  List(top, "animations", [&](const Props& p, const std::string& name) {
    Animation anim;
    anim.name = name;
    // Shared by the two lists of an animation. An absent list is left empty, and each entry is
    // handed on with its path, such as animations[0].channels[2], for messages.
    const auto each = [&](const char* key, auto&& read) {
      const json* list = p.Find(key);
      if (!list) return;
      if (!list->is_array()) Fail(p.Where(key) + ": expected a list, got " + Describe(*list));
      for (size_t i = 0; i < list->size(); ++i) read(Props((*list)[i], p.Where(key) + "[" + std::to_string(i) + "]"));
    };
    each("channels", [&](const Props& c) {
      AnimationChannel channel;
      // Refers to the samplers of this same animation, which are read after the channels, so it
      // cannot be compared with their number yet.
      channel.sampler = c.Index("sampler", true);
      const json* target = c.Member("target");
      if (!target) Fail(c.Where() + ": has no target");
      const Props t(*target, c.Where("target"));
      // The node may be absent, which gives -1, while the path is required. The path's text is
      // stored without a check against the known ones.
      channel.node = t.Index("node");
      channel.path = t.Text("path", {}, true);
      anim.channels.push_back(std::move(channel));
    });
    each("samplers", [&](const Props& s) {
      AnimationSampler sampler;
      sampler.input = s.Index("input", true);
      sampler.output = s.Index("output", true);
      // An absent interpolation means LINEAR; any other text is stored as written.
      sampler.interpolation = s.Text("interpolation", "LINEAR");
      anim.samplers.push_back(std::move(sampler));
    });
    doc.animations.push_back(std::move(anim));
  });
}

// The scenes, the default one, and how many cameras there are (nodes name
// them; nothing else of them is read).
void ReadScenes(const json& top, Document& doc) {
  List(top, "scenes", [&](const Props& p, const std::string& name) {
    Scene scene;
    scene.name = name;
    scene.nodes = p.Indices("nodes");
    doc.scenes.push_back(std::move(scene));
  });
  // A single index, not a list, so it is read here directly. When it is absent, doc.scene keeps
  // its initial value.
  if (const auto it = top.find("scene"); it != top.end()) {
    int64_t index;
    if (!AsInteger(*it, 0, INT_MAX, index)) Fail("scene: expected an index, got " + Describe(*it));
    doc.scene = static_cast<int>(index);
  }
  if (const auto it = top.find("cameras"); it != top.end()) {
    if (!it->is_array()) Fail("cameras: expected a list, got " + Describe(*it));
    doc.cameras = it->size();
  }
}

void CheckExtensions(const json& top) {
  const auto it = top.find("extensionsRequired");
  // Only what the asset calls required can stop the read. Extensions it merely uses are not
  // examined here.
  if (it == top.end()) return;
  if (!it->is_array()) Fail("extensionsRequired: expected a list, got " + Describe(*it));
  static const std::set<std::string> supported = {"KHR_mesh_quantization", "KHR_materials_unlit",
                                                  "KHR_materials_emissive_strength", "KHR_texture_transform"};
  for (const json& e : *it) {
    if (!e.is_string()) Fail("extensionsRequired: expected a list of texts, got " + Describe(e) + " in it");
    const std::string& name = e.get_ref<const std::string&>();
    // Draco depends on the build, so it is asked for apart from the fixed set: the same asset may
    // be read by one build and refused by another.
    if (supported.count(name) || (name == kDraco && HaveDraco())) continue;
    std::string what = Quoted(name);
    if (name == kDraco) what += " (Draco mesh compression)";
    if (name == "EXT_meshopt_compression") what += " (meshopt compression)";
    Fail("extensionsRequired: " + what + " is not supported by this build");
  }
}

}  // namespace

// Leaves by throwing, so code after a call may rely on the condition just tested. Functions such
// as ElementType and ParseJson end in it without returning a value.
void Fail(const std::string& message) { throw Error{message}; }

std::string Quoted(const std::string& text) { return JsonCursor::Quote(text); }

std::string Object(const char* list, size_t index, const std::string& name) {
  // Gives the place as the asset's structure has it, for example nodes[3], followed by the quoted
  // name when there is one.
  std::string s = std::string(list) + "[" + std::to_string(index) + "]";
  if (!name.empty()) s += " (" + Quoted(name) + ")";
  return s;
}

bool HaveDraco() {
#if defined(RIGLOFT_HAVE_DRACO)
  return true;
#else
  return false;
#endif
}

size_t ComponentSize(int componentType) {
  switch (componentType) {
    case kByte:
    case kUnsignedByte: return 1;
    case kShort:
    case kUnsignedShort: return 2;
    case kUnsignedInt:
    case kFloat: return 4;
    // 0 marks a type that is not one of the six; a caller that divides by the size must rule it
    // out first.
    default: return 0;
  }
}

// The type constant is itself the number of components, so the bounds test is all that is needed;
// values outside it give 0.
size_t ComponentCount(int type) { return type >= kScalar && type <= kMat4 ? static_cast<size_t>(type) : 0; }

std::string DecodeUri(const std::string& uri) {
  std::string out;
  for (size_t i = 0; i < uri.size(); ++i) {
    // Takes an escape only when two hex digits follow: a%20b becomes "a b", while a lone % or a
    // trailing %2 stays as written. The text is decoded once, so %2541 ends as %41.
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

// Accepts base64 data URIs only. On failure bytes is left as it was, since the result is built in
// out and moved over at the end; mimeType may have been set by then.
bool DecodeDataUri(const std::string& uri, std::string& bytes, std::string* mimeType) {
  if (uri.compare(0, 5, "data:") != 0) return false;
  const size_t comma = uri.find(',');
  if (comma == std::string::npos) return false;
  const std::string header = uri.substr(5, comma - 5);
  // The header must end in ";base64" in lower case. Seven characters are enough, so a URI without
  // a MIME type passes and gives an empty one.
  if (header.size() < 7 || header.compare(header.size() - 7, 7, ";base64") != 0) return false;
  if (mimeType) *mimeType = header.substr(0, header.find(';'));
  std::string out;
  out.reserve((uri.size() - comma) / 4 * 3);
  uint32_t bits = 0;
  int count = 0;
  size_t padding = 0;
  for (size_t i = comma + 1; i < uri.size(); ++i) {
    const char c = uri[i];
    int v;
    // Takes both base64 alphabets: - and _ count as + and /. Other characters, blanks and line
    // breaks included, fail the whole text.
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+' || c == '-') v = 62;
    else if (c == '/' || c == '_') v = 63;
    else if (c == '=') {
      ++padding;
      continue;
    } else {
      return false;
    }
    if (padding) return false;  // data after the padding
    bits = bits << 6 | static_cast<uint32_t>(v);
    // Four characters of 6 bits make 24 bits, or 3 bytes: TWFu has the values 19, 22, 5 and 46,
    // which join to 0x4D616E, the text "Man".
    if (++count == 4) {
      out += static_cast<char>(bits >> 16);
      out += static_cast<char>(bits >> 8 & 0xFF);
      out += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
  }
  // A single character left over holds 6 bits, too few for a byte.
  if (count == 1) return false;
  // Two characters hold 12 bits, of which the low 4 are filler: TQ gives 19 * 64 + 16 = 1232, and
  // 1232 >> 4 is 77, the letter M.
  if (count == 2) out += static_cast<char>(bits >> 4);
  // Three characters hold 18 bits: two bytes and 2 bits of filler, so TWE gives "Ma". The = signs
  // are not needed for this, as count alone decides.
  if (count == 3) {
    out += static_cast<char>(bits >> 10);
    out += static_cast<char>(bits >> 2 & 0xFF);
  }
  bytes = std::move(out);
  return true;
}

bool HasScheme(const std::string& uri) {
  // "scheme:" with a scheme of two letters or more (one letter is a drive).
  size_t i = 0;
  while (i < uri.size() &&
         (std::isalnum(static_cast<unsigned char>(uri[i])) || uri[i] == '+' || uri[i] == '-' || uri[i] == '.'))
    ++i;
  return i >= 2 && i < uri.size() && uri[i] == ':' && std::isalpha(static_cast<unsigned char>(uri[0]));
}

std::string ImageExtension(const std::string& bytes, const std::string& mime) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // The leading bytes decide before the MIME type does, so a PNG labelled image/jpeg still gets
  // .png. The size tests come first because bytes may be empty.
  if (bytes.size() >= 4 && byte(0) == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') return ".png";
  if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xD8) return ".jpg";
  if (mime == "image/png") return ".png";
  if (mime == "image/jpeg") return ".jpg";
  if (mime == "image/webp") return ".webp";
  if (mime == "image/ktx2") return ".ktx2";
  return ".bin";
}

// Defined here, where InputFile is a complete type: destroying the unique_ptrs in files needs its
// destructor.
Document::Document() = default;
Document::~Document() = default;

bool Document::Changed() const {
  // Covers the external buffer files opened by ReadBuffers. Buffers from data URIs or the binary
  // chunk have no entry in files.
  for (const auto& file : files)
    if (file->Changed()) return true;
  return false;
}

void ReadDocument(std::string_view content, const std::string& baseDir, Document& doc) {
  // The first four bytes decide between the two forms, not a file name. Anything without the mark
  // is taken as JSON text.
  const bool binary = content.size() >= 4 && content.compare(0, 4, "glTF") == 0;
  Container container;
  if (binary) container = ReadContainer(content);
  else container.json = content;
  // The tree lives until this function returns, and the Props made below refer into it. What doc
  // keeps are copies, so nothing in doc depends on the tree afterwards.
  const ParsedJson parsed(ParseJson(container.json));
  const json& top = *parsed;
  if (!top.is_object()) Fail("not a readable glTF 2.0 asset: the JSON is " + Describe(top) + ", not an object");
  // The key is tested first because operator[] on a const json requires it to exist.
  const json* asset = top.contains("asset") ? &top["asset"] : nullptr;
  if (!asset) Fail("has no asset (not a glTF 2.0 asset)");
  doc.version = Props(*asset, "asset").Text("version", {}, true);
  // The dot belongs to the test: 2.0 and 2.1 pass, while 20.0 and a bare 2 are refused.
  if (doc.version.compare(0, 2, "2.") != 0) Fail("asset.version: " + Quoted(doc.version) + " is not glTF 2.x");
  // Placed before the buffers, so that an asset with an unsupported required extension is refused
  // before any of its files is opened.
  CheckExtensions(top);
  ReadBuffers(top, container, binary, baseDir, doc);
  List(top, "bufferViews", [&](const Props& p, const std::string& name) {
    BufferView view;
    view.name = name;
    view.buffer = p.Index("buffer", true);
    view.byteOffset = p.Size("byteOffset", 0);
    view.byteLength = p.Size("byteLength", 1, true);
    // The smallest stride accepted is 1, so 0 can stand for a view that gives none.
    view.byteStride = static_cast<size_t>(p.Int("byteStride", 1, 252, 0));
    doc.bufferViews.push_back(std::move(view));
  });
  ReadAccessors(top, doc);
  ReadMeshes(top, doc);
  ReadNodesAndSkins(top, doc);
  ReadMaterials(top, doc);
  ReadAnimations(top, doc);
  ReadScenes(top, doc);
}

}  // namespace rigloft::input::gltf
