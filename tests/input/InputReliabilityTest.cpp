// Hostile and unusual input: what reaches the export through LoadInput (the
// one entry for input files) must end in a scene or in one clear line naming
// the file and what is wrong, never in a crash, a hang, a read outside the
// asset's folder or an allocation a small file asks for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "input/GltfDocument.h"
#include "input/GltfFile.h"
#include "input/InputFile.h"
#include "input/JsonCursor.h"
#include "input/LoadInput.h"
#include "reader/FbxReader.h"
#include "tests/support/GltfBuilder.h"
#include "tests/support/TestFiles.h"

#if defined(RIGLOFT_HAVE_DRACO)
#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>
#endif

namespace rigloft::input {
namespace {

using test::GltfBuilder;
using json = GltfBuilder::json;

// Two 4x4 matrices stored column by column, so the translation sits in elements 12 to 14 of each.
// The first is the identity, for the root at the origin; the second moves by -1 in y, the inverse
// of the tip's rest position (0, 1, 0).
const std::vector<float> kTwoBinds = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0,  0, 1,
                                      1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};

// Two joints (root, tip at y = 1), a skinned quad, one animation turning the
// tip over one second.
GltfBuilder Rig() {
  // The order of the calls fixes the indices the tests use. Nodes come out as 0 root, 1 tip, 2
  // body; accessors as 0 inverse binds, 1 positions, 2 joints, 3 weights, 4 indices, 5 times, 6
  // turns. Messages such as "accessors[1]" for POSITION depend on it, so new data belongs after
  // these calls.
  GltfBuilder b;
  b.Add("nodes", {{"name", "root"}, {"children", {1}}});
  b.Add("nodes", {{"name", "tip"}, {"translation", {0, 1, 0}}});
  b.Add("skins", {{"joints", {0, 1}}, {"inverseBindMatrices", b.Floats(kTwoBinds, "MAT4")}});
  // Corners (0,0), (1,0), (1,2), (0,2): 4 elements of 12 bytes, the 48 bytes quoted by the count
  // test, with a diagonal of 2.236 that the animated scale test's percentage rests on.
  const int position = b.Floats({0, 0, 0, 1, 0, 0, 1, 2, 0, 0, 2, 0}, "VEC3", true);
  // The lower corners 0 and 1 follow joint 0, the upper corners 2 and 3 joint 1. With a single
  // weight of 1 each, a corner moves rigidly with its joint.
  const int joints = b.Unsigned({0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, 5121, "VEC4");
  const int weights = b.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, "VEC4");
  const int indices = b.Unsigned({0, 1, 2, 0, 2, 3}, 5123, "SCALAR");
  b.Add("meshes", {{"name", "quad"},
                   {"primitives",
                    {{{"attributes", {{"POSITION", position}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights}}},
                      {"indices", indices}}}}});
  b.Add("nodes", {{"name", "body"}, {"mesh", 0}, {"skin", 0}});
  const int times = b.Floats({0, 1}, "SCALAR", true);
  // Quaternions as x, y, z, w: no turn at 0 s, then a quarter turn about z at 1 s, since sin 45° =
  // cos 45° = 0.7071068.
  const int turns = b.Floats({0, 0, 0, 1, 0, 0, 0.7071068f, 0.7071068f}, "VEC4");
  b.Add("animations", {{"name", "Turn"},
                       {"channels", {{{"sampler", 0}, {"target", {{"node", 1}, {"path", "rotation"}}}}}},
                       {"samplers", {{{"input", times}, {"output", turns}}}}});
  return b;
}

// Goes through the byte entry, so no file is needed; the name is what messages start with. It
// doesn't settle the format: the nesting test passes binary content under a .gltf name.
bool Load(const std::string& content, SceneImport& import, std::string& error, const std::string& name = "rig.glb") {
  return LoadInputBytes(content, name, "out.fbx", import, error);
}

// The expectation isn't fatal, so the message is returned even when the load wrongly succeeds, and
// the caller's comparison then reports the case too.
std::string Fails(const std::string& content, const std::string& name = "rig.glb") {
  SceneImport import;
  std::string error;
  EXPECT_FALSE(Load(content, import, error, name));
  return error;
}

// Overwrites four bytes in place and never grows the string, so at + 4 must lie within it. memcpy
// allows any alignment and uses the host's byte order, which has to be little-endian to match the
// container's.
void SetU32(std::string& bytes, size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
uint32_t U32(const std::string& bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, &bytes[at], 4);
  return v;
}

// --- the binary container -------------------------------------------------

TEST(InputReliability, BinaryContainerLengthsAreCheckedAgainstTheFile) {
  const std::string glb = Rig().Glb();
  // 12 bytes of file header and 8 of the JSON chunk's header come before the JSON, whose length is
  // stored at byte 12. The BIN chunk's length is thus at bin, its type at bin + 4 and its data at
  // bin + 8.
  const size_t bin = 20 + U32(glb, 12);  // the BIN chunk's header
  struct Case {
    const char* label;
    std::function<void(std::string&)> spoil;
    std::string message;
  };
  // The expected numbers are computed from the intact container, as each case spoils its own copy.
  // Each case breaks one length, version or boundary, so that the message can be pinned to the
  // check meant.
  const Case cases[] = {
      // The BIN chunk claims the 8 bytes of its own header more than there are.
      {"BIN chunk 8 bytes long", [&](std::string& g) { SetU32(g, bin, U32(g, bin) + 8); },
       "rig.glb: the binary container's chunk 1 claims " + std::to_string(U32(glb, bin) + 8) + " bytes; " +
           std::to_string(U32(glb, bin)) + " follow its header"},
      {"header longer than the file", [](std::string& g) { SetU32(g, 8, U32(g, 8) + 4); },
       "rig.glb: the binary container's header gives " + std::to_string(glb.size() + 4) + " bytes; the file holds " +
           std::to_string(glb.size())},
      {"JSON chunk past the end", [](std::string& g) { SetU32(g, 12, 0x7FFFFFF0u); },
       "rig.glb: the binary container's chunk 0 claims 2147483632 bytes; " + std::to_string(glb.size() - 20) +
           " follow its header"},
      {"version 1", [](std::string& g) { SetU32(g, 4, 1); },
       "rig.glb: binary container version 1 (only version 2 is read)"},
      {"cut in the header", [](std::string& g) { g.resize(10); },
       "rig.glb: the binary container ends within its 12-byte header"},
      {"cut in a chunk header",
       [&](std::string& g) {
         // Leaves the chunk's length field and cuts off its type. The file header's total is then
         // set to the new size; otherwise it would also claim more than the file holds, which is
         // another case's fault.
         g.resize(bin + 4);
         SetU32(g, 8, static_cast<uint32_t>(g.size()));
       },
       "rig.glb: the binary container's chunk 1 ends within its 8-byte header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string spoiled = glb;
    c.spoil(spoiled);
    EXPECT_EQ(Fails(spoiled), c.message);
  }
}

// --- JSON nesting ----------------------------------------------------------

TEST(InputReliability, DeeplyNestedJsonIsRefusedBeforeAnythingWalksIt) {
  for (const bool binary : {false, true}) {
    GltfBuilder b = Rig();
    // 20,000 levels: deeper than a recursive walk survives on any stack.
    std::string deep = std::string(20000, '[') + std::string(20000, ']');
    std::string text = b.Gltf();
    // The last closing brace is the root object's, so the brackets become one more member of the
    // document.
    text.insert(text.rfind('}'), ", \"extras\": " + deep);
    if (binary) {
      // The binary variant is rebuilt by hand around a longer JSON chunk. The brackets are spliced
      // into the text after dump(), so the test's own JSON object never holds the nesting and
      // needn't recurse through it.
      std::string glb = b.Glb();
      const uint32_t jsonLength = U32(glb, 12);
      json doc = json::parse(glb.substr(20, jsonLength));
      std::string newJson = doc.dump();
      newJson.insert(newJson.rfind('}'), ",\"extras\":" + deep);
      while (newJson.size() % 4) newJson += ' ';
      // The BIN chunk with its header is carried over unchanged; the JSON is padded with spaces to
      // a multiple of 4 so that this chunk starts aligned.
      const std::string rest = glb.substr(20 + jsonLength);
      text = glb.substr(0, 12);
      // The total is 12 bytes of header, 8 of chunk header, the new JSON and the old rest. The
      // length at 12 and the type at 16 can be written only after the eight zero bytes have been
      // appended, since SetU32 and memcpy need the room to exist.
      SetU32(text, 8, static_cast<uint32_t>(20 + newJson.size() + rest.size()));
      text += std::string(8, '\0');
      SetU32(text, 12, static_cast<uint32_t>(newJson.size()));
      std::memcpy(&text[16], "JSON", 4);
      text += newJson + rest;
    }
    const std::string error = Fails(text, "deep.gltf");
    // rfind with position 0 tests for a prefix; the line and column after it differ between the
    // two variants and are left open.
    EXPECT_EQ(error.rfind("deep.gltf: JSON nested more than 128 levels deep (line ", 0), 0u) << error;
  }
  // A real asset's nesting reads.
  SceneImport import;
  std::string error;
  EXPECT_TRUE(Load(Rig().Gltf(), import, error, "rig.gltf")) << error;
}

// --- files that are no files -----------------------------------------------

TEST(InputReliability, DevicesFoldersAndSocketsAreRefusedBeforeReading) {
  test::ScopedTempDir dir;
  // The two devices never reach an end, so a loader that read first and judged later would hang
  // here. A missing file is included to keep its message apart from that for a path of the wrong
  // kind.
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/zero", "/dev/zero: not a regular file (a device, pipe or socket)"},
      {"/dev/urandom", "/dev/urandom: not a regular file (a device, pipe or socket)"},
      {dir.Path(), dir.Path() + ": is a folder, not a file"},
      {dir.File("missing.json"), dir.File("missing.json") + ": cannot be opened"},
  };
  for (const auto& [path, message] : cases) {
    SceneImport import;
    std::string error;
    EXPECT_FALSE(LoadInput(path, "out.fbx", import, error)) << path;
    EXPECT_EQ(error, message);
  }
}

TEST(InputReliability, AHugeFileOfZerosIsToldFromItsFirstBytes) {
  // 2 GB of zeros that take no disk: refused at its first byte, with no
  // buffer of its size.
  test::ScopedTempDir dir;
  const std::string path = dir.File("zeros.json");
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // Extending with ftruncate leaves a hole instead of written blocks. The shift is done in off_t
  // because 2 << 30 is 2147483648, one more than a 32-bit int holds.
  ASSERT_EQ(ftruncate(fd, off_t{2} << 30), 0);
  close(fd);
  SceneImport import;
  std::string error;
  EXPECT_FALSE(LoadInput(path, "out.fbx", import, error));
  EXPECT_EQ(error.rfind(path + ": invalid JSON at line 1, column 1", 0), 0u) << error;
}

// A pipe's writer in a thread: the reader must read it once, to its end.
class PipeWriter {
 public:
  explicit PipeWriter(std::string bytes) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    read_ = fds[0];
    // Writing needs its own thread: once the pipe is full, write blocks until someone reads, and
    // the test's thread is the one that will. The bytes are moved into the lambda, so they live as
    // long as the thread.
    thread_ = std::thread([fd = fds[1], bytes = std::move(bytes)] {
      size_t done = 0;
      while (done < bytes.size()) {
        // write may take fewer bytes than offered, so the loop goes on from where the last call
        // stopped.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      // Closing the write end is what gives the reader its end of file; with it open, a read to
      // the end would wait forever.
      close(fd);
    });
  }
  // Joins before closing the read end, because a write to a pipe without a reader raises SIGPIPE.
  // The join returns once the writer is done, so content larger than the pipe must have been read
  // by then.
  ~PipeWriter() {
    thread_.join();
    close(read_);
  }
  // Names the process's own descriptor as a path, so LoadInput can open it like a file. It's valid
  // while this object lives.
  std::string Path() const { return "/dev/fd/" + std::to_string(read_); }

 private:
  int read_ = -1;
  std::thread thread_;
};

// Bytes taken from a pipe can't be read again, so a loader that looked at the start to tell the
// format and then opened the path anew would lose them. The three contents cover a scene, a binary
// and a text asset.
TEST(InputReliability, APipeIsReadOnce) {
  // Padded past what a pipe holds at once (64 KB).
  const std::string scene =
      test::ReadFileBytes(std::string(std::getenv("RIGLOFT_TEST_DATA")) + "/demo.json") + std::string(200000, ' ');
  // The padding alone is exactly 200000 bytes, so a larger size shows that demo.json was found and
  // isn't empty. Trailing spaces are valid JSON whitespace.
  ASSERT_GT(scene.size(), 200000u);
  GltfBuilder b = Rig();
  // A scene file larger than a pipe holds at once, and a glTF asset.
  for (const std::string& content : {scene, b.Glb(), b.Gltf()}) {
    PipeWriter writer(content);
    SceneImport import;
    std::string error;
    ASSERT_TRUE(LoadInput(writer.Path(), "out.fbx", import, error)) << error;
    EXPECT_FALSE(import.scene.bones.empty());
  }
}

// Opening a named pipe for reading blocks until a writer comes, so a missing check would show as a
// hang. Unlike the pipe given as the main input above, one named by a buffer or read as FBX is
// refused.
TEST(InputReliability, NamedPipesAreRefusedWhereAFileIsRead) {
  test::ScopedTempDir dir;
  const std::string fifo = dir.File("rig.bin");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A buffer naming a pipe: refused without opening it (nothing writes it).
  GltfBuilder b = Rig();
  test::WriteFileBytes(dir.File("rig.gltf"), b.Gltf("rig.bin"));
  SceneImport import;
  std::string error;
  EXPECT_FALSE(LoadInput(dir.File("rig.gltf"), "out.fbx", import, error));
  EXPECT_EQ(error,
            dir.File("rig.gltf") + ": buffers[0]: file \"rig.bin\": not a regular file (a device, pipe or socket)");
  // dump and verify read through the FBX reader.
  FbxReader reader;
  // Read needs a visitor, but what counts here is the refusal, so the callbacks do nothing.
  struct Nothing : FbxVisitor {
    void BeginRecord(const std::string&, uint64_t) override {}
    void Value(const FbxValue&) override {}
    void EndValues(bool) override {}
    void EndRecord() override {}
  } visitor;
  EXPECT_FALSE(reader.Read(fifo, visitor, FbxReadOptions::Strict()));
  // The FBX reader words this differently from LoadInput, both in the prefix and in the order of
  // the kinds, so the two texts are pinned separately.
  EXPECT_EQ(reader.Error(), "cannot read " + fifo + ": not a regular file (a pipe, device or socket)");
}

TEST(InputReliability, AMappedFileCutShortWhileReadIsCaughtNotFatal) {
  test::ScopedTempDir dir;
  const std::string path = dir.File("scene.json");
  test::WriteFileBytes(path, std::string(1 << 20, ' '));
  InputFile file;
  std::string error;
  // The file must be open before it is cut: the truncation has to hit bytes the object already
  // offers at their old length of 1 MB.
  ASSERT_TRUE(file.Open(path, true, error)) << error;
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  // Every page past the new end would fault.
  size_t sum = 0;
  // Touches each byte, and so each page. Adding them up and checking the sum below gives the reads
  // a use, so they can't be dropped as dead code.
  for (char c : file.Bytes()) sum += static_cast<unsigned char>(c);
  // An upper bound, because what a lost page reads as isn't fixed: 1048576 spaces of value 32 give
  // 33554432, and zeros in their place give less.
  EXPECT_LE(sum, size_t{' '} * (1 << 20));
  // Asked after the reading, since the bytes seen may be a mixture and the caller needs to know
  // not to rely on them.
  EXPECT_TRUE(file.Changed());

  // An unchanged file is not.
  test::WriteFileBytes(path, "{}");
  InputFile same;
  ASSERT_TRUE(same.Open(path, true, error)) << error;
  EXPECT_EQ(same.Bytes(), "{}");
  EXPECT_FALSE(same.Changed());
}

// --- buffers outside the asset's folder ------------------------------------

TEST(InputReliability, BufferUrisMustResolveInsideTheAssetsFolder) {
  test::ScopedTempDir root;
  const std::string asset = root.File("asset"), outside = root.File("secret.bin");
  ASSERT_EQ(mkdir(asset.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((asset + "/sub").c_str(), 0700), 0);
  GltfBuilder b = Rig();
  // The outside file holds the very bytes the asset needs. If it were missing or too short, the
  // load could fail for that reason and hide a path check that doesn't work.
  test::WriteFileBytes(outside, b.bin);
  test::WriteFileBytes(asset + "/sub/rig.bin", b.bin);
  // The link's own path lies in the folder and its target doesn't, so comparing the text of paths
  // isn't enough; the link has to be followed.
  ASSERT_EQ(symlink(outside.c_str(), (asset + "/link.bin").c_str()), 0);
  const std::pair<std::string, std::string> refused[] = {
      {"../secret.bin", "lies outside the asset's folder"},
      {"%2e%2e/secret.bin", "lies outside the asset's folder"},
      {"sub/../../secret.bin", "lies outside the asset's folder"},
      {"link.bin", "lies outside the asset's folder"},
      {outside, "is not a file in the asset's folder"},
      {"file://" + outside, "is not a file in the asset's folder"},
  };
  for (const auto& [uri, reason] : refused) {
    SCOPED_TRACE(uri);
    test::WriteFileBytes(asset + "/rig.gltf", b.Gltf(uri));
    SceneImport import;
    std::string error;
    EXPECT_FALSE(LoadInput(asset + "/rig.gltf", "out.fbx", import, error));
    // The message quotes the URI as written in the asset, before decoding, so that a user can
    // search for it.
    EXPECT_EQ(error, asset + "/rig.gltf: buffers[0].uri: " + JsonCursor::Quote(uri) + " " + reason);
  }
  // The counterpart: a subfolder, a "." step and an encoded slash all resolve to
  // asset/sub/rig.bin, so the check must judge the resolved path and not refuse dots or escapes as
  // such.
  for (const std::string uri : {"sub/rig.bin", "sub/./rig.bin", "sub%2Frig.bin"}) {
    test::WriteFileBytes(asset + "/rig.gltf", b.Gltf(uri));
    SceneImport import;
    std::string error;
    EXPECT_TRUE(LoadInput(asset + "/rig.gltf", "out.fbx", import, error)) << uri << ": " << error;
  }
}

// --- sizes checked before memory is taken ----------------------------------

TEST(InputReliability, CountsAreCheckedBeforeAnythingIsAllocated) {
  // Follows the primitive's POSITION index to its accessor. The explicit json& return type
  // matters: with a deduced type the lambda would return a copy, and the cases would spoil that
  // instead of the document.
  const auto position = [](GltfBuilder& b) -> json& {
    return b.doc["accessors"]
                [static_cast<size_t>(b.doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"].get<int>())];
  };
  struct Case {
    const char* label;
    std::function<void(GltfBuilder&)> spoil;
    std::string message;
  };
  // The declared sizes are far beyond the few bytes in the file: 300000000 positions of 12 bytes
  // would take 3.6 GB. The messages show that the limits are applied to the counts themselves.
  const Case cases[] = {
      {"300 million positions over a 48-byte view", [&](GltfBuilder& b) { position(b)["count"] = 300000000; },
       "rig.glb: meshes[0] (\"quad\").primitives[0].attributes.POSITION (accessors[1]): 300000000 elements from byte 0 "
       "do not fit in their buffer view (48 bytes)"},
      {"300 million zeros without a view",
       [&](GltfBuilder& b) {
         // Without a view, glTF defines an accessor's elements as zeros, so no buffer length
         // bounds the count and a fixed limit has to.
         position(b).erase("bufferView");
         position(b)["count"] = 300000000;
       },
       "rig.glb: meshes[0] (\"quad\").primitives[0].attributes.POSITION (accessors[1]): 300000000 elements without a "
       "buffer view (at most 64 MB of them are read)"},
      {"a stride shorter than an element",
       [&](GltfBuilder& b) { b.doc["bufferViews"][position(b)["bufferView"].get<size_t>()]["byteStride"] = 4; },
       "rig.glb: meshes[0] (\"quad\").primitives[0].attributes.POSITION (accessors[1]): bufferViews[1].byteStride: 4 "
       "bytes is less than an element's 12"},
      {"160,000 seconds over 2 joints",
       [](GltfBuilder& b) {
         // 160000 s at 60 frames per second is 9600000 steps and so 9600001 frames; over 2 bones
         // that makes 19200002 keys, above the 16000000 allowed. One bone alone would stay below,
         // so the product is what must be checked.
         const int times = b.Floats({0, 160000}, "SCALAR", true);
         b.doc["animations"][0]["samplers"][0]["input"] = times;
       },
       "rig.glb: animations[0] (\"Turn\"): 9600001 frames (0.000000 s to 160000.000000 s at 60 per second) of 2 bones "
       "exceed the 16000000 keys an animation may hold"},
      {"nine sets of joints and weights",
       [](GltfBuilder& b) {
         auto& attributes = b.doc["meshes"][0]["primitives"][0]["attributes"];
         // Sets 1 to 8 join the existing set 0, which makes nine, one more than is read. They
         // reuse set 0's accessors, so their data is valid and the number of sets is the fault.
         for (int set = 1; set < 9; ++set) {
           attributes["JOINTS_" + std::to_string(set)] = attributes["JOINTS_0"];
           attributes["WEIGHTS_" + std::to_string(set)] = attributes["WEIGHTS_0"];
         }
       },
       "rig.glb: meshes[0] (\"quad\").primitives[0].attributes: 9 sets of JOINTS_n and WEIGHTS_n (at most 8 are read)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GltfBuilder b = Rig();
    c.spoil(b);
    EXPECT_EQ(Fails(b.Glb()), c.message);
  }
}

// --- results that are no numbers -------------------------------------------

TEST(InputReliability, NonFiniteResultsAreRefusedNamingTheObject) {
  GltfBuilder b = Rig();
  // 1e300 is a valid JSON number and fits a double, but single precision ends near 3.4e38. The
  // value therefore turns infinite only on conversion, after parsing has accepted it.
  b.doc["nodes"][1]["translation"] = {0, 1e300, 0};
  EXPECT_EQ(Fails(b.Glb()),
            "rig.glb: animations[0] (\"Turn\"): nodes[1] (\"tip\") at frame 0: its pose is not a finite number in "
            "single precision");
  GltfBuilder c = Rig();
  c.doc["nodes"][1]["translation"] = {0, 1e300, 0};
  c.doc["animations"] = json::array();
  // Without the animation the pose is never asked for; the asset reads.
  SceneImport import;
  std::string error;
  EXPECT_TRUE(Load(c.Glb(), import, error)) << error;
}

// --- every refusal names the object, values cut -----------------------------

TEST(InputReliability, RefusalsNameTheObjectAndCutValues) {
  // 1 MB of text placed in a value and in a name, to show that messages quote a shortened form.
  const std::string huge(1 << 20, 'x');
  struct Case {
    const char* label;
    std::function<void(GltfBuilder&)> spoil;
    std::string message;
  };
  // Messages are given without the "rig.glb: " prefix, which the loop adds. An empty message marks
  // the case where just that prefix is checked.
  const Case cases[] = {
      {"negative count", [](GltfBuilder& b) { b.doc["accessors"][1]["count"] = -1; },
       "accessors[1].count: expected an integer from 1 to 4294967295, got -1"},
      {"negative byte offset", [](GltfBuilder& b) { b.doc["bufferViews"][1]["byteOffset"] = -8; },
       "bufferViews[1].byteOffset: expected an integer from 0 to 4294967295, got -8"},
      {"negative accessor offset", [](GltfBuilder& b) { b.doc["accessors"][2]["byteOffset"] = -4; },
       "accessors[2].byteOffset: expected an integer from 0 to 4294967295, got -4"},
      {"count as text", [](GltfBuilder& b) { b.doc["accessors"][0]["count"] = "two"; },
       "accessors[0].count: expected an integer from 1 to 4294967295, got the text \"two\""},
      {"no component type", [](GltfBuilder& b) { b.doc["accessors"][0].erase("componentType"); },
       "accessors[0]: has no componentType"},
      {"unknown element type", [](GltfBuilder& b) { b.doc["accessors"][0]["type"] = "VEC9"; },
       "accessors[0].type: \"VEC9\" is no element type (SCALAR, VEC2, VEC3, VEC4, MAT2, MAT3, MAT4)"},
      {"huge interpolation", [&](GltfBuilder& b) { b.doc["animations"][0]["samplers"][0]["interpolation"] = huge; },
       "animations[0] (\"Turn\").samplers[0].interpolation: " + JsonCursor::Quote(huge) + " is not supported"},
      {"huge name",
       [&](GltfBuilder& b) {
         // A long name is no fault in itself, so the count of 0 supplies the refusal that has to
         // quote it.
         b.doc["accessors"][0]["name"] = huge;
         b.doc["accessors"][0]["count"] = 0;
       },
       "accessors[0] (" + JsonCursor::Quote(huge) + ").count: expected an integer from 1 to 4294967295, got 0"},
      {"joint index not an index",
       [](GltfBuilder& b) {
         b.doc["skins"][0]["joints"] = {0, 1.5};
       },
       "skins[0].joints[1]: expected an index, got 1.5"},
      {"no asset",
       [](GltfBuilder& b) {
         b.doc.erase("asset");
         b.doc["asset2"] = 1;
       },
       ""},
      {"Draco required", [](GltfBuilder& b) { b.doc["extensionsRequired"] = {"EXT_meshopt_compression"}; },
       "extensionsRequired: \"EXT_meshopt_compression\" (meshopt compression) is not supported by this build"},
      {"unknown required extension", [](GltfBuilder& b) { b.doc["extensionsRequired"] = {"EXT_made_up"}; },
       "extensionsRequired: \"EXT_made_up\" is not supported by this build"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GltfBuilder b = Rig();
    c.spoil(b);
    const std::string error = Fails(b.Glb());
    if (c.message.empty()) {
      // Without "asset" the content is no glTF: the scene reader has its say.
      EXPECT_EQ(error.rfind("rig.glb: ", 0), 0u) << error;
    } else {
      EXPECT_EQ(error, "rig.glb: " + c.message);
    }
    // Applies to each case, but matters for the huge ones: their values are 1048576 characters
    // long, so an uncut quote would go far past 400.
    EXPECT_LT(error.size(), 400u);
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
  // A text asset's buffer without a URI has no bytes anywhere.
  json doc = json::parse(Rig().Gltf());
  // Removes the URI from the first buffer. Being first isn't enough for the exemption in the
  // message, since a text asset has no binary chunk to take the bytes from.
  doc["buffers"][0].erase("uri");
  EXPECT_EQ(Fails(doc.dump(), "rig.gltf"),
            "rig.gltf: buffers[0]: has no uri, and only the first buffer of a binary asset with a binary chunk may");
}

// --- Draco ------------------------------------------------------------------

#if defined(RIGLOFT_HAVE_DRACO)
// The rig with its quad compressed: positions, joints and weights in one
// Draco mesh, the glTF accessors without views.
std::string DracoRig() {
  GltfBuilder b = Rig();
  draco::TriangleSoupMeshBuilder builder;
  builder.Start(2);
  const int pos = builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
  const int jnt = builder.AddAttribute(draco::GeometryAttribute::GENERIC, 4, draco::DT_UINT8);
  const int wgt = builder.AddAttribute(draco::GeometryAttribute::GENERIC, 4, draco::DT_FLOAT32);
  // The same positions, joints and weights as in Rig(), repeated by hand; the test below compares
  // the two assets, so a change to one needs the same change here.
  const float p[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0}};
  const uint8_t j[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
  const float w[4] = {1, 0, 0, 0};
  const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
  // The builder takes values per face corner, not per vertex, so corners 0 and 2, shared by both
  // triangles, are given twice.
  for (int f = 0; f < 2; ++f) {
    const draco::FaceIndex face(static_cast<uint32_t>(f));
    builder.SetAttributeValuesForFace(pos, face, p[tris[f][0]], p[tris[f][1]], p[tris[f][2]]);
    builder.SetAttributeValuesForFace(jnt, face, j[tris[f][0]], j[tris[f][1]], j[tris[f][2]]);
    builder.SetAttributeValuesForFace(wgt, face, w, w, w);
  }
  std::unique_ptr<draco::Mesh> mesh = builder.Finalize();
  // No quantization is requested, so positions come back bit for bit, as the exact comparison of
  // faces below requires.
  draco::Encoder encoder;
  encoder.SetSpeedOptions(10, 10);
  draco::EncoderBuffer buffer;
  EXPECT_TRUE(encoder.EncodeMeshToBuffer(*mesh, &buffer).ok());
  while (b.bin.size() % 4) b.bin += '\0';
  // Taken after the padding, so the compressed view starts at a multiple of 4 behind the rig's own
  // data.
  const size_t offset = b.bin.size();
  b.bin.append(buffer.data(), buffer.size());
  const int view = b.Add("bufferViews", {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", buffer.size()}});
  json& prim = b.doc["meshes"][0]["primitives"][0];
  // The accessors keep their type and count but lose their views, as do the indices below. With
  // the views left in, a loader that ignored the extension could read the plain data and still
  // pass.
  for (const char* key : {"POSITION", "JOINTS_0", "WEIGHTS_0"})
    b.doc["accessors"][prim["attributes"][key].get<size_t>()].erase("bufferView");
  b.doc["accessors"][prim["indices"].get<size_t>()].erase("bufferView");
  // The extension refers to attributes by Draco's unique ids, so these are asked of the finished
  // mesh; the numbers AddAttribute returned serve only to find the attributes.
  prim["extensions"] = {{"KHR_draco_mesh_compression",
                         {{"bufferView", view},
                          {"attributes",
                           {{"POSITION", mesh->attribute(pos)->unique_id()},
                            {"JOINTS_0", mesh->attribute(jnt)->unique_id()},
                            {"WEIGHTS_0", mesh->attribute(wgt)->unique_id()}}}}}};
  b.doc["extensionsUsed"] = {"KHR_draco_mesh_compression"};
  b.doc["extensionsRequired"] = {"KHR_draco_mesh_compression"};
  return b.Glb();
}

TEST(InputReliability, DracoCompressedPrimitivesAreDecoded) {
  SceneImport plain, draco;
  std::string error;
  ASSERT_TRUE(Load(Rig().Glb(), plain, error)) << error;
  ASSERT_TRUE(Load(DracoRig(), draco, error)) << error;
  const SceneObject& a = plain.scene.objects.at(0);
  const SceneObject& b = draco.scene.objects.at(0);
  // The same triangles over the same corners, whatever order the decoder
  // gives the points in: compare the corners' positions face by face.
  ASSERT_EQ(b.FaceCount(), a.FaceCount());
  // Each entry is a face's nine floats, three corners of x, y, z. A multiset ignores the order of
  // faces and the numbering of vertices but keeps repeated faces, and the corner order within a
  // face still has to match.
  std::multiset<std::vector<float>> facesA, facesB;
  for (const auto& [object, faces] : {std::pair{&a, &facesA}, std::pair{&b, &facesB}})
    for (size_t f = 0; f < object->FaceCount(); ++f) {
      std::vector<float> corners;
      for (size_t c = 0; c < 3; ++c)
        for (float x : object->vertices[static_cast<size_t>(object->cornerVertex[object->FaceBegin(f) + c])])
          corners.push_back(x);
      faces->insert(corners);
    }
  EXPECT_EQ(facesA, facesB);
  // Weights follow their vertices.
  for (size_t v = 0; v < b.vertices.size(); ++v) {
    // One entry per vertex: the three zero weights stored with each vertex must not come through
    // as influences.
    ASSERT_EQ(draco.scene.skins[0].weights[v].size(), 1u);
    // The corners lie at y = 0 or y = 2, so y > 1 picks those bound to the tip (bone 1) without
    // relying on the decoder's vertex order.
    EXPECT_EQ(draco.scene.skins[0].weights[v][0].bone, b.vertices[v][1] > 1 ? 1 : 0) << v;
  }
  // A broken compressed view is a clear refusal.
  std::string broken = DracoRig();
  // The compressed data starts with the letters DRACO. The extension's name in the JSON is in
  // lower case, so the search passes over it and the change lands in the mesh data.
  broken[broken.find("DRACO")] = 'X';
  EXPECT_EQ(Fails(broken),
            "rig.glb: meshes[0] (\"quad\").primitives[0].extensions.KHR_draco_mesh_compression: the "
            "compressed mesh cannot be decoded (Not a Draco file.)");
}
#else
// The quad itself stays uncompressed here, so the entry in extensionsRequired must be enough to
// refuse the asset.
TEST(InputReliability, DracoIsRefusedByNameWithoutTheDecoder) {
  GltfBuilder b = Rig();
  b.doc["extensionsRequired"] = {"KHR_draco_mesh_compression"};
  EXPECT_EQ(Fails(b.Glb()),
            "rig.glb: extensionsRequired: \"KHR_draco_mesh_compression\" (Draco mesh compression) is not supported by "
            "this build");
}
#endif

// --- scale -----------------------------------------------------------------

// Skinning as glTF defines it: the vertex moved by each joint's global times
// its inverse bind matrix, blended by weight. Here for the rig's rest pose
// with the root under a scaled parent, which the inverse binds leave out.
TEST(InputReliability, StaticScaleIsFoldedIntoPositions) {
  GltfBuilder b = Rig();
  // An armature node scaled 0.5 above the root joint; the inverse bind
  // matrices are those of the unscaled skeleton.
  b.Add("nodes", {{"name", "Armature"}, {"children", {0}}, {"scale", {0.5, 0.5, 0.5}}});
  SceneImport import;
  std::string error;
  ASSERT_TRUE(Load(b.Glb(), import, error)) << error;
  const HostScene& scene = import.scene;
  // At rest glTF shows the quad at half size: so does the bind pose.
  EXPECT_EQ(scene.objects[0].vertices[2], (Vec3{0.5f, 1, 0}));
  EXPECT_EQ(scene.bones[1].head, (Vec3{0, 0.5f, 0}));
  // The turn of the tip moves vertex 2 (weighted to the tip) about the
  // tip's head: a quarter turn about z at the end.
  const SceneTrack& tip = scene.animations[0].tracks[1];
  EXPECT_NEAR(tip.rotation.back().z, 0.7071068, 1e-6);
  // A pure turn about the bone's own head leaves no offset in the track, even though the parent's
  // scale has moved that head.
  EXPECT_NEAR(tip.position.back().x, 0, 1e-6);
  EXPECT_NEAR(tip.position.back().y, 0, 1e-6);
  ASSERT_EQ(import.notes.size(), 1u);
  EXPECT_EQ(import.notes[0].rfind("a scale that does not change is folded", 0), 0u) << import.notes[0];
}

TEST(InputReliability, AnimatedScaleIsNamedWithTheDisplacementItCauses) {
  GltfBuilder b = Rig();
  const int times = b.Floats({0, 1}, "SCALAR", true);
  const int scales = b.Floats({1, 1, 1, 2, 2, 2}, "VEC3");
  // Points at sampler 1, which the next line adds behind the rig's sampler 0. Both must be in
  // place before Glb() writes the document.
  b.doc["animations"][0]["channels"].push_back({{"sampler", 1}, {"target", {{"node", 1}, {"path", "scale"}}}});
  b.doc["animations"][0]["samplers"].push_back({{"input", times}, {"output", scales}});
  SceneImport import;
  std::string error;
  ASSERT_TRUE(Load(b.Glb(), import, error)) << error;
  ASSERT_EQ(import.notes.size(), 1u);
  // The tip's vertices lie 1.41 from its head at most; doubled in size they
  // move that much farther.
  EXPECT_EQ(import.notes[0],
            "animations[0] (\"Turn\"): joints scale or shear over time, which bones cannot hold (nodes[1] (\"tip\")); "
            "the export keeps their rotation and translation, and its vertices are off by up to 1.41421 (63.2% of the "
            "model's size), at frame 60 near nodes[1] (\"tip\")");
}

}  // namespace
}  // namespace rigloft::input
