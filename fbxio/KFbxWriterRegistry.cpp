#include "fbxio/KFbxWriterRegistry.h"

#include "fbxio/FbxFormatWriters.h"
#include "fbxio/KFbxWriter.h"

namespace rigloft {

namespace {

int g_users = 0;
KFbxWriterRegistry* g_registry = nullptr;

std::unique_ptr<KFbxWriter> CreateFbx6(KFbxSdkManager& manager, KFbxIO* frontEnd, int entryIndex) {
  return MakeFbx6Writer(manager, frontEnd, entryIndex == 1);
}

std::unique_ptr<KFbxWriter> CreateFbx7(KFbxSdkManager& manager, KFbxIO* frontEnd, int entryIndex) {
  return MakeFbx7Writer(manager, frontEnd, entryIndex == 6);
}

}  // namespace

KFbxWriterRegistry::KFbxWriterRegistry() {
  const std::vector<std::string> fbx6Names = {"FBX200611", "FBX200608", "FBX200602_MB75", "FBX200508_MB70",
                                              "FBX60_MB60"};
  entries_.push_back({"FBX binary (*.fbx)", "fbx", &CreateFbx6, 0, true, fbx6Names});
  entries_.push_back({"FBX ascii (*.fbx)", "fbx", &CreateFbx6, 1, true, fbx6Names});
  // Encrypted and FBX 5 output are never selected; their entries keep the
  // indices stable but create no writer.
  entries_.push_back({"FBX encrypted (*.fbx)", "fbx", nullptr, 2, true, fbx6Names});
  entries_.push_back({"FBX 5.0 binary (*.fbx)", "fbx", nullptr, 3, true, {"FBX53_MB55"}});
  entries_.push_back({"FBX 5.0 ascii (*.fbx)", "fbx", nullptr, 4, true, {"FBX53_MB55"}});
  entries_.push_back({"FBX 7.4 binary (*.fbx)", "fbx", &CreateFbx7, 5, true, {"FBX201400"}});
  entries_.push_back({"FBX 7.4 ascii (*.fbx)", "fbx", &CreateFbx7, 6, true, {"FBX201400"}});
}

void KFbxWriterRegistry::Acquire() {
  // Counted only once the registry exists: a failed allocation must not
  // leave a user behind with no registry to use.
  if (g_users == 0) g_registry = new KFbxWriterRegistry();
  ++g_users;
}

void KFbxWriterRegistry::Release() {
  if (g_users > 0 && --g_users == 0) {
    delete g_registry;
    g_registry = nullptr;
  }
}

KFbxWriterRegistry* KFbxWriterRegistry::Instance() { return g_registry; }

const KFbxWriterRegistry::Entry* KFbxWriterRegistry::EntryAt(int format) const {
  if (format < 0 || format >= WriterFormatCount()) return nullptr;
  return &entries_[static_cast<size_t>(format)];
}

bool KFbxWriterRegistry::IsNative(int format) const {
  const Entry* e = EntryAt(format);
  return e && e->native;
}

std::unique_ptr<KFbxWriter> KFbxWriterRegistry::CreateWriter(int format, KFbxSdkManager& manager,
                                                              KFbxIO* frontEnd) const {
  const Entry* e = EntryAt(format);
  if (!e || !e->create) return nullptr;
  return e->create(manager, frontEnd, e->entryIndex);
}

}  // namespace rigloft
