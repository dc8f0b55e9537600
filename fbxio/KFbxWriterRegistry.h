// KFbxWriterRegistry: the process-wide list of writer formats. Created with
// the first object manager and released with the last (Acquire/Release).
// The FBX writer registers first, so its five formats take indices 0-4:
// 0 "FBX binary (*.fbx)", 1 "FBX ascii (*.fbx)" (both KFbxWriterFbx6),
// 2 "FBX encrypted (*.fbx)", 3 "FBX 5.0 binary (*.fbx)", 4 "FBX 5.0 ascii
// (*.fbx)" (no writer in this system: creating one answers null); then
// 5 "FBX 7.4 binary (*.fbx)" and 6 "FBX 7.4 ascii (*.fbx)" (KFbxWriterFbx7).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace rigloft {

class KFbxIO;
class KFbxSdkManager;
class KFbxWriter;

class KFbxWriterRegistry {
 public:
  using CreateFn = std::unique_ptr<KFbxWriter> (*)(KFbxSdkManager& manager, KFbxIO* frontEnd, int entryIndex);

  struct Entry {
    std::string description;
    std::string extension;
    CreateFn create;  // null: the format has no writer here
    int entryIndex;   // index within its writer plug-in
    bool native;
    std::vector<std::string> compatibilityNames;
  };

  static void Acquire();
  static void Release();
  // Null while no manager exists.
  static KFbxWriterRegistry* Instance();

  int WriterFormatCount() const { return static_cast<int>(entries_.size()); }
  const Entry* EntryAt(int format) const;
  int NativeWriterFormat() const { return 0; }
  bool IsNative(int format) const;
  // Null when the index names no writer.
  std::unique_ptr<KFbxWriter> CreateWriter(int format, KFbxSdkManager& manager, KFbxIO* frontEnd) const;

 private:
  KFbxWriterRegistry();
  std::vector<Entry> entries_;
};

}  // namespace rigloft
