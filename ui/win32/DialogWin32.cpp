// Win32 dialog backend: dialogs from the plug-in's resources, shown with the
// system's modal loop. When a headless script is set (automated runs of the
// substitute host), the headless backend answers instead.
#include <windows.h>

#include "ui/DialogBackend.h"
#include "ui/headless/HeadlessDialog.h"
#include "ui/win32/ListGridWin32.h"
#include "ui/win32/UiModule.h"

#include <map>
#include <memory>

namespace rigloft::ui {

namespace {

class Win32DialogWindow final : public DialogWindow {
 public:
  explicit Win32DialogWindow(HWND hwnd) : hwnd_(hwnd) {}

  bool IsButtonChecked(int id) const override { return IsDlgButtonChecked(hwnd_, id) == BST_CHECKED; }
  // CheckDlgButton changes this one button only: checking a radio button does not clear the others
  // of its group, and no WM_COMMAND follows.
  void CheckButton(int id, bool checked) override { CheckDlgButton(hwnd_, id, checked ? BST_CHECKED : BST_UNCHECKED); }
  // Wraps the control on the first request and keeps the wrapper, because the column formats live
  // in it and a fresh one would have forgotten them. The window keeps ownership; an ID the dialog
  // lacks gives null.
  ListGrid* ListGridControl(int id) override {
    auto it = lists_.find(id);
    if (it != lists_.end()) return it->second.get();
    HWND control = GetDlgItem(hwnd_, id);
    if (!control) return nullptr;
    return lists_.emplace(id, std::make_unique<Win32ListGrid>(control)).first->second.get();
  }
  // The system only marks the dialog as ending here and destroys it after the dialog procedure
  // returns, so the calling handler can still read its controls.
  void EndDialog(int result) override { ::EndDialog(hwnd_, result); }

 private:
  HWND hwnd_;
  std::map<int, std::unique_ptr<Win32ListGrid>> lists_;
};

struct DialogState {
  DialogProcedure* procedure;
  std::unique_ptr<Win32DialogWindow> window;
};

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      state = reinterpret_cast<DialogState*>(lParam);
      SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
      state->window = std::make_unique<Win32DialogWindow>(hwnd);
      state->procedure->OnInitDialog(*state->window);
      return TRUE;  // the system sets the default focus
    case WM_COMMAND:
      if (state && HIWORD(wParam) == BN_CLICKED)
        return state->procedure->OnCommand(*state->window, LOWORD(wParam)) ? TRUE : FALSE;
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace

void RegisterListGridClass() { RegisterListCtrlClass(UiModule::Instance().ResourceInstance()); }

int ShowModalDialog(int resourceId, platform::WindowHandle owner, DialogProcedure& procedure) {
  if (!HeadlessDialogScript().empty()) return ShowHeadlessDialog(resourceId, procedure);
  // The state can live on the stack because DialogBoxParamW returns only after the dialog has
  // ended.
  DialogState state{&procedure, nullptr};
  const INT_PTR result = DialogBoxParamW(UiModule::Instance().ResourceInstance(), MAKEINTRESOURCEW(resourceId),
                                         static_cast<HWND>(owner), DialogProc, reinterpret_cast<LPARAM>(&state));
  return static_cast<int>(result);
}

}  // namespace rigloft::ui
