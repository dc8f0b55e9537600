/*
 * Defines the FBX writer's settings as named, typed properties and gives them their starting
 * values. The constructor adds the properties first and then runs Reset, which finds the bools by
 * walking the property list. Takes are held in a vector beside the properties, so the typed
 * getters by name do not reach them.
 */
#include "fbxio/KFbxStreamOptionsFbxWriter.h"

#include "scene/KFbxSdkManager.h"

namespace rigloft {

// The id is looked up on the first call and kept. KFbxWriterFbx::WriteScene tests options against
// it before casting them to this class.
int KFbxStreamOptionsFbxWriter::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxStreamOptionsFbxWriter");
  return id;
}

KFbxStreamOptionsFbxWriter::KFbxStreamOptionsFbxWriter(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxStreamOptions(manager, classId, name) {
  AddOption("PASSWORD", "KString", "FBX Writer Password Option");
  AddOption("PASSWORD ENABLE", "Bool", "FBX Writer Password Enable Option");
  AddOption("MODEL", "Bool", "FBX Writer Model Option");
  AddOption("TEXTURE", "Bool", "FBX Writer Texture Option");
  AddOption("MATERIAL", "Bool", "FBX Writer Material Option");
  AddOption("MEDIA", "Bool", "FBX Writer Media Option");
  AddOption("LINK", "Bool", "FBX Writer Link Option");
  AddOption("SHAPE", "Bool", "FBX Writer Shape Option");
  AddOption("GOBO", "Bool", "FBX Writer Gobo Option");
  AddOption("ANIMATION", "Bool", "FBX Writer Animation Option");
  AddOption("CHARACTER", "Bool", "FBX Writer Character Option");
  AddOption("GLOBAL SETTINGS", "Bool", "FBX Writer Global Settings Option");
  AddOption("PIVOT", "Bool", "FBX Writer Pivot Option");
  AddOption("EMBEDDED", "Bool", "FBX Writer Embedded Option");
  AddOption("CONSTRAINT", "Bool", "FBX Writer Constraint Option");
  AddOption("TEMPLATE", "Bool", "FBX Writer Template Option");
  AddOption("MODEL COUNT", "Integer", "FBX Reader Model Count");
  AddOption("DEVICE COUNT", "Integer", "FBX Reader Constraint Count");
  AddOption("CHARACTER COUNT", "Integer", "FBX Reader Constraint Count");
  AddOption("ACTOR COUNT", "Integer", "FBX Reader Constraint Count");
  // This key has an underscore where the other counts have a space; GetInt reads 0 for a name it
  // does not find.
  AddOption("CONSTRAINT_COUNT", "Integer", "FBX Reader Constraint Count");
  AddOption("MEDIA COUNT", "Integer", "FBX Reader Constraint Count");
  AddOption("CURRENT TAKE NAME", "KString", "FBX Reader Current Take Name");
  AddOption("EXACT NAMES", "Bool", "FBX Writer Exact Names Option");
  // Must follow the last AddOption: a bool added later would miss the walk that turns bools on.
  Reset();
}

void KFbxStreamOptionsFbxWriter::Reset() {
  // Goes first, as it zeroes the bools the loop then sets.
  KFbxStreamOptions::Reset();
  takes_.clear();
  for (int i = 0; i < PropertyCount(); ++i) {
    KFbxProperty p = PropertyAt(i);
    if (p.BaseType() == EBaseType::Bool) p.Set(true);
  }
  // These exceptions come after the loop, which would turn them on again. A new Bool option starts
  // true unless it is listed here.
  SetBool("TEMPLATE", false);
  SetBool("EMBEDDED", false);
  SetBool("EXACT NAMES", false);
}

// Entries start selected, so three takes with one switched off give 2; an empty list gives 0.
int KFbxStreamOptionsFbxWriter::SelectedTakeCount() const {
  int n = 0;
  for (const TakeEntry& t : takes_) n += t.selected ? 1 : 0;
  return n;
}

}  // namespace rigloft
