/*
 * Maps each writable format to the function that makes its writer, in one table shared through a
 * use count. Each Acquire needs its own Release, and a pointer from Instance dangles once the last
 * user has released.
 */
#include "fbxio/KFbxWriterRegistry.h"

#include "fbxio/FbxFormatWriters.h"
#include "fbxio/KFbxWriter.h"

namespace rigloft {

namespace {

int g_users = 0;
KFbxWriterRegistry* g_registry = nullptr;

}  // namespace

// Binary and ASCII share a maker per version; CreateWriter passes the ascii flag on to tell them
// apart.
KFbxWriterRegistry::KFbxWriterRegistry()
    : entries_{{{FbxFileVersion::kFbx61, false}, &MakeFbx6Writer},
               {{FbxFileVersion::kFbx61, true}, &MakeFbx6Writer},
               {{FbxFileVersion::kFbx74, false}, &MakeFbx7Writer},
               {{FbxFileVersion::kFbx74, true}, &MakeFbx7Writer}} {}

void KFbxWriterRegistry::Acquire() {
  // Counted only once the registry exists: a failed allocation must not
  // leave a user behind with no registry to use.
  if (g_users == 0) g_registry = new KFbxWriterRegistry();
  ++g_users;
}

void KFbxWriterRegistry::Release() {
  // With two users the first Release leaves 1 and keeps the table, the second deletes it; a
  // further call at 0 does nothing.
  if (g_users > 0 && --g_users == 0) {
    delete g_registry;
    // Cleared so that Instance answers null until the next Acquire.
    g_registry = nullptr;
  }
}

KFbxWriterRegistry* KFbxWriterRegistry::Instance() { return g_registry; }

const KFbxWriterRegistry::Entry* KFbxWriterRegistry::EntryOf(const FbxFileFormat& format) const {
  for (const Entry& e : entries_) {
    if (e.format == format) return &e;
  }
  return nullptr;
}

std::unique_ptr<KFbxWriter> KFbxWriterRegistry::CreateWriter(const FbxFileFormat& format, KFbxSdkManager& manager,
                                                             KFbxIO* frontEnd) const {
  const Entry* e = EntryOf(format);
  if (!e || !e->create) return nullptr;
  return e->create(manager, frontEnd, format.ascii);
}

}  // namespace rigloft
