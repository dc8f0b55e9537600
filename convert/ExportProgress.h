// Where the export run reports the writer's progress beyond the scene
// library: one process-wide callback that the host side may install through
// the plug-in's optional RigloftSetProgressCallback export. Null (the
// default, and always in the modeller) reports nothing.
//
// The callback gets the writer's step text (UTF-8, may be empty) and the
// share done, 0 to 100. It runs on the export's thread between writes and
// must return quickly.
#pragma once

namespace rigloft {

using ExportProgressCallback = void (*)(const char* step, double percent);

void SetExportProgressCallback(ExportProgressCallback callback);
ExportProgressCallback CurrentExportProgressCallback();

}  // namespace rigloft
