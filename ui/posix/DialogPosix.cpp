// POSIX has no window system the plug-in could use: every dialog runs
// headlessly, driven by its script.
#include "ui/DialogBackend.h"
#include "ui/headless/HeadlessDialog.h"

namespace rigloft::ui {

void RegisterListGridClass() {}

int ShowModalDialog(int resourceId, platform::WindowHandle, DialogProcedure& procedure) {
  return ShowHeadlessDialog(resourceId, procedure);
}

}  // namespace rigloft::ui
