// Builds glTF 2.0 assets for tests and benchmarks: the JSON as an editable
// document (tests break it on purpose) and one binary buffer that accessors
// are appended to. Written as .glb, or as .gltf with the buffer in a file
// beside it or embedded as a data URI.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace rigloft::test {

class GltfBuilder {
 public:
  using json = nlohmann::json;

  GltfBuilder() {
    doc["asset"] = {{"version", "2.0"}, {"generator", "rigloft tests"}};
    for (const char* list : {"nodes", "meshes", "skins", "accessors", "bufferViews", "materials", "animations"})
      doc[list] = json::array();
  }

  // Appends an accessor of 32-bit floats (type "SCALAR", "VEC2", ... "MAT4").
  int Floats(const std::vector<float>& values, const char* type, bool minMax = false) {
    const size_t width = Width(type);
    json a = {{"bufferView", View(values.data(), values.size() * 4)},
              {"componentType", 5126},
              {"count", values.size() / width},
              {"type", type}};
    if (minMax && !values.empty()) {
      std::vector<float> lo(values.begin(), values.begin() + static_cast<long>(width)), hi = lo;
      for (size_t i = 0; i < values.size(); ++i) {
        lo[i % width] = std::min(lo[i % width], values[i]);
        hi[i % width] = std::max(hi[i % width], values[i]);
      }
      a["min"] = lo;
      a["max"] = hi;
    }
    return Add("accessors", a);
  }

  // Appends an accessor of unsigned integers: componentType 5121, 5123 or 5125.
  int Unsigned(const std::vector<uint32_t>& values, int componentType, const char* type) {
    std::string bytes;
    for (uint32_t v : values) {
      if (componentType == 5121) bytes += static_cast<char>(v);
      else if (componentType == 5123) bytes.append(reinterpret_cast<const char*>(&v), 2);
      else bytes.append(reinterpret_cast<const char*>(&v), 4);
    }
    return Add("accessors", {{"bufferView", View(bytes.data(), bytes.size())},
                             {"componentType", componentType},
                             {"count", values.size() / Width(type)},
                             {"type", type}});
  }

  // Appends an accessor of integers of any component type (5120 signed
  // bytes ... 5125 unsigned 32-bit integers), normalized or not.
  int Integers(const std::vector<int64_t>& values, int componentType, const char* type, bool normalized = false) {
    std::string bytes;
    for (int64_t v : values) {
      if (componentType == 5120 || componentType == 5121) {
        bytes += static_cast<char>(static_cast<uint8_t>(v));
      } else if (componentType == 5122 || componentType == 5123) {
        const uint16_t s = static_cast<uint16_t>(v);
        bytes.append(reinterpret_cast<const char*>(&s), 2);
      } else {
        const uint32_t u = static_cast<uint32_t>(v);
        bytes.append(reinterpret_cast<const char*>(&u), 4);
      }
    }
    json a = {{"bufferView", View(bytes.data(), bytes.size())},
              {"componentType", componentType},
              {"count", values.size() / Width(type)},
              {"type", type}};
    if (normalized) a["normalized"] = true;
    return Add("accessors", a);
  }

  // Appends bytes (an image, say) as a buffer view of their own.
  int Bytes(const std::string& bytes) { return View(bytes.data(), bytes.size()); }

  int Add(const char* list, const json& value) {
    doc[list].push_back(value);
    return static_cast<int>(doc[list].size()) - 1;
  }

  // The binary container.
  std::string Glb() const {
    json d = doc;
    d["buffers"] = json::array({{{"byteLength", bin.size()}}});
    std::string text = d.dump();
    while (text.size() % 4) text += ' ';
    std::string body = bin;
    while (body.size() % 4) body += '\0';
    std::string out = "glTF";
    Put(out, 2);
    Put(out, static_cast<uint32_t>(12 + 8 + text.size() + 8 + body.size()));
    Put(out, static_cast<uint32_t>(text.size()));
    out += "JSON";
    out += text;
    Put(out, static_cast<uint32_t>(body.size()));
    out += std::string("BIN\0", 4);
    out += body;
    return out;
  }

  // The JSON text with the buffer at binUri (a file the caller writes), or
  // embedded as a data URI when binUri is empty.
  std::string Gltf(const std::string& binUri = "") const {
    json d = doc;
    d["buffers"] =
        json::array({{{"byteLength", bin.size()},
                      {"uri", binUri.empty() ? "data:application/octet-stream;base64," + Base64(bin) : binUri}}});
    return d.dump(1);
  }

  json doc;
  std::string bin;

 private:
  static size_t Width(const std::string& type) {
    if (type == "SCALAR") return 1;
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4") return 4;
    return 16;
  }
  int View(const void* data, size_t size) {
    while (bin.size() % 4) bin += '\0';
    const size_t offset = bin.size();
    bin.append(static_cast<const char*>(data), size);
    return Add("bufferViews", {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}});
  }
  static void Put(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
  static std::string Base64(const std::string& in) {
    static const char* const k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
      const uint32_t n =
          static_cast<uint8_t>(in[i]) << 16 | static_cast<uint8_t>(in[i + 1]) << 8 | static_cast<uint8_t>(in[i + 2]);
      out += {k[n >> 18], k[n >> 12 & 63], k[n >> 6 & 63], k[n & 63]};
    }
    if (i + 1 == in.size()) {
      const uint32_t n = static_cast<uint8_t>(in[i]) << 16;
      out += {k[n >> 18], k[n >> 12 & 63], '=', '='};
    } else if (i + 2 == in.size()) {
      const uint32_t n = static_cast<uint8_t>(in[i]) << 16 | static_cast<uint8_t>(in[i + 1]) << 8;
      out += {k[n >> 18], k[n >> 12 & 63], k[n >> 6 & 63], '='};
    }
    return out;
  }
};

}  // namespace rigloft::test
