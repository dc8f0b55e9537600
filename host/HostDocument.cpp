/*
 * Turns a scene into texts in code page 932 and handles that can be mapped back to indices. Create
 * converts the texts, then reserves one cell per material and object. A handle is just its cell's
 * address, so CellIndex recovers the index by arithmetic without reading the cell. Names and cells
 * keep the order of the scene's vectors, so one index fits them all.
 */
#include "host/HostDocument.h"

#include <cstring>
#include <new>

#include "platform/Platform.h"

namespace rigloft::host {

namespace {
// An empty text succeeds without reaching the converter, so a material with no texture does not
// make Create fail.
bool To932(const std::string& utf8, std::string& out, std::string& error) {
  if (utf8.empty()) {
    out.clear();
    return true;
  }
  if (platform::Utf8ToCodePage(platform::kCodePage932, utf8, out)) return true;
  error = "text \"" + utf8 + "\" cannot be written in code page 932";
  return false;
}

// Lead bytes of the two-byte characters of code page 932.
bool IsLeadByte932(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
}  // namespace

std::unique_ptr<HostDocument> HostDocument::Create(input::HostScene scene, std::string& error) {
  std::unique_ptr<HostDocument> doc(new HostDocument(std::move(scene)));
  // The parameter has been moved from by now, so everything below reads the document's own copy.
  const input::HostScene& s = doc->scene_;
  for (const input::SceneMaterial& m : s.materials) {
    doc->materialNames_.emplace_back();
    doc->materialTextures_.emplace_back();
    if (!To932(m.name, doc->materialNames_.back(), error) || !To932(m.texture, doc->materialTextures_.back(), error))
      return nullptr;
  }
  for (const input::SceneObject& o : s.objects) {
    doc->objectNames_.emplace_back();
    if (!To932(o.name, doc->objectNames_.back(), error)) return nullptr;
  }
  try {
    doc->document_ = static_cast<MQDocument>(doc->arena_.Allocate(kCellSize));
    doc->materialCells_ = static_cast<unsigned char*>(doc->arena_.Allocate(kCellSize * s.materials.size()));
    doc->objectCells_ = static_cast<unsigned char*>(doc->arena_.Allocate(kCellSize * s.objects.size()));
  } catch (const std::bad_alloc&) {
    error = "out of memory below 4 GiB for the host's handles";
    return nullptr;
  }
  return doc;
}

MQMaterial HostDocument::MaterialHandle(int index) const {
  if (index < 0 || index >= MaterialCount()) return nullptr;
  return reinterpret_cast<MQMaterial>(materialCells_ + kCellSize * static_cast<size_t>(index));
}

MQObject HostDocument::ObjectHandle(int index) const {
  if (index < 0 || index >= ObjectCount()) return nullptr;
  return reinterpret_cast<MQObject>(objectCells_ + kCellSize * static_cast<size_t>(index));
}

int HostDocument::CellIndex(const void* handle, const unsigned char* cells, int count) {
  const uintptr_t h = reinterpret_cast<uintptr_t>(handle);
  const uintptr_t base = reinterpret_cast<uintptr_t>(cells);
  // Checked before subtracting, because the unsigned difference would wrap for an address below
  // the cells.
  if (!handle || h < base) return -1;
  const uintptr_t offset = h - base;
  // With 8-byte cells, offset 16 gives index 2 if count is at least 3, while offset 20 falls
  // inside a cell and is refused.
  if (offset % kCellSize != 0 || offset / kCellSize >= static_cast<uintptr_t>(count)) return -1;
  return static_cast<int>(offset / kCellSize);
}

int HostDocument::MaterialIndex(MQMaterial handle) const { return CellIndex(handle, materialCells_, MaterialCount()); }

int HostDocument::ObjectIndex(MQObject handle) const { return CellIndex(handle, objectCells_, ObjectCount()); }

void CopyText932(const std::string& text, char* buffer, int size) {
  if (!buffer || size < 1) return;
  const size_t room = static_cast<size_t>(size) - 1;
  size_t end = 0;
  while (end < text.size()) {
    const size_t width = IsLeadByte932(static_cast<unsigned char>(text[end])) ? 2 : 1;
    // With size 4, room is 3: a one-byte character and a two-byte one fit, and another is left out
    // whole. A lone lead byte ending the text is dropped too.
    if (end + width > room || end + width > text.size()) break;
    end += width;
  }
  std::memcpy(buffer, text.data(), end);
  buffer[end] = '\0';
}

}  // namespace rigloft::host
