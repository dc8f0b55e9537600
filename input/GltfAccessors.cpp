/*
 * Turns glTF accessors into flat arrays of floats or unsigned integers. Floats and Unsigned look
 * the accessor up, refuse types the caller does not accept, and give Read a decoder for the
 * component type. Read finds the source bytes (a buffer view, elements already decoded, or none,
 * which leaves zeros), checks the ranges, sizes the output, decodes the dense elements and then
 * lays the sparse ones over them. Problems end in Fail with a text naming the place; the code
 * after a check relies on Fail not returning.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "input/GltfConvert.h"

namespace rigloft::input::gltf {

namespace {

// Widens count elements of width components from Source to float, packed without gaps in out
// whatever the input stride is. Only normalized data is divided by scale; plain integers keep
// their value.
template <typename Source>
void Convert(const unsigned char* base, size_t stride, size_t count, size_t width, bool normalized, double scale,
             float* out) {
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* element = base + i * stride;
    for (size_t c = 0; c < width; ++c) {
      Source v;
      // Copied rather than read through a cast pointer, as a component may sit at an address not
      // aligned for Source.
      std::memcpy(&v, element + c * sizeof(Source), sizeof(Source));
      double d = static_cast<double>(v);
      // The clamp matters for signed types, whose lowest value lies one step beyond -scale: byte
      // -128 gives -128 / 127 = -1.008, held at -1, while 127 gives exactly 1.
      if (normalized) d = std::max(d / scale, -1.0);
      out[i * width + c] = static_cast<float>(d);
    }
  }
}

// Checks that count elements of elementSize bytes, stride apart, starting at
// offset fit in length bytes.
void CheckRange(size_t offset, size_t stride, size_t count, size_t elementSize, size_t length,
                const std::string& self) {
  // No elements touch no bytes, so any offset passes here.
  if (count == 0) return;
  // Subtracting and dividing in this order keeps huge claims from wrapping. The last element needs
  // only its own bytes, not a full stride: length 100, offset 4, stride 16 and size 12 leave 84,
  // and 84 / 16 = 5 allows 6 elements, the last ending at byte 96.
  const bool fits = offset <= length && elementSize <= length - offset &&
                    (count - 1) <= (length - offset - elementSize) / std::max<size_t>(stride, 1);
  if (!fits)
    Fail(self + ": " + std::to_string(count) + " elements from byte " + std::to_string(offset) +
         " do not fit in their buffer view (" + std::to_string(length) + " bytes)");
}

std::string Self(const std::string& where, int index, const Accessor& a) {
  return where + " (" + Object("accessors", static_cast<size_t>(index), a.name) + ")";
}

}  // namespace

const Accessor& Accessors::Get(int index, const std::string& where) const {
  if (index < 0 || static_cast<size_t>(index) >= doc_.accessors.size())
    Fail(where + ": accessor " + std::to_string(index) + " does not exist (" + std::to_string(doc_.accessors.size()) +
         " accessors)");
  return doc_.accessors[static_cast<size_t>(index)];
}

// Goes through Get, so a bad index fails before the name is read.
std::string Accessors::Named(int index, const std::string& where) const {
  return Self(where, index, Get(index, where));
}

// Returns the view's first byte and puts its size in length, once view, buffer and byte range have
// been checked. The accessor's own offset is not included: the caller checks it against length and
// adds it.
const unsigned char* Accessors::View(int viewIndex, size_t& length, const std::string& self) const {
  if (viewIndex < 0 || static_cast<size_t>(viewIndex) >= doc_.bufferViews.size())
    Fail(self + ": buffer view " + std::to_string(viewIndex) + " does not exist");
  const BufferView& view = doc_.bufferViews[static_cast<size_t>(viewIndex)];
  const std::string viewName = Object("bufferViews", static_cast<size_t>(viewIndex), view.name);
  if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= doc_.buffers.size())
    Fail(viewName + ": buffer " + std::to_string(view.buffer) + " does not exist");
  const Buffer& buffer = doc_.buffers[static_cast<size_t>(view.buffer)];
  const size_t size = buffer.size;
  // Comparing with what is left after byteOffset, instead of summing, keeps a huge byteLength from
  // wrapping past the test.
  if (view.byteOffset > size || view.byteLength > size - view.byteOffset)
    Fail(viewName + ": bytes " + std::to_string(view.byteOffset) + " to " +
         std::to_string(view.byteOffset + view.byteLength) + " lie outside " +
         Object("buffers", static_cast<size_t>(view.buffer), buffer.name) + " (" + std::to_string(size) + " bytes)");
  length = view.byteLength;
  return buffer.data + view.byteOffset;
}

// Every size is checked against the bytes the asset holds before the output
// is allocated: a count is a claim, and a few bytes of JSON can claim
// billions of elements.
template <typename T, typename Decode>
void Accessors::Read(const Accessor& a, const std::string& self, size_t width, const Elements* decoded,
                     std::vector<T>& out, Decode&& decode) const {
  const size_t componentSize = ComponentSize(a.componentType);
  if (componentSize == 0 || width == 0) Fail(self + ": unsupported component or element type");
  const size_t elementSize = componentSize * width;
  const unsigned char* bytes = nullptr;
  size_t stride = elementSize;
  // Decoded elements take precedence over a buffer view the accessor may also name, and are read
  // as tightly packed.
  if (decoded) {
    // The decoder made one element per point: the accessor claims as many.
    if (a.count != decoded->count)
      Fail(self + ": count " + std::to_string(a.count) + ", but the compressed mesh decodes " +
           std::to_string(decoded->count) + " points");
    bytes = decoded->bytes;
  } else if (a.bufferView >= 0) {
    size_t length = 0;
    bytes = View(a.bufferView, length, self);
    const BufferView& view = doc_.bufferViews[static_cast<size_t>(a.bufferView)];
    if (view.byteStride) {
      if (view.byteStride < elementSize)
        Fail(self + ": " + Object("bufferViews", static_cast<size_t>(a.bufferView), view.name) + ".byteStride: " +
             std::to_string(view.byteStride) + " bytes is less than an element's " + std::to_string(elementSize));
      stride = view.byteStride;
    }
    CheckRange(a.byteOffset, stride, a.count, elementSize, length, self);
    // With no elements CheckRange accepts any offset, so the pointer is left at the start of the
    // view.
    if (a.count) bytes += a.byteOffset;
  } else if (a.count > kMaxBytesWithoutView / elementSize) {
    Fail(self + ": " + std::to_string(a.count) + " elements without a buffer view (at most " +
         std::to_string(kMaxBytesWithoutView >> 20) + " MB of them are read)");
  }
  const unsigned char* indices = nullptr;
  const unsigned char* values = nullptr;
  size_t indexSize = 0;
  const std::string sparse = self + ".sparse";
  // Sparse values use the accessor's own component type and width and are packed, whatever stride
  // the dense data has.
  if (a.sparse.present) {
    if (a.sparse.count > a.count)
      Fail(sparse + ": count " + std::to_string(a.sparse.count) + " exceeds the accessor's " + std::to_string(a.count) +
           " elements");
    indexSize = ComponentSize(a.sparse.indicesType);
    size_t indexLength = 0, valueLength = 0;
    indices = View(a.sparse.indicesView, indexLength, sparse + ".indices");
    values = View(a.sparse.valuesView, valueLength, sparse + ".values");
    CheckRange(a.sparse.indicesOffset, indexSize, a.sparse.count, indexSize, indexLength, sparse + ".indices");
    CheckRange(a.sparse.valuesOffset, elementSize, a.sparse.count, elementSize, valueLength, sparse + ".values");
    indices += a.sparse.indicesOffset;
    values += a.sparse.valuesOffset;
  }
  // Up to here out is untouched; a bad sparse index found below fails after it has been
  // overwritten.
  out.assign(a.count * width, T{});
  if (bytes && a.count) decode(bytes, stride, a.count, a.componentType, out.data());
  // Without a view the elements are zeros, and sparse values may follow.
  for (size_t i = 0; i < a.sparse.count; ++i) {
    const unsigned char* p = indices + i * indexSize;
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
    // Tested before the write, since the index comes from the asset and picks the place in out.
    if (target >= a.count)
      Fail(sparse + ".indices: index " + std::to_string(target) + " is out of range (" + std::to_string(a.count) +
           " elements)");
    // A single element goes through the same decoder and replaces what the dense pass left; for a
    // repeated index the last entry stands. With width 3, target 5 overwrites out[15] to out[17].
    decode(values + i * elementSize, elementSize, 1, a.componentType, out.data() + target * width);
  }
}

// Returns the element count, with count * width floats in out. With integers set, byte and short
// components are accepted too, and normalized ones come out in 0..1 or -1..1. widthOut may be
// null; decoded, when given, replaces the accessor's stored bytes.
size_t Accessors::Floats(int index, std::initializer_list<int> types, bool integers, std::vector<float>& out,
                         const std::string& where, size_t* widthOut, const Elements* decoded) const {
  const Accessor& a = Get(index, where);
  const std::string self = Self(where, index, a);
  if (std::find(types.begin(), types.end(), a.type) == types.end()) Fail(self + ": unexpected element type");
  // Unsigned 32-bit components are refused even when integers are allowed; the switch below has no
  // case for them.
  if (a.componentType != kFloat && (!integers || a.componentType == kUnsignedInt))
    Fail(self + ": unexpected component type " + std::to_string(a.componentType));
  const size_t width = ComponentCount(a.type);
  if (widthOut) *widthOut = width;
  Read(a, self, width, decoded, out,
       [&](const unsigned char* base, size_t stride, size_t count, int componentType, float* to) {
         switch (componentType) {
           case kFloat: Convert<float>(base, stride, count, width, false, 1, to); break;
           case kByte: Convert<int8_t>(base, stride, count, width, a.normalized, 127, to); break;
           case kUnsignedByte: Convert<uint8_t>(base, stride, count, width, a.normalized, 255, to); break;
           case kShort: Convert<int16_t>(base, stride, count, width, a.normalized, 32767, to); break;
           case kUnsignedShort: Convert<uint16_t>(base, stride, count, width, a.normalized, 65535, to); break;
         }
       });
  // Runs over the finished output, so sparse values are covered as well as dense ones.
  for (float v : out)
    if (!std::isfinite(v)) Fail(self + ": holds a value that is not a finite number");
  return a.count;
}

// Keeps the stored integers as they are: normalized is not consulted, and signed or float
// components are refused rather than converted. The return value and widthOut work as in Floats.
size_t Accessors::Unsigned(int index, std::initializer_list<int> types, std::vector<uint32_t>& out,
                           const std::string& where, size_t* widthOut, const Elements* decoded) const {
  const Accessor& a = Get(index, where);
  const std::string self = Self(where, index, a);
  if (std::find(types.begin(), types.end(), a.type) == types.end()) Fail(self + ": unexpected element type");
  if (a.componentType != kUnsignedByte && a.componentType != kUnsignedShort && a.componentType != kUnsignedInt)
    Fail(self + ": expected unsigned integers, got component type " + std::to_string(a.componentType));
  const size_t width = ComponentCount(a.type);
  if (widthOut) *widthOut = width;
  Read(a, self, width, decoded, out,
       [&](const unsigned char* base, size_t stride, size_t count, int componentType, uint32_t* to) {
         // Stride separates elements, while components lie side by side within one: with two-byte
         // components and stride 8, component 1 of element 2 is read at byte 18.
         for (size_t i = 0; i < count; ++i)
           for (size_t c = 0; c < width; ++c) {
             const unsigned char* p = base + i * stride;
             uint32_t v = 0;
             if (componentType == kUnsignedByte) {
               v = p[c];
             } else if (componentType == kUnsignedShort) {
               uint16_t s;
               std::memcpy(&s, p + 2 * c, 2);
               v = s;
             } else {
               std::memcpy(&v, p + 4 * c, 4);
             }
             to[i * width + c] = v;
           }
       });
  return a.count;
}

}  // namespace rigloft::input::gltf
