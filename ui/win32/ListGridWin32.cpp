#include "ui/win32/ListGridWin32.h"

#include <commctrl.h>

#include "platform/Platform.h"

namespace rigloft::ui {

namespace {

constexpr wchar_t kClassName[] = L"ListCtrl";
constexpr int kMinimumCheckColumnWidth = 24;

std::wstring FromCodePage(const std::string& text932) {
  std::u16string wide;
  platform::ToWide(platform::kCodePage932, text932, wide);
  // wchar_t is 16 bits wide on Windows, so the UTF-16 units copy over one for one.
  return std::wstring(wide.begin(), wide.end());
}

std::string ToCodePage(const wchar_t* wide) {
  std::string out;
  platform::FromWide(platform::kCodePage932, std::u16string(wide, wide + wcslen(wide)), out);
  return out;
}

LRESULT CALLBACK ListCtrlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                                  0, 0, create->cx, create->cy, hwnd, nullptr, create->hInstance, nullptr);
      if (!list) return -1;
      ListView_SetExtendedListViewStyle(list, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(list));
      return 0;
    }
    case WM_SIZE: {
      HWND list = reinterpret_cast<HWND>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (list) MoveWindow(list, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    }
    case WM_SETFOCUS: {
      HWND list = reinterpret_cast<HWND>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
      if (list) SetFocus(list);
      return 0;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

bool RegisterListCtrlClass(HINSTANCE instance) {
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // Registering a class name twice for one instance fails, so an existing registration counts as
  // success.
  if (GetClassInfoExW(instance, kClassName, &existing)) return true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ListCtrlProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  return RegisterClassExW(&wc) != 0;
}

Win32ListGrid::Win32ListGrid(HWND control) : list_(reinterpret_cast<HWND>(GetWindowLongPtrW(control, GWLP_USERDATA))) {}

bool Win32ListGrid::IsCheckColumn(int column) const {
  return column == 0 && !formats_.empty() && formats_[0] == kFormatCheckBox;
}

int Win32ListGrid::AddColumn(const std::string& title, int width, int, bool, int format, int) {
  if (!list_) return -1;
  std::wstring text = FromCodePage(title);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
  column.fmt = LVCFMT_LEFT;
  column.cx = format == kFormatCheckBox && width < kMinimumCheckColumnWidth ? kMinimumCheckColumnWidth : width;
  column.pszText = text.data();
  column.iSubItem = static_cast<int>(formats_.size());
  const int index =
      static_cast<int>(SendMessageW(list_, LVM_INSERTCOLUMNW, formats_.size(), reinterpret_cast<LPARAM>(&column)));
  if (index >= 0) formats_.push_back(format);
  return index;
}

int Win32ListGrid::AddRow(const std::string& text, int) {
  if (!list_) return -1;
  std::wstring wide = FromCodePage(text);
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  // Inserting at the current count appends: with three rows present, the new one gets index 3.
  item.iItem = RowCount();
  item.pszText = wide.data();
  return static_cast<int>(SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void Win32ListGrid::SetCheckState(int row, int column, bool checked) {
  if (list_ && IsCheckColumn(column)) ListView_SetCheckState(list_, row, checked ? TRUE : FALSE);
}

std::string Win32ListGrid::GetCellText(int row, int column) const {
  if (!list_ || row < 0 || row >= RowCount()) return std::string();
  if (IsCheckColumn(column)) return ListView_GetCheckState(list_, row) ? "1" : "0";
  // Holds up to 511 UTF-16 units plus the terminator; longer cell text comes back cut off.
  wchar_t buffer[512] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buffer;
  item.cchTextMax = static_cast<int>(sizeof buffer / sizeof buffer[0]);
  SendMessageW(list_, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
  return ToCodePage(buffer);
}

void Win32ListGrid::SetCellText(int row, int column, const std::string& text) {
  // Text for the check column is ignored; its state changes through SetCheckState.
  if (!list_ || IsCheckColumn(column)) return;
  std::wstring wide = FromCodePage(text);
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = wide.data();
  SendMessageW(list_, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

int Win32ListGrid::RowCount() const { return list_ ? ListView_GetItemCount(list_) : 0; }

}  // namespace rigloft::ui
