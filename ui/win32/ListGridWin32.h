// The list-grid kit on Win32: window class "ListCtrl", a report-style common
// ListView with check boxes inside a host window of our own.
//
// The check-box column is column 0 (the ListView's item check box); its cell
// text reads "1" or "0". A width-0 check column is widened so that the box
// stays clickable. Users toggle a row with a click or the space bar, which the
// ListView handles itself.
#pragma once

#include <windows.h>

#include "ui/DialogBackend.h"

#include <vector>

namespace rigloft::ui {

// Registers "ListCtrl" for the resource module (idempotent); false on failure.
bool RegisterListCtrlClass(HINSTANCE instance);

class Win32ListGrid final : public ListGrid {
 public:
  // control: a window of class "ListCtrl".
  explicit Win32ListGrid(HWND control);

  int AddColumn(const std::string& title, int width, int headerImage, bool select, int format, int flags) override;
  int AddRow(const std::string& text, int image) override;
  void SetCheckState(int row, int column, bool checked) override;
  std::string GetCellText(int row, int column) const override;
  void SetCellText(int row, int column, const std::string& text) override;
  int RowCount() const override;

  HWND ListView() const { return list_; }

 private:
  bool IsCheckColumn(int column) const;

  HWND list_;
  std::vector<int> formats_;
};

}  // namespace rigloft::ui
