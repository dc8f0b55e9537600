#include "host/bench/SceneGenerator.h"

#include <charconv>
#include <cmath>
#include <functional>

namespace rigloft::host::bench {

namespace {

// Appends to a block that is handed on whenever it grows past a few MB, so
// that a file of hundreds of MB never sits in memory whole.
class Sink {
 public:
  explicit Sink(std::function<bool(const std::string&)> flush) : flush_(std::move(flush)) { text_.reserve(1 << 22); }
  Sink& operator<<(const char* s) {
    text_ += s;
    return Check();
  }
  Sink& operator<<(const std::string& s) {
    text_ += s;
    return Check();
  }
  Sink& operator<<(long long value) {
    char buffer[24];
    text_.append(buffer, static_cast<size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer));
    return Check();
  }
  Sink& operator<<(int value) { return *this << static_cast<long long>(value); }
  Sink& operator<<(size_t value) { return *this << static_cast<long long>(value); }
  Sink& operator<<(float value) {
    char buffer[32];
    text_.append(buffer, static_cast<size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer));
    return Check();
  }
  bool Finish() { return ok_ && (text_.empty() || flush_(text_)); }

 private:
  Sink& Check() {
    if (text_.size() > (1 << 22) - 4096) {
      ok_ = ok_ && flush_(text_);
      text_.clear();
    }
    return *this;
  }
  std::function<bool(const std::string&)> flush_;
  std::string text_;
  bool ok_ = true;
};

// A value in [0, 1) from an integer, the same everywhere.
float Hash01(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return static_cast<float>(x >> 8) / 16777216.0f;
}

void Write(const SceneSize& size, Sink& out) {
  const int objects = size.objects < 1 ? 1 : size.objects;
  const int bones = size.bones < 1 ? 1 : size.bones;
  // Each object: a grid of (columns + 1) x (rows + 1) vertices, 2 triangles per cell.
  const size_t perObject = (size.triangles + objects - 1) / objects;
  const size_t columns = 100;
  const size_t rows = (perObject / 2 + columns - 1) / columns;
  out << "{\n\"format\": \"rigloft-scene\", \"version\": 1,\n\"materials\": [\n"
      << "{\"name\": \"skin\", \"color\": [0.9, 0.7, 0.6], \"texture\": \"tex/skin.png\"},\n"
      << "{\"name\": \"cloth\", \"color\": [0.2, 0.3, 0.8], \"vertexColor\": true},\n"
      << "{\"name\": \"metal\", \"color\": [0.6, 0.6, 0.6], \"specular\": 0.8, \"power\": 30},\n"
      << "{\"name\": \"髪\", \"color\": [0.1, 0.1, 0.1]}],\n\"objects\": [";
  for (int o = 0; o < objects; ++o) {
    out << (o ? ",\n" : "\n") << "{\"name\": \"body" << o << "\", \"vertices\": [\n";
    for (size_t r = 0; r <= rows; ++r)
      for (size_t c = 0; c <= columns; ++c) {
        const uint32_t v = static_cast<uint32_t>(r * (columns + 1) + c);
        out << (v ? ",[" : "[") << static_cast<float>(c) * 0.01f + o << "," << static_cast<float>(r) * 0.01f << ","
            << Hash01(v) * 0.001f << "]";
        if (c == columns) out << "\n";
      }
    out << "],\n\"faces\": [\n";
    for (size_t r = 0; r < rows; ++r)
      for (size_t c = 0; c < columns; ++c) {
        const size_t a = r * (columns + 1) + c, b = a + 1, d = a + columns + 1, e = d + 1;
        const float u0 = static_cast<float>(c) / columns, u1 = static_cast<float>(c + 1) / columns;
        const float v0 = static_cast<float>(r) / rows, v1 = static_cast<float>(r + 1) / rows;
        const int material = static_cast<int>((r * columns + c) % 4);
        out << (r || c ? ",\n" : "") << "{\"v\": [" << a << "," << b << "," << e << "], \"material\": " << material
            << ", \"uv\": [[" << u0 << "," << v0 << "],[" << u1 << "," << v0 << "],[" << u1 << "," << v1 << "]]},\n"
            << "{\"v\": [" << a << "," << e << "," << d << "], \"material\": " << material << ", \"uv\": [[" << u0
            << "," << v0 << "],[" << u1 << "," << v1 << "],[" << u0 << "," << v1 << "]]}";
      }
    out << "]}";
  }
  out << "],\n\"bones\": [";
  for (int b = 0; b < bones; ++b) {
    out << (b ? ",\n" : "\n") << "{\"name\": \"bone" << b << "\", \"parent\": ";
    if (b) out << (b - 1) / 2;
    else out << "null";
    out << ", \"head\": [0," << static_cast<float>(b) * 0.1f << ",0], \"tail\": [0," << static_cast<float>(b + 1) * 0.1f
        << ",0]}";
  }
  out << "],\n\"skins\": [";
  for (int o = 0; o < objects; ++o) {
    out << (o ? ",\n" : "\n") << "{\"name\": \"body" << o << "\", \"object\": " << o << ", \"weights\": [\n";
    const size_t vertices = (rows + 1) * (columns + 1);
    for (size_t v = 0; v < vertices; ++v) {
      const int first = static_cast<int>(v % static_cast<size_t>(bones));
      out << (v ? ",\n[" : "[");
      for (int k = 0; k < 4; ++k)
        out << (k ? ",[" : "[") << (first + k * 7) % bones << "," << (k == 0 ? 0.4f : 0.2f) << "]";
      out << "]";
    }
    out << "]}";
  }
  out << "],\n\"animations\": [";
  for (int a = 0; a < 2; ++a) {
    out << (a ? ",\n" : "\n") << "{\"name\": \"" << (a ? "Run" : "Walk") << "\", \"tracks\": [";
    for (int b = 0; b < bones; ++b) {
      out << (b ? ",\n" : "\n") << "{\"position\": [";
      for (int f = 0; f < size.frames; ++f)
        out << (f ? ",[" : "[") << f << "," << Hash01(static_cast<uint32_t>(f * 131 + b)) * 0.1f << ",0,0]";
      out << "],\n\"rotation\": [";
      for (int f = 0; f < size.frames; ++f) {
        const float angle = static_cast<float>(f + a * 17 + b) * 0.05f;
        out << (f ? ",[" : "[") << f << ",0,0," << std::sin(angle * 0.5f) << "," << std::cos(angle * 0.5f) << "]";
      }
      out << "]}";
    }
    out << "]}";
  }
  out << "]\n}\n";
}

}  // namespace

bool WriteScene(const SceneSize& size, std::FILE* out) {
  Sink sink([out](const std::string& block) { return std::fwrite(block.data(), 1, block.size(), out) == block.size(); });
  Write(size, sink);
  return sink.Finish();
}

std::string SceneText(const SceneSize& size) {
  std::string text;
  Sink sink([&text](const std::string& block) {
    text += block;
    return true;
  });
  Write(size, sink);
  sink.Finish();
  return text;
}

}  // namespace rigloft::host::bench
