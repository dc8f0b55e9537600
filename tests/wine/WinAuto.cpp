// winauto: drives the plug-in's real dialogs from another process, as a user
// would, for the end-to-end tests under Wine.
//
//   winauto ACTION...
//     wait-dialog            wait (up to 60 s) for the export options dialog
//     toggle-row:N           click the check box of list row N (0-based)
//     click:ID               click the button with control id ID
//     expect-row:N:STATE     fail unless row N's check box is STATE (0 or 1)
//     read-messagebox:FILE   wait for a message box, write its caption and
//                            text (UTF-8, one per line) to FILE, press OK
//
// Only windows of a rigloft.exe process count, so that a stray dialog of
// another program in the prefix (a crash report, say) is never answered.
//
// Exit status 0 when every action succeeded, 1 otherwise (with a message).
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/DialogResource.h"

namespace {

HWND g_dialog = nullptr;

std::string Utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

bool Fail(const std::string& message) {
  std::fprintf(stderr, "winauto: %s\n", message.c_str());
  return false;
}

bool OfProgramUnderTest(HWND hwnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  const BOOL ok = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  if (!ok) return false;
  const wchar_t* name = wcsrchr(path, L'\\');
  return _wcsicmp(name ? name + 1 : path, L"rigloft.exe") == 0;
}

// The first visible dialog-class window of the program under test that
// passes the filter.
using DialogFilter = bool (*)(HWND);

struct Search {
  DialogFilter filter;
  HWND found;
};

BOOL CALLBACK VisitWindow(HWND hwnd, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (IsWindowVisible(hwnd) && wcscmp(cls, L"#32770") == 0 && search->filter(hwnd) && OfProgramUnderTest(hwnd)) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND WaitForDialog(DialogFilter filter, int seconds) {
  Search search{filter, nullptr};
  for (int i = 0; i < seconds * 10 && !search.found; ++i) {
    EnumWindows(VisitWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(100);
  }
  return search.found;
}

HWND ListView() {
  HWND control = GetDlgItem(g_dialog, rigloft::ui::kIdAnimationList);
  return control ? FindWindowExW(control, nullptr, WC_LISTVIEWW, nullptr) : nullptr;
}

bool RowChecked(HWND list, int row) {
  return ((SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

void Key(HWND window, WPARAM key) {
  SendMessageW(window, WM_KEYDOWN, key, 1);
  SendMessageW(window, WM_KEYUP, key, 0xC0000001);
}

// The keyboard way a user toggles a row: focus the list, move to the row,
// press the space bar. Only messages without pointers are sent, since the
// list lives in another process and list-view messages are not marshalled.
bool ToggleRow(int row) {
  HWND list = ListView();
  if (!list) return Fail("no animation list");
  if (row < 0 || row >= SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) return Fail("no row " + std::to_string(row));
  const bool before = RowChecked(list, row);
  Key(list, VK_HOME);
  for (int i = 0; i < row; ++i) Key(list, VK_DOWN);
  Key(list, VK_SPACE);
  if (RowChecked(list, row) == before) return Fail("row " + std::to_string(row) + " did not toggle");
  return true;
}

bool ReadMessageBox(const std::string& file) {
  HWND box = WaitForDialog([](HWND hwnd) { return GetDlgItem(hwnd, 0xFFFF) != nullptr; }, 60);
  if (!box) return Fail("no message box appeared");
  wchar_t caption[256] = {}, text[1024] = {};
  GetWindowTextW(box, caption, 256);
  GetDlgItemTextW(box, 0xFFFF, text, 1024);
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return Fail("cannot write " + file);
  std::fprintf(out, "%s\n%s\n", Utf8(caption).c_str(), Utf8(text).c_str());
  std::fclose(out);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  return true;
}

bool Perform(const std::string& action) {
  const auto value = [&](size_t prefix) { return std::atoi(action.c_str() + prefix); };
  if (action == "wait-dialog") {
    g_dialog = WaitForDialog([](HWND hwnd) { return GetDlgItem(hwnd, rigloft::ui::kIdAnimationList) != nullptr; }, 60);
    return g_dialog ? true : Fail("the options dialog did not appear");
  }
  if (action.rfind("read-messagebox:", 0) == 0) return ReadMessageBox(action.substr(16));
  if (!g_dialog) return Fail("no dialog: start with wait-dialog");
  if (action.rfind("toggle-row:", 0) == 0) return ToggleRow(value(11));
  if (action.rfind("click:", 0) == 0) {
    HWND button = GetDlgItem(g_dialog, value(6));
    if (!button) return Fail("no control " + action.substr(6));
    SendMessageW(button, BM_CLICK, 0, 0);
    return true;
  }
  if (action.rfind("expect-row:", 0) == 0) {
    const int row = value(11);
    const bool want = action.back() == '1';
    HWND list = ListView();
    if (!list || RowChecked(list, row) != want) return Fail("row " + std::to_string(row) + " is not " + action.back());
    return true;
  }
  return Fail("unknown action " + action);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (!Perform(argv[i])) return 1;
  return 0;
}
