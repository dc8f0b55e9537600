// The host's document as the plug-in sees it through the host functions:
// materials and objects of a HostScene, with their texts in code page 932 and
// opaque handles.
//
// Handles are addresses of cells in the document's LowArena: object handles
// are written into 32-bit record fields by the bone plug-in, so they must fit
// 32 bits; the other handles come from the same place for uniformity. A handle
// is valid while the document lives; the Index functions answer -1 for
// anything this document did not hand out, so a stray handle is never
// dereferenced.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/LowArena.h"
#include "hostapi/MQInterface.h"
#include "input/HostScene.h"

namespace rigloft::host {

class HostDocument {
 public:
  // Builds the document; false with error when a text cannot be held in code
  // page 932 (SceneFile already refuses such files) or memory runs out.
  static std::unique_ptr<HostDocument> Create(input::HostScene scene, std::string& error);

  MQDocument Handle() const { return document_; }
  const input::HostScene& Scene() const { return scene_; }

  int MaterialCount() const { return static_cast<int>(scene_.materials.size()); }
  int ObjectCount() const { return static_cast<int>(scene_.objects.size()); }
  MQMaterial MaterialHandle(int index) const;  // null when out of range
  MQObject ObjectHandle(int index) const;      // null when out of range
  int MaterialIndex(MQMaterial handle) const;  // -1 when not one of ours
  int ObjectIndex(MQObject handle) const;      // -1 when not one of ours

  // Texts in code page 932.
  const std::string& MaterialName(int index) const { return materialNames_[static_cast<size_t>(index)]; }
  const std::string& MaterialTexture(int index) const { return materialTextures_[static_cast<size_t>(index)]; }
  const std::string& ObjectName(int index) const { return objectNames_[static_cast<size_t>(index)]; }

 private:
  static constexpr size_t kCellSize = 8;
  explicit HostDocument(input::HostScene scene) : scene_(std::move(scene)) {}
  static int CellIndex(const void* handle, const unsigned char* cells, int count);

  input::HostScene scene_;
  LowArena arena_;
  MQDocument document_ = nullptr;
  unsigned char* materialCells_ = nullptr;
  unsigned char* objectCells_ = nullptr;
  std::vector<std::string> materialNames_, materialTextures_, objectNames_;
};

// Copies a code page 932 text into a caller's buffer of size bytes: cut at a
// character boundary so no lead byte is left without its trail byte, always
// terminated. Nothing is written when buffer is null or size < 1.
void CopyText932(const std::string& text, char* buffer, int size);

}  // namespace rigloft::host
