/*
 * Keeps one pointer for the whole process: setting it replaces the previous callback, and null
 * turns reporting off.
 */
#include "convert/ExportProgress.h"

namespace rigloft {

namespace {
ExportProgressCallback g_callback = nullptr;
}  // namespace

void SetExportProgressCallback(ExportProgressCallback callback) { g_callback = callback; }

ExportProgressCallback CurrentExportProgressCallback() { return g_callback; }

}  // namespace rigloft
