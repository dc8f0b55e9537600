// Accessors of a checked glTF document (GltfDocument.h) read as floats or
// unsigned integers: every size is checked against the bytes there are
// before anything is allocated. Internal to the glTF readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "input/GltfDocument.h"

namespace rigloft::input::gltf {

// Reads accessors as floats or unsigned integers, every size checked against
// the bytes there are before anything is allocated.
class Accessors {
 public:
  explicit Accessors(const Document& doc) : doc_(doc) {}

  const Accessor& Get(int index, const std::string& where) const;
  // How messages name accessor `index` read for where: "where (accessors[i])".
  std::string Named(int index, const std::string& where) const;

  // An accessor's elements as a compressed primitive decodes them, read in
  // place of its buffer view: count elements packed as the accessor lays
  // them out (its component type and element type, checked by the caller).
  struct Elements {
    const unsigned char* bytes = nullptr;
    size_t count = 0;
  };

  // Accessor `index` of one of the allowed element types as floats, width
  // per element; integer components are allowed when integers is true (as
  // they are, normalised or not). Returns the element count.
  size_t Floats(int index, std::initializer_list<int> types, bool integers, std::vector<float>& out,
                const std::string& where, size_t* widthOut = nullptr, const Elements* decoded = nullptr) const;
  // An accessor of unsigned integers (indices, joints) as 32-bit values.
  size_t Unsigned(int index, std::initializer_list<int> types, std::vector<uint32_t>& out, const std::string& where,
                  size_t* widthOut = nullptr, const Elements* decoded = nullptr) const;

  // The bytes of a view, checked to lie inside its buffer.
  const unsigned char* View(int viewIndex, size_t& length, const std::string& self) const;

  // Elements an accessor without a buffer view (zeros, sparse values on
  // top) may claim: such an accessor costs memory without costing the file
  // any bytes.
  static constexpr size_t kMaxBytesWithoutView = size_t{64} << 20;

 private:
  template <typename T, typename Decode>
  void Read(const Accessor& a, const std::string& self, size_t width, const Elements* decoded, std::vector<T>& out,
            Decode&& decode) const;

  const Document& doc_;
};

}  // namespace rigloft::input::gltf
