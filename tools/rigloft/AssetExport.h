// One export of an asset on the converter's own road: the AssetScene the
// reader made (input/Asset.h) converted into a scene (convert/asset) and
// written by the exporter in this process, without the plug-in, the
// substitute host or its logs.
//
// - The output is checked against the asset's own files first (its
//   buffers and images, by any name, link or hard link): refused as bad
//   usage, naming both, before anything is written.
// - The asset's notes, then the conversion's, are printed on err as
//   "rigloft export: INPUT: note: ..." lines.
// - The images the written materials use (AssetImagesInUse): external ones
//   are referred to where they are; embedded ones are written beside the
//   output (tools/rigloft/ImageFiles.h: never over another file) before the
//   export and taken back when it fails, or with embedTextures go into the
//   file under their names beside it.
// - An asset with nothing to write fails (kExitFailed) before anything is
//   written; so does a failed write, which keeps the previous file.
// On success out gets "image: PATH" for each image placed and
// "wrote: ABSOLUTE PATH". Out of memory throws std::bad_alloc, what was
// placed being taken back as the stack unwinds.
#pragma once

#include <ostream>
#include <string>

#include "input/Asset.h"
#include "stream/FbxFileFormat.h"
#include "tools/rigloft/ProgressLine.h"

namespace rigloft::tools {

struct AssetExportRequest {
  FbxFileFormat format{FbxFileVersion::kFbx74, false};
  bool bake = false;
  bool normals = true;
  // Embedded images go into the file (7.4) rather than beside it.
  bool embedTextures = false;
  std::string clock;        // "YYYY-MM-DD HH:MM:SS.mmm": the clock pinned for the file (empty: the real one)
  unsigned processors = 0;  // the processor count pinned for the writer (0: the machine's)
  ProgressLine::Mode progress = ProgressLine::Mode::Never;
};

// inputPath names the asset in messages; outputUtf8 is the output as
// resolved (ExportRunner::ResolveOutput). Returns kExitSuccess, kExitFailed
// or kExitUsage.
int ExportAsset(const input::AssetScene& asset, const std::string& inputPath, const std::string& outputUtf8,
                const AssetExportRequest& request, std::ostream& out, std::ostream& err);

}  // namespace rigloft::tools
