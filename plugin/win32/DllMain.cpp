// Library attach and detach of the Windows plug-in.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include "ui/win32/UiModule.h"

namespace {
// The bar and cool control classes, as the options dialog's framework expects.
constexpr DWORD kCommonControlClasses = ICC_BAR_CLASSES | ICC_COOL_CLASSES;  // 0x0404
static_assert(kCommonControlClasses == 0x0404);
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  using rigloft::ui::UiModule;
  switch (reason) {
    case DLL_PROCESS_ATTACH: {
      CoInitialize(nullptr);
      // Makes sure user32 is initialised for this thread before any window
      // class is registered.
      DefWindowProcW(nullptr, 0, 0, 0);
      INITCOMMONCONTROLSEX controls{sizeof controls, kCommonControlClasses};
      InitCommonControlsEx(&controls);
      const bool ok = UiModule::Instance().Init(instance);
      if (ok) UiModule::Instance().AddMessageLoop(GetCurrentThreadId());
      return ok ? TRUE : FALSE;
    }
    case DLL_PROCESS_DETACH:
      UiModule::Instance().RemoveMessageLoop(GetCurrentThreadId());
      UiModule::Instance().Term();
      CoUninitialize();
      return TRUE;
    default: return TRUE;
  }
}
