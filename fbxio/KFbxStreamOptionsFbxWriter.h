// KFbxStreamOptionsFbxWriter: the options of the FBX writer. Settings, in
// order: "PASSWORD" (text), "PASSWORD ENABLE", "MODEL", "TEXTURE",
// "MATERIAL", "MEDIA", "LINK", "SHAPE", "GOBO", "ANIMATION", "CHARACTER",
// "GLOBAL SETTINGS", "PIVOT", "EMBEDDED", "CONSTRAINT", "TEMPLATE" (bools),
// the counts "MODEL COUNT" ... "MEDIA COUNT" (ints), "CURRENT TAKE NAME"
// (text) and "EXACT NAMES" (bool); plus a list of take entries. Reset (also
// run once at creation): zero everything, empty the take list, every bool
// true except "TEMPLATE", "EMBEDDED" and "EXACT NAMES".
//
// "EXACT NAMES": the scene's names are written as its objects carry them
// wherever the format allows (a converted asset's names): 7.4 files keep
// every name, duplicates included, as they tie objects by id; 6.1 files,
// which tie them by name, make each kind's names unique and nothing more
// (WrittenNames.h, Naming). Off, every file is named as the plug-in's files
// have always been.
#pragma once

#include <string>
#include <vector>

#include "fbxio/KFbxStreamOptions.h"

namespace rigloft {

class KFbxStreamOptionsFbxWriter : public KFbxStreamOptions {
 public:
  struct TakeEntry {
    std::string name;
    bool selected = true;
  };

  static int StaticClassId();
  KFbxStreamOptionsFbxWriter(KFbxSdkManager& manager, int classId, const char* name);

  void Reset() override;

  std::vector<TakeEntry>& Takes() { return takes_; }
  const std::vector<TakeEntry>& Takes() const { return takes_; }
  int SelectedTakeCount() const;

 private:
  std::vector<TakeEntry> takes_;
};

}  // namespace rigloft
