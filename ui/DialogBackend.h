// The dialog backend seam: what a dialog's logic sees of its running window,
// and the call that shows a dialog modally.
//
// Dialog classes (BoneExportDlg) are written once against DialogWindow and
// ListGrid; a backend creates the controls from a dialog template, calls the
// procedure's handlers and runs the modal loop. Backends: headless
// (ui/headless/, in-memory controls driven by a script as a user would click)
// and Win32 (the real dialog resource). Texts are code page 932 bytes.
#pragma once

#include "platform/Platform.h"

#include <string>

namespace rigloft::ui {

// The list-grid control kit: columns, rows, cell texts and a check-box column.
class ListGrid {
 public:
  virtual ~ListGrid() = default;

  static constexpr int kFormatCheckBox = 4;  // column format of a check-box column

  // Adds a column; returns its index. width 0 hides it; headerImage -1 is none.
  virtual int AddColumn(const std::string& title, int width, int headerImage, bool select, int format, int flags) = 0;
  // Adds a row whose first cell holds text; returns its index.
  virtual int AddRow(const std::string& text, int image) = 0;
  // In a check-box column the check state is the cell text "1" or "0";
  // other columns ignore it.
  virtual void SetCheckState(int row, int column, bool checked) = 0;
  // Cell texts; an empty text for a cell outside the grid.
  virtual std::string GetCellText(int row, int column) const = 0;
  virtual void SetCellText(int row, int column, const std::string& text) = 0;
  virtual int RowCount() const = 0;
};

// A dialog window while it runs, as its procedure sees it.
class DialogWindow {
 public:
  virtual ~DialogWindow() = default;

  // Check boxes and radio buttons by control id; unknown ids read unchecked.
  virtual bool IsButtonChecked(int id) const = 0;
  virtual void CheckButton(int id, bool checked) = 0;
  // The list-grid control with this id, null when there is none. Owned by the
  // window; valid until the dialog ends.
  virtual ListGrid* ListGridControl(int id) = 0;
  // Ends the modal loop; ShowModalDialog returns result.
  virtual void EndDialog(int result) = 0;
};

// The handlers a dialog class provides.
class DialogProcedure {
 public:
  virtual ~DialogProcedure() = default;
  // The dialog's initialisation message: controls exist, nothing is shown yet.
  virtual void OnInitDialog(DialogWindow& window) = 0;
  // A command (a button click). Returns true when handled; unhandled commands
  // get the framework's default handling (nothing).
  virtual bool OnCommand(DialogWindow& window, int id) = 0;
};

// Registers the list-grid kit's window class ("ListCtrl") so that dialog
// templates can create list-grid controls. Idempotent; nothing on backends
// without window classes.
void RegisterListGridClass();

// Shows the dialog template resourceId modally over owner and returns the id
// the dialog ended with, or -1 when it could not be created.
int ShowModalDialog(int resourceId, platform::WindowHandle owner, DialogProcedure& procedure);

}  // namespace rigloft::ui
