/*
 * Turns a host document held in memory into JSON text. One pass, Write, walks materials, objects,
 * bones, skins and animations in that order and pushes each piece into a Sink, which hands full
 * blocks to a callback. The two public functions differ only in that callback: one writes to a C
 * file, the other appends to a string. Write reports nothing itself, so Finish has to follow it,
 * both to deliver the last partial block and to learn whether a block failed.
 */
#include "host/bench/SceneWriter.h"

#include <charconv>
#include <cstdint>
#include <functional>

namespace rigloft::host::bench {

namespace {

// Appends to a block that is handed on whenever it grows past a few MB.
class Sink {
 public:
  explicit Sink(std::function<bool(const std::string&)> flush) : flush_(std::move(flush)) {
    // Check runs after an append, so the text may pass kBlock before it is handed on; the extra
    // 4096 bytes absorb ordinary pieces without a reallocation.
    text_.reserve(kBlock + 4096);
  }
  Sink& operator<<(const char* s) {
    text_ += s;
    return Check();
  }
  Sink& operator<<(char c) {
    text_ += c;
    return Check();
  }
  Sink& operator<<(int64_t value) {
    // The longest int64_t, -9223372036854775808, takes 20 characters. to_chars adds no terminator,
    // so the length comes from the pointer it returns.
    char buffer[24];
    text_.append(buffer, static_cast<size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer));
    return Check();
  }
  // The exact int and uint32_t overloads keep calls from being ambiguous between the char, int64_t
  // and float ones. Widening also keeps large unsigned values positive: 0xFFFFFFFF is written as
  // 4294967295, not -1.
  Sink& operator<<(int value) { return *this << static_cast<int64_t>(value); }
  Sink& operator<<(uint32_t value) { return *this << static_cast<int64_t>(value); }
  // The shortest text that reads back to this float through a double (the
  // reader's route); in the rare case where that second rounding differs,
  // the double's own shortest text, which reads back exactly.
  Sink& operator<<(float value) {
    char buffer[40];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    double back = 0;
    std::from_chars(buffer, end, back);
    // to_chars ignores the locale, so the decimal point stays a point whatever the process has
    // set.
    if (static_cast<float>(back) != value) end = std::to_chars(buffer, buffer + sizeof buffer, double(value)).ptr;
    text_.append(buffer, static_cast<size_t>(end - buffer));
    return Check();
  }
  Sink& Text(const std::string& utf8) {
    text_ += '"';
    for (const char c : utf8) {
      if (c == '"' || c == '\\') text_ += '\\';
      // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there
      // and be escaped as control characters. A tab (9) becomes a backslash and u0009, six
      // characters, which fits the buffer with its terminator.
      if (static_cast<unsigned char>(c) < 0x20) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
        text_ += buffer;
      } else {
        text_ += c;
      }
    }
    text_ += '"';
    return Check();
  }
  template <size_t N>
  Sink& Floats(const std::array<float, N>& values) {
    *this << '[';
    for (size_t i = 0; i < N; ++i) {
      if (i) *this << ',';
      *this << values[i];
    }
    return *this << ']';
  }
  // Call once, after the last append: the text is not cleared here, so a second call would deliver
  // the tail again. After an earlier failure the tail is not offered to the callback.
  bool Finish() { return ok_ && (text_.empty() || flush_(text_)); }

 private:
  static constexpr size_t kBlock = 4 << 20;
  // Once a block fails, ok_ stays false and the callback is not called again, but the text is
  // still cleared, so memory stays bounded while Write runs on to its end.
  Sink& Check() {
    if (text_.size() >= kBlock) {
      ok_ = ok_ && flush_(text_);
      text_.clear();
    }
    return *this;
  }
  std::function<bool(const std::string&)> flush_;
  std::string text_;
  bool ok_ = true;
};

void Write(const input::HostScene& scene, Sink& out) {
  out << "{\n\"format\": \"rigloft-scene\", \"version\": 1,\n\"materials\": [";
  for (size_t i = 0; i < scene.materials.size(); ++i) {
    const input::SceneMaterial& m = scene.materials[i];
    out << (i ? ",\n" : "\n") << "{\"name\": ";
    out.Text(m.name) << ", \"color\": ";
    out.Floats(m.color) << ", \"diffuse\": " << m.diffuse << ", \"ambient\": " << m.ambient
                        << ", \"emission\": " << m.emission << ", \"specular\": " << m.specular
                        << ", \"power\": " << m.power << ", \"alpha\": " << m.alpha << ", \"shader\": " << m.shader
                        << ", \"vertexColor\": " << (m.vertexColor ? "true" : "false") << ", \"texture\": ";
    out.Text(m.texture) << '}';
  }
  out << "],\n\"objects\": [";
  for (size_t i = 0; i < scene.objects.size(); ++i) {
    const input::SceneObject& o = scene.objects[i];
    out << (i ? ",\n" : "\n") << "{\"name\": ";
    out.Text(o.name) << ", \"visible\": " << (o.visible ? "true" : "false")
                     << ", \"shading\": " << (o.shading == input::Shading::kFlat ? "\"flat\"" : "\"smooth\"")
                     << ", \"smoothAngle\": " << o.smoothAngle << ", \"vertices\": [\n";
    for (size_t v = 0; v < o.vertices.size(); ++v) {
      // Eight vertices to a line: a plain comma before vertices 1 to 7, a comma and a line break
      // before vertex 8.
      if (v) out << (v % 8 ? "," : ",\n");
      out.Floats(o.vertices[v]);
    }
    out << "],\n\"faces\": [\n";
    for (size_t f = 0; f < o.FaceCount(); ++f) {
      // The corner arrays are flat across the object's faces; begin + k picks the same corner in
      // the vertex, UV and colour arrays.
      const size_t begin = o.FaceBegin(f), n = o.FaceCorners(f);
      out << (f ? ",\n{\"v\": [" : "{\"v\": [");
      for (size_t k = 0; k < n; ++k) out << (k ? "," : "") << o.cornerVertex[begin + k];
      out << "], \"material\": " << o.faceMaterial[f] << ", \"uv\": [";
      for (size_t k = 0; k < n; ++k) {
        if (k) out << ',';
        out.Floats(o.cornerUv[begin + k]);
      }
      out << "], \"colors\": [";
      for (size_t k = 0; k < n; ++k) out << (k ? "," : "") << o.cornerColor[begin + k];
      out << "]}";
    }
    out << "]}";
  }
  out << "],\n\"bones\": [";
  for (size_t b = 0; b < scene.bones.size(); ++b) {
    const input::SceneBone& bone = scene.bones[b];
    out << (b ? ",\n" : "\n") << "{\"name\": ";
    out.Text(bone.name) << ", \"parent\": ";
    // A negative parent marks a root and is written as null; any other value is written as the
    // index it is.
    if (bone.parent < 0) out << "null";
    else out << bone.parent;
    out << ", \"head\": ";
    out.Floats(bone.head) << ", \"tail\": ";
    out.Floats(bone.tail) << '}';
  }
  out << "],\n\"skins\": [";
  for (size_t i = 0; i < scene.skins.size(); ++i) {
    const input::SceneSkin& s = scene.skins[i];
    out << (i ? ",\n" : "\n") << "{\"name\": ";
    out.Text(s.name) << ", \"object\": " << s.object;
    // An empty vertex or weight list leaves its key out altogether instead of writing an empty
    // array.
    if (!s.vertices.empty()) {
      out << ", \"vertices\": [\n";
      for (size_t v = 0; v < s.vertices.size(); ++v) {
        if (v) out << (v % 8 ? "," : ",\n");
        out.Floats(s.vertices[v]);
      }
      out << "]";
    }
    if (!s.weights.empty()) {
      out << ", \"weights\": [\n";
      // One line per vertex, each weight a bone and weight pair: bones 3 and 5 at 0.75 and 0.25
      // give [[3,0.75],[5,0.25]]. A vertex without weights gives [], which keeps later vertices at
      // their index.
      for (size_t v = 0; v < s.weights.size(); ++v) {
        out << (v ? ",\n[" : "[");
        for (size_t k = 0; k < s.weights[v].size(); ++k)
          out << (k ? ",[" : "[") << s.weights[v][k].bone << ',' << s.weights[v][k].weight << ']';
        out << ']';
      }
      out << "]";
    }
    out << '}';
  }
  out << "],\n\"animations\": [";
  for (size_t a = 0; a < scene.animations.size(); ++a) {
    const input::SceneAnimation& animation = scene.animations[a];
    out << (a ? ",\n" : "\n") << "{\"name\": ";
    out.Text(animation.name) << ", \"set\": " << animation.set << ", \"tracks\": [";
    // No bone is named in a track, so its place in this list is all that identifies it; the order
    // must be kept.
    for (size_t t = 0; t < animation.tracks.size(); ++t) {
      const input::SceneTrack& track = animation.tracks[t];
      out << (t ? ",\n" : "\n") << "{\"position\": [";
      for (size_t k = 0; k < track.position.size(); ++k) {
        const input::ScenePositionKey& p = track.position[k];
        out << (k ? ",[" : "[") << p.frame << ',' << p.x << ',' << p.y << ',' << p.z << ']';
      }
      out << "],\n\"rotation\": [";
      for (size_t k = 0; k < track.rotation.size(); ++k) {
        const input::SceneRotationKey& r = track.rotation[k];
        out << (k ? ",[" : "[") << r.frame << ',' << r.x << ',' << r.y << ',' << r.z << ',' << r.w << ']';
      }
      out << "]}";
    }
    out << "]}";
  }
  out << "]\n}\n";
}

}  // namespace

// The file stays open and is not flushed here, so an error that only shows when stdio empties its
// own buffer is left for the caller to find on closing.
bool WriteSceneFile(const input::HostScene& scene, std::FILE* out) {
  Sink sink(
      [out](const std::string& block) { return std::fwrite(block.data(), 1, block.size(), out) == block.size(); });
  Write(scene, sink);
  return sink.Finish();
}

std::string SceneFileText(const input::HostScene& scene) {
  std::string text;
  Sink sink([&text](const std::string& block) {
    text += block;
    return true;
  });
  Write(scene, sink);
  // The callback cannot fail, so the result is not needed, but the call is: a text under 4 MiB
  // arrives entirely through it.
  sink.Finish();
  return text;
}

}  // namespace rigloft::host::bench
