// Material, Texture and Video records of the FBX 6.1 document.
#include <string>

#include "fbxio/MaterialProperties.h"
#include "fbxio/RelativePath.h"
#include "fbxio/WrittenNames.h"
#include "fbxio/fbx6/Fbx6Records.h"
#include "platform/Platform.h"
#include "scene/KFbxSdkManager.h"
#include "scene/KFbxSurfaceMaterial.h"
#include "scene/KFbxTexture.h"
#include "scene/KFbxVideo.h"
#include "stream/KFbx.h"

namespace rigloft {

// ===========================================================================
// "Material"
// ===========================================================================

void WriteMaterialContent(KFbx& s, KFbxSurfaceMaterial& material) {
  // The head is written before the derived values exist, so it shows the material without them.
  WriteMaterialHead(s, material);
  // The derived values live on the material only while its block is written.
  const DerivedMaterialProperties derived(material);
  // Has to stay in the scope of derived: the block lists the properties the material holds at this
  // moment.
  WritePropertiesBlock(s, material);
}

// ===========================================================================
// "Texture"
// ===========================================================================

void WriteTextureContent(KFbx& s, const KFbxTexture& texture, const WrittenNames& names) {
  const std::string type = texture.TypeName();
  s.WriteStringRecord("Type", type.c_str());
  s.BeginRecord("Version");
  s.WriteInt(202);
  s.EndRecord();
  // The table's name, which can differ from the texture's own: under rule U a second "wood" reads
  // "Texture::wood_1" if that name is free.
  s.WriteStringRecord("TextureName", names.PrefixedNameOf(texture).c_str());
  WritePropertiesBlock(s, texture);
  // A media name "wood" gives "Video::wood"; an empty one leaves the bare prefix.
  s.WriteStringRecord("Media", ("Video::" + texture.MediaName()).c_str());
  WriteTextureFileRecords(s, texture);
}

// ===========================================================================
// "Video"
// ===========================================================================

void WriteVideoContent(KFbx& s, KFbxVideo& video) {
  s.WriteStringRecord("Type", "Clip");
  // Computed once and used twice, so the path set on the video and the one in "RelativeFilename"
  // are the same text. Storing it changes the video, which is why the parameter is not const.
  const std::string relative = RelativePathOf(video.FilePath(), s.FullPath(), platform::CurrentDirectory());
  video.SetRelativeFilePath(relative);
  WritePropertiesBlock(s, video);
  s.BeginRecord("UseMipMap");
  s.WriteInt(video.UseMipMap() ? 1 : 0);
  s.EndRecord();
  s.WriteStringRecord("Filename", video.FilePath().c_str());
  s.WriteStringRecord("RelativeFilename", relative.c_str());
}

}  // namespace rigloft
