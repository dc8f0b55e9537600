// Scripts for the headless options dialog, spelled with the dialog's named
// control ids (ui/DialogResource.h) rather than their numbers.
#pragma once

#include <string>

#include "ui/DialogResource.h"

namespace rigloft::test {

// "click:ID " on a control of the dialog (a check box toggles, a radio
// button becomes the checked one of its group).
inline std::string Click(int controlId) { return "click:" + std::to_string(controlId) + " "; }
// "toggle-row:N ": the check box of animation row N.
inline std::string ToggleRow(int row) { return "toggle-row:" + std::to_string(row) + " "; }

}  // namespace rigloft::test
