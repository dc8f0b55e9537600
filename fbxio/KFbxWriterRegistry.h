// KFbxWriterRegistry: the process-wide table of the file formats this
// system writes, each with its writer: 6.1 binary (the default) and ASCII
// (KFbxWriterFbx6), 7.4 binary and ASCII (KFbxWriterFbx7). Created with the
// first object manager and released with the last (Acquire/Release).
#pragma once

#include <memory>
#include <vector>

#include "stream/FbxFileFormat.h"

namespace rigloft {

class KFbxIO;
class KFbxSdkManager;
class KFbxWriter;

class KFbxWriterRegistry {
 public:
  using CreateFn = std::unique_ptr<KFbxWriter> (*)(KFbxSdkManager& manager, KFbxIO* frontEnd, bool ascii);

  struct Entry {
    FbxFileFormat format;
    CreateFn create;
  };

  static void Acquire();
  static void Release();
  // Null while no manager exists.
  static KFbxWriterRegistry* Instance();

  // What an export writes when no format is selected.
  static FbxFileFormat DefaultFormat() { return {}; }
  // The format's entry; null for a format no writer writes.
  const Entry* EntryOf(const FbxFileFormat& format) const;
  // Null when no writer writes the format.
  std::unique_ptr<KFbxWriter> CreateWriter(const FbxFileFormat& format, KFbxSdkManager& manager,
                                           KFbxIO* frontEnd) const;

 private:
  KFbxWriterRegistry();
  std::vector<Entry> entries_;
};

}  // namespace rigloft
