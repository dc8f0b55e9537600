// The headless dialog backend: in-memory controls built from a dialog
// template, driven by a script that acts as the user.
//
// Script: space-separated actions, run in order once the dialog initialised:
//   click:ID       a click on control ID: a check box toggles, a radio button
//                  becomes the checked one of its group (either then sends
//                  its command, as a system button does), a push button
//                  sends its command (1 = OK, 2 = Cancel)
//   toggle-row:N   a click on the check box of list row N (0-based)
//   ok, cancel     click:1, click:2
// Actions after the dialog ended are ignored; when the script never ends the
// dialog, OK is pressed, as a user who accepts what is shown. No script means
// "ok". A malformed script, or one that names a control or row the dialog
// lacks, makes the dialog fail to open (-1) with a message on standard error.
#pragma once

#include "ui/DialogBackend.h"

#include <map>
#include <string>
#include <vector>

namespace rigloft::ui {

// The script used by every headless dialog from now on; "" restores "ok".
void SetHeadlessDialogScript(const std::string& script);
const std::string& HeadlessDialogScript();

// Runs the dialog template resourceId headlessly with the current script.
int ShowHeadlessDialog(int resourceId, DialogProcedure& procedure);

// What the last headless dialog held when it ended, for tests.
struct HeadlessListColumn {
  std::string title;
  int width, headerImage;
  bool select;
  int format, flags;
};
struct HeadlessDialogState {
  int resourceId = 0;
  int result = 0;
  std::map<int, bool> buttons;  // check state of every check box and radio button
  std::vector<HeadlessListColumn> columns;
  std::vector<std::vector<std::string>> cells;  // row by row
};
const HeadlessDialogState& LastHeadlessDialog();

}  // namespace rigloft::ui
