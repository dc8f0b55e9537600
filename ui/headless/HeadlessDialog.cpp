/*
 * Runs a dialog without a screen: a script of words is parsed into actions, and each is applied to
 * in-memory controls and, for buttons, passed to the dialog's own handler. ShowHeadlessDialog
 * drives it all: it finds the template, parses the whole script, lets the procedure initialise the
 * window, performs the actions until the dialog ends, and stores a snapshot. The script and the
 * last snapshot are shared by all dialogs of the process, so the script has to be set before the
 * dialog is shown.
 */
#include "ui/headless/HeadlessDialog.h"

#include "ui/DialogResource.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace rigloft::ui {

namespace {

// A static inside the function is built at its first use, so setting a script does not depend on
// the order in which other globals are initialised.
std::string& Script() {
  static std::string script;
  return script;
}

HeadlessDialogState& LastState() {
  static HeadlessDialogState state;
  return state;
}

// ---------------------------------------------------------------------------
// In-memory list grid
// ---------------------------------------------------------------------------

class MemoryListGrid final : public ListGrid {
 public:
  int AddColumn(const std::string& title, int width, int headerImage, bool select, int format, int flags) override {
    columns_.push_back({title, width, headerImage, select, format, flags});
    // Rows that already exist gain an empty cell, which keeps them as wide as the column list.
    for (auto& row : cells_) row.resize(columns_.size());
    return static_cast<int>(columns_.size()) - 1;
  }
  int AddRow(const std::string& text, int) override {
    // A row gets at least one cell even before any column exists, since the next line writes cell
    // 0.
    cells_.emplace_back(columns_.empty() ? 1 : columns_.size());
    cells_.back()[0] = text;
    return static_cast<int>(cells_.size()) - 1;
  }
  void SetCheckState(int row, int column, bool checked) override {
    if (!Valid(row, column) || columns_[static_cast<size_t>(column)].format != kFormatCheckBox) return;
    cells_[static_cast<size_t>(row)][static_cast<size_t>(column)] = checked ? "1" : "0";
  }
  std::string GetCellText(int row, int column) const override {
    return Valid(row, column) ? cells_[static_cast<size_t>(row)][static_cast<size_t>(column)] : std::string();
  }
  void SetCellText(int row, int column, const std::string& text) override {
    if (Valid(row, column)) cells_[static_cast<size_t>(row)][static_cast<size_t>(column)] = text;
  }
  int RowCount() const override { return static_cast<int>(cells_.size()); }

  // A click on the check box of a row: the first check-box column toggles.
  bool ToggleRow(int row) {
    for (size_t c = 0; c < columns_.size(); ++c) {
      if (columns_[c].format != kFormatCheckBox || !Valid(row, static_cast<int>(c))) continue;
      std::string& cell = cells_[static_cast<size_t>(row)][c];
      // Anything but "1" counts as unchecked, so an empty cell becomes "1" at the first click.
      cell = cell == "1" ? "0" : "1";
      return true;
    }
    return false;
  }

  const std::vector<HeadlessListColumn>& Columns() const { return columns_; }
  const std::vector<std::vector<std::string>>& Cells() const { return cells_; }

 private:
  bool Valid(int row, int column) const {
    return row >= 0 && column >= 0 && static_cast<size_t>(row) < cells_.size() &&
           static_cast<size_t>(column) < cells_[static_cast<size_t>(row)].size();
  }

  std::vector<HeadlessListColumn> columns_;
  std::vector<std::vector<std::string>> cells_;
};

// ---------------------------------------------------------------------------
// In-memory dialog window
// ---------------------------------------------------------------------------

class HeadlessWindow final : public DialogWindow {
 public:
  // Only check boxes, radio buttons and lists get state here. Other ids have no map entry, so they
  // read unchecked and setting them does nothing. The template is held by reference and must
  // outlive the window.
  explicit HeadlessWindow(const DialogTemplate& dialog) : template_(dialog) {
    for (size_t i = 0; i < dialog.controlCount; ++i) {
      const ControlTemplate& c = dialog.controls[i];
      if (c.kind == ControlKind::AutoCheckBox || c.kind == ControlKind::AutoRadioButton) buttons_[c.id] = false;
      if (c.kind == ControlKind::ListGrid) lists_[c.id] = std::make_unique<MemoryListGrid>();
    }
  }

  bool IsButtonChecked(int id) const override {
    const auto it = buttons_.find(id);
    return it != buttons_.end() && it->second;
  }
  // Sets this one button only; clearing the others of a radio group is left to SelectRadio.
  void CheckButton(int id, bool checked) override {
    const auto it = buttons_.find(id);
    if (it != buttons_.end()) it->second = checked;
  }
  ListGrid* ListGridControl(int id) override {
    const auto it = lists_.find(id);
    return it == lists_.end() ? nullptr : it->second.get();
  }
  // Only records the end. The calling handler runs on, and ShowHeadlessDialog stops at its next
  // look at Ended().
  void EndDialog(int result) override {
    ended_ = true;
    result_ = result;
  }

  bool Ended() const { return ended_; }
  int Result() const { return result_; }
  const ControlTemplate* Control(int id) const {
    for (size_t i = 0; i < template_.controlCount; ++i)
      if (template_.controls[i].id == id) return &template_.controls[i];
    return nullptr;
  }
  // The map is ordered by id, so this is the list with the lowest id, the same one Snapshot
  // copies.
  MemoryListGrid* FirstList() { return lists_.empty() ? nullptr : lists_.begin()->second.get(); }

  // An automatic radio button checks itself and clears the rest of its group,
  // which runs from the group's first control to the next group start.
  void SelectRadio(int id) {
    // The first loop remembers the latest group start up to the clicked control. For id 1015 at
    // index 10, begin is 8; the second loop then sets 1013 and 1014 to false and 1015 to true, and
    // stops at index 11, where the next group starts. The id must be in the template, or the last
    // group would be cleared.
    size_t begin = 0;
    size_t index = 0;
    for (; index < template_.controlCount; ++index) {
      if (template_.controls[index].groupStart) begin = index;
      if (template_.controls[index].id == id) break;
    }
    for (size_t i = begin; i < template_.controlCount; ++i) {
      const ControlTemplate& c = template_.controls[i];
      // The group's own first control is marked as a start too, hence the test i > begin.
      if (i > begin && c.groupStart) break;
      if (c.kind == ControlKind::AutoRadioButton) buttons_[c.id] = c.id == id;
    }
  }

  void Snapshot(HeadlessDialogState& state) const {
    state.resourceId = template_.resourceId;
    state.result = result_;
    state.buttons = buttons_;
    // Cleared first, so a dialog without a list does not show the rows of an earlier one.
    state.columns.clear();
    state.cells.clear();
    if (!lists_.empty()) {
      state.columns = lists_.begin()->second->Columns();
      state.cells = lists_.begin()->second->Cells();
    }
  }

 private:
  const DialogTemplate& template_;
  std::map<int, bool> buttons_;
  std::map<int, std::unique_ptr<MemoryListGrid>> lists_;
  bool ended_ = false;
  int result_ = 0;
};

// ---------------------------------------------------------------------------
// The script, as a user's clicks
// ---------------------------------------------------------------------------

struct Action {
  enum Kind { Click, ToggleRow } kind;
  int value;
};

bool ParseInt(const std::string& text, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The whole text has to be a number: "12x" stops at the x and fails. Values too large for long
  // come back as its limits and fail the range test, which also keeps the cast to int exact.
  if (*end != '\0' || v < -1000000 || v > 1000000) return false;
  out = static_cast<int>(v);
  return true;
}

// An empty script means "ok". On an unknown word, actions already parsed stay in the vector, but
// the caller gives up before performing any.
bool ParseScript(const std::string& script, std::vector<Action>& actions, std::string& error) {
  std::istringstream in(script.empty() ? std::string("ok") : script);
  std::string word;
  // The numbers 6 and 11 below are the lengths of the prefixes: "click:1019" leaves "1019" to
  // parse. A negative row is refused here, while a negative control id is left for Perform to
  // refuse.
  while (in >> word) {
    int value = 0;
    if (word == "ok") {
      actions.push_back({Action::Click, kIdOk});
    } else if (word == "cancel") {
      actions.push_back({Action::Click, kIdCancel});
    } else if (word.rfind("click:", 0) == 0 && ParseInt(word.substr(6), value)) {
      actions.push_back({Action::Click, value});
    } else if (word.rfind("toggle-row:", 0) == 0 && ParseInt(word.substr(11), value) && value >= 0) {
      actions.push_back({Action::ToggleRow, value});
    } else {
      error = "unknown dialog action \"" + word + "\"";
      return false;
    }
  }
  return true;
}

// Performs one action; false (with a message) when the dialog has no such
// control or row.
bool Perform(const Action& action, HeadlessWindow& window, DialogProcedure& procedure, std::string& error) {
  // The procedure is not told of a toggled row; it has to read the cells itself when it handles
  // OK.
  if (action.kind == Action::ToggleRow) {
    MemoryListGrid* list = window.FirstList();
    if (!list || action.value >= list->RowCount() || !list->ToggleRow(action.value)) {
      error = "the list has no row " + std::to_string(action.value);
      return false;
    }
    return true;
  }
  const ControlTemplate* control = window.Control(action.value);
  // Several controls share kIdStatic, so that id cannot name one of them.
  if (!control || control->id == kIdStatic) {
    error = "the dialog has no control " + std::to_string(action.value);
    return false;
  }
  // An automatic button changes its state first and then tells the dialog
  // it was clicked, as the system's buttons do.
  switch (control->kind) {
    case ControlKind::AutoCheckBox:
      window.CheckButton(control->id, !window.IsButtonChecked(control->id));
      procedure.OnCommand(window, control->id);
      break;
    case ControlKind::AutoRadioButton:
      window.SelectRadio(control->id);
      procedure.OnCommand(window, control->id);
      break;
    case ControlKind::DefaultPushButton:
    case ControlKind::PushButton: procedure.OnCommand(window, control->id); break;
    // A list ends up here: its rows are changed by toggle-row, not by a click.
    default: error = "control " + std::to_string(action.value) + " cannot be clicked"; return false;
  }
  return true;
}

}  // namespace

// The script is not used up by a dialog; it applies to each one shown until it is replaced.
void SetHeadlessDialogScript(const std::string& script) { Script() = script; }

const std::string& HeadlessDialogScript() { return Script(); }

// Refers to the shared state, so the next dialog that completes overwrites it; copy what must be
// kept.
const HeadlessDialogState& LastHeadlessDialog() { return LastState(); }

int ShowHeadlessDialog(int resourceId, DialogProcedure& procedure) {
  const DialogTemplate* dialog = FindDialogTemplate(resourceId);
  std::vector<Action> actions;
  std::string error;
  if (!dialog) {
    std::fprintf(stderr, "headless dialog: no dialog template %d\n", resourceId);
    return -1;
  }
  // Parsed before the window exists, so a misspelt word fails before the procedure sees any call.
  if (!ParseScript(Script(), actions, error)) {
    std::fprintf(stderr, "headless dialog: %s\n", error.c_str());
    return -1;
  }
  HeadlessWindow window(*dialog);
  procedure.OnInitDialog(window);
  for (const Action& action : actions) {
    // Actions after the end are dropped unchecked: in "ok click:1019" the click is never tried.
    if (window.Ended()) break;
    if (!Perform(action, window, procedure, error)) {
      std::fprintf(stderr, "headless dialog: %s\n", error.c_str());
      // The handlers of earlier actions have already run by now, but the last snapshot stays that
      // of the previous completed dialog.
      return -1;
    }
  }
  // A script need not end in "ok": "click:1019" alone ticks the box and then confirms.
  if (!window.Ended()) procedure.OnCommand(window, kIdOk);
  // A procedure that ignores OK leaves the dialog open; a user would then
  // close it, which reaches the program as Cancel.
  if (!window.Ended()) window.EndDialog(kIdCancel);
  // Taken after the end, so it holds the final result, and copied because the window is destroyed
  // on return.
  window.Snapshot(LastState());
  return window.Result();
}

}  // namespace rigloft::ui
