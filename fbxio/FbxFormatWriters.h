// The writer of each FBX version, made by that version's folder: fbx6/
// (KFbxWriterFbx6) and fbx7/ (KFbxWriterFbx7). What both versions write
// alike is here, in fbxio/, and the folders build on it; they never include
// each other, and nothing here includes them: the writer registry's table
// names a version's writer through these two functions alone.
#pragma once

#include <memory>

namespace rigloft {

class KFbxIO;
class KFbxSdkManager;
class KFbxWriter;

std::unique_ptr<KFbxWriter> MakeFbx6Writer(KFbxSdkManager& manager, KFbxIO* frontEnd, bool ascii);
std::unique_ptr<KFbxWriter> MakeFbx7Writer(KFbxSdkManager& manager, KFbxIO* frontEnd, bool ascii);

}  // namespace rigloft
