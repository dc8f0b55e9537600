#include "ui/BoneExportDlg.h"

#include "platform/Platform.h"
#include "tests/support/DialogScript.h"
#include "tests/support/TestFiles.h"
#include "ui/DialogResource.h"
#include "ui/headless/HeadlessDialog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

namespace rigloft {
namespace {

using test::Click;
using test::ToggleRow;

class BoneExportDlgTest : public ::testing::Test {
 protected:
  // The script outlives the dialog it was written for, so it is replaced here to keep one test's
  // clicks from reaching the next test's dialog.
  void TearDown() override { ui::SetHeadlessDialogScript(""); }

  // Names are added before DoModal because the list is filled when the dialog opens. Call it once
  // per test: dialog_ is shared, so a second call would add its names to those of the first.
  int Show(const std::string& script, int animations) {
    ui::SetHeadlessDialogScript(script);
    for (int i = 0; i < animations; ++i) dialog_.AddAnimationName("anim" + std::to_string(i));
    return dialog_.DoModal(nullptr);
  }

  BoneExportDlg dialog_;
};

TEST_F(BoneExportDlgTest, DefaultsSelectEverythingAndAllPolygons) {
  ASSERT_EQ(Show("", 3), 1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(dialog_.IsAnimationChecked(i)) << i;
  EXPECT_FALSE(dialog_.IsAnimationChecked(3));
  EXPECT_FALSE(dialog_.IsAnimationChecked(-1));
  EXPECT_FALSE(dialog_.GetBake());
  EXPECT_FALSE(dialog_.GetWriteEndNodes());
  EXPECT_EQ(dialog_.GetVertexColorMode(), VertexColorMode::AllPolygons);
  EXPECT_FALSE(dialog_.GetAscii());
  EXPECT_FALSE(dialog_.GetFbx74());
  EXPECT_EQ(dialog_.Options().format.version, FbxFileVersion::kFbx61);
  EXPECT_FALSE(dialog_.GetStaticMeshes());
  EXPECT_FALSE(dialog_.Options().staticMeshes);
}

TEST_F(BoneExportDlgTest, InitialisationBuildsTheListAsTheKitExpects) {
  ASSERT_EQ(Show("ok", 2), 1);
  const ui::HeadlessDialogState& state = ui::LastHeadlessDialog();
  EXPECT_EQ(state.resourceId, 107);
  ASSERT_EQ(state.columns.size(), 2u);
  const ui::HeadlessListColumn& check = state.columns[0];
  EXPECT_EQ(check.title, "");
  EXPECT_EQ(check.width, 0);
  EXPECT_EQ(check.headerImage, 9);
  EXPECT_TRUE(check.select);
  EXPECT_EQ(check.format, 4);
  EXPECT_EQ(check.flags, 0);
  const ui::HeadlessListColumn& name = state.columns[1];
  EXPECT_EQ(name.title, "Animation Name");
  EXPECT_EQ(name.width, 150);
  EXPECT_EQ(name.headerImage, -1);
  EXPECT_FALSE(name.select);
  EXPECT_EQ(name.format, 0);
  EXPECT_EQ(state.cells, (std::vector<std::vector<std::string>>{{"1", "anim0"}, {"1", "anim1"}}));
  // Only "all polygons" starts checked.
  EXPECT_EQ(state.buttons, (std::map<int, bool>{{ui::kIdBake, false},
                                                {ui::kIdAllPolygons, true},
                                                {ui::kIdCheckedMaterialsOnly, false},
                                                {ui::kIdNoVertexColors, false},
                                                {ui::kIdAscii, false},
                                                {ui::kIdEndNodes, false},
                                                {ui::kIdFbx74, false},
                                                {ui::kIdNormals, false},
                                                {ui::kIdStaticMeshes, false}}));
}

TEST_F(BoneExportDlgTest, UncheckingRowTwoOfThreeKeepsTheOthers) {
  // Row numbers count from 0, so ToggleRow(1) reaches the second row. Every row starts checked,
  // and one toggle therefore unchecks it.
  ASSERT_EQ(Show(ToggleRow(1) + "ok", 3), 1);
  EXPECT_TRUE(dialog_.IsAnimationChecked(0));
  EXPECT_FALSE(dialog_.IsAnimationChecked(1));
  EXPECT_TRUE(dialog_.IsAnimationChecked(2));
  // Toggling twice is a check again.
  BoneExportDlg again;
  again.AddAnimationName("a");
  ui::SetHeadlessDialogScript(ToggleRow(0) + ToggleRow(0));
  // This script has no "ok" at its end, yet 1 is expected: running out of actions counts as
  // pressing OK.
  ASSERT_EQ(again.DoModal(nullptr), 1);
  EXPECT_TRUE(again.IsAnimationChecked(0));
}

TEST_F(BoneExportDlgTest, OptionsFollowTheClicks) {
  const struct {
    std::string script;
    bool bake, endNodes, ascii;
    VertexColorMode mode;
    FbxFileVersion version = FbxFileVersion::kFbx61;
    bool staticMeshes = false;
  } cases[] = {
      {Click(ui::kIdBake) + Click(ui::kIdEndNodes) + Click(ui::kIdAscii), true, true, true,
       VertexColorMode::AllPolygons},
      {Click(ui::kIdCheckedMaterialsOnly), false, false, false, VertexColorMode::CheckedMaterialsOnly},
      {Click(ui::kIdNoVertexColors), false, false, false, VertexColorMode::NoVertexColors},
      {Click(ui::kIdNoVertexColors) + Click(ui::kIdAllPolygons), false, false, false, VertexColorMode::AllPolygons},
      {Click(ui::kIdBake) + Click(ui::kIdBake), false, false, false, VertexColorMode::AllPolygons},
      {Click(ui::kIdFbx74), false, false, false, VertexColorMode::AllPolygons, FbxFileVersion::kFbx74},
      {Click(ui::kIdFbx74) + Click(ui::kIdAscii), false, false, true, VertexColorMode::AllPolygons,
       FbxFileVersion::kFbx74},
      {Click(ui::kIdFbx74) + Click(ui::kIdFbx74), false, false, false, VertexColorMode::AllPolygons},
      {Click(ui::kIdStaticMeshes), false, false, false, VertexColorMode::AllPolygons, FbxFileVersion::kFbx61, true},
      {Click(ui::kIdStaticMeshes) + Click(ui::kIdStaticMeshes), false, false, false, VertexColorMode::AllPolygons},
      {Click(ui::kIdEndNodes) + Click(ui::kIdStaticMeshes) + Click(ui::kIdFbx74) + Click(ui::kIdNoVertexColors), false,
       true, false, VertexColorMode::NoVertexColors, FbxFileVersion::kFbx74, true},
  };
  for (const auto& c : cases) {
    BoneExportDlg dialog;
    ui::SetHeadlessDialogScript(c.script);
    ASSERT_EQ(dialog.DoModal(nullptr), 1) << c.script;
    EXPECT_EQ(dialog.GetBake(), c.bake) << c.script;
    EXPECT_EQ(dialog.GetWriteEndNodes(), c.endNodes) << c.script;
    EXPECT_EQ(dialog.GetAscii(), c.ascii) << c.script;
    EXPECT_EQ(dialog.GetVertexColorMode(), c.mode) << c.script;
    // The value the export run reads says the same.
    const ExportOptions options = dialog.Options();
    EXPECT_EQ(options.bake, c.bake) << c.script;
    EXPECT_EQ(options.endNodes, c.endNodes) << c.script;
    EXPECT_EQ(options.format.ascii, c.ascii) << c.script;
    EXPECT_EQ(options.vertexColors, c.mode) << c.script;
    EXPECT_EQ(dialog.GetFbx74(), c.version == FbxFileVersion::kFbx74) << c.script;
    EXPECT_EQ(options.format.version, c.version) << c.script;
    EXPECT_EQ(dialog.GetStaticMeshes(), c.staticMeshes) << c.script;
    EXPECT_EQ(options.staticMeshes, c.staticMeshes) << c.script;
    EXPECT_EQ(ui::LastHeadlessDialog().buttons.at(ui::kIdStaticMeshes), c.staticMeshes) << c.script;
  }
}

// The version choice was added after every other control: the controls
// before it keep their order (the tab order) and their places, and it sits
// beside the ASCII box, in the ASCII box's tab group.
TEST_F(BoneExportDlgTest, TheVersionChoiceFollowsTheAsciiBoxAndMovesNothing) {
  const ui::DialogTemplate* dialog = ui::FindDialogTemplate(ui::kExportOptionsDialog);
  ASSERT_NE(dialog, nullptr);
  const int ids[] = {ui::kIdOk,
                     ui::kIdCancel,
                     ui::kIdAnimationList,
                     ui::kIdStatic,
                     ui::kIdBake,
                     ui::kIdStatic,
                     ui::kIdEndNodes,
                     ui::kIdStatic,
                     ui::kIdAllPolygons,
                     ui::kIdCheckedMaterialsOnly,
                     ui::kIdNoVertexColors,
                     ui::kIdAscii,
                     ui::kIdFbx74,
                     ui::kIdNormals,
                     ui::kIdStaticMeshes};
  ASSERT_EQ(dialog->controlCount, sizeof ids / sizeof ids[0]);
  for (size_t i = 0; i < dialog->controlCount; ++i) EXPECT_EQ(dialog->controls[i].id, ids[i]) << i;
  const ui::ControlTemplate& ascii = dialog->controls[11];
  const ui::ControlTemplate& version = dialog->controls[12];
  EXPECT_EQ(ascii.x, 15);
  EXPECT_EQ(ascii.y, 305);
  EXPECT_EQ(version.kind, ui::ControlKind::AutoCheckBox);
  EXPECT_EQ(version.y, ascii.y);
  EXPECT_GE(version.x, ascii.x + ascii.width);
  EXPECT_LE(version.x + version.width, dialog->width);
  EXPECT_FALSE(version.groupStart);
}

// The normals box came after the version box, on the same row, and in its
// tab group; it must fit the dialog and leave the version box its place.
TEST_F(BoneExportDlgTest, TheNormalsBoxFollowsTheVersionBoxOnItsRow) {
  const ui::DialogTemplate* dialog = ui::FindDialogTemplate(ui::kExportOptionsDialog);
  ASSERT_NE(dialog, nullptr);
  ASSERT_GE(dialog->controlCount, 14u);
  const ui::ControlTemplate& version = dialog->controls[12];
  const ui::ControlTemplate& normals = dialog->controls[13];
  EXPECT_EQ(normals.id, ui::kIdNormals);
  EXPECT_EQ(normals.kind, ui::ControlKind::AutoCheckBox);
  EXPECT_EQ(normals.y, version.y);
  EXPECT_GE(normals.x, version.x + version.width);
  EXPECT_LE(normals.x + normals.width, dialog->width);
  EXPECT_FALSE(normals.groupStart);
  EXPECT_STREQ(normals.textUtf8, "法線を出力");
}

// Layout in dialog units.
struct Box {
  int left, top, right, bottom;
};
Box BoxOf(const ui::ControlTemplate& c) { return {c.x, c.y, c.x + c.width, c.y + c.height}; }
bool Overlap(const Box& a, const Box& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
bool Inside(const Box& inner, const Box& outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

// Every control lies inside the dialog; no two controls that are not group
// boxes share a point; each control is inside a group box or clear of it.
TEST_F(BoneExportDlgTest, NoControlOverlapsAnotherOrCrossesAGroupBox) {
  const ui::DialogTemplate* dialog = ui::FindDialogTemplate(ui::kExportOptionsDialog);
  ASSERT_NE(dialog, nullptr);
  const Box whole{0, 0, dialog->width, dialog->height};
  for (size_t i = 0; i < dialog->controlCount; ++i) {
    const ui::ControlTemplate& a = dialog->controls[i];
    EXPECT_TRUE(Inside(BoxOf(a), whole)) << a.textUtf8;
    for (size_t j = 0; j < dialog->controlCount; ++j) {
      const ui::ControlTemplate& b = dialog->controls[j];
      if (i == j || a.kind == ui::ControlKind::GroupBox) continue;
      if (b.kind == ui::ControlKind::GroupBox) {
        EXPECT_TRUE(Inside(BoxOf(a), BoxOf(b)) || !Overlap(BoxOf(a), BoxOf(b))) << a.textUtf8 << " / " << b.textUtf8;
      } else {
        EXPECT_FALSE(Overlap(BoxOf(a), BoxOf(b))) << a.textUtf8 << " / " << b.textUtf8;
      }
    }
  }
}

// The static meshes box came last (the controls before it keep their order)
// and sits on the end node box's row, in its group ("出力ノード設定", what
// the file's nodes hold). Its text must show whole: with the dialog's font
// as Japanese Windows and Wine draw it (measured on the dialog's
// screenshot), a full-width character takes 8 dialog units and the box's
// square with its gap 12.
TEST_F(BoneExportDlgTest, TheStaticMeshesBoxSitsBesideTheEndNodeBoxInItsGroup) {
  const ui::DialogTemplate* dialog = ui::FindDialogTemplate(ui::kExportOptionsDialog);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->controlCount, 15u);
  const ui::ControlTemplate& group = dialog->controls[5];
  const ui::ControlTemplate& endNodes = dialog->controls[6];
  const ui::ControlTemplate& box = dialog->controls[14];
  ASSERT_EQ(endNodes.id, ui::kIdEndNodes);
  EXPECT_STREQ(group.textUtf8, "出力ノード設定");
  EXPECT_EQ(box.id, ui::kIdStaticMeshes);
  EXPECT_EQ(box.kind, ui::ControlKind::AutoCheckBox);
  EXPECT_FALSE(box.groupStart);
  EXPECT_EQ(box.y, endNodes.y);
  EXPECT_GT(box.x, endNodes.x + endNodes.width);
  // Inside the group's frame, clear of its border line.
  EXPECT_TRUE(Inside(BoxOf(box), {group.x + 1, group.y + 1, group.x + group.width - 1, group.y + group.height - 1}));
  const std::string text = box.textUtf8;
  EXPECT_EQ(text, "非スキンも出力");
  size_t characters = 0;
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80;  // UTF-8 lead bytes: all full width here
  EXPECT_LE(12 + 8 * static_cast<int>(characters), box.width);
}

// The Windows product builds its dialog from the resource script, the other
// backends from the table: both must say the same (ids, kinds, texts, places,
// tab groups, in one order).
TEST_F(BoneExportDlgTest, TheResourceScriptHoldsTheTable) {
  const ui::DialogTemplate* dialog = ui::FindDialogTemplate(ui::kExportOptionsDialog);
  ASSERT_NE(dialog, nullptr);
  std::string script;
  ASSERT_TRUE(platform::CodePageToUtf8(platform::kCodePage932, test::ReadFileBytes(RIGLOFT_DIALOG_SCRIPT), script));
  std::istringstream lines(script);
  std::string line;
  size_t index = 0;
  bool inside = false, sized = false;
  const auto trim = [](std::string t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.erase(0, 1);
    return t;
  };
  while (std::getline(lines, line)) {
    line = trim(line);
    if (line.rfind("107 DIALOGEX", 0) == 0) {
      EXPECT_EQ(line, "107 DIALOGEX 0, 0, " + std::to_string(dialog->width) + ", " + std::to_string(dialog->height));
      sized = true;
    }
    if (line == "BEGIN" || line == "END") {
      inside = line == "BEGIN";
      continue;
    }
    if (!inside || line.empty()) continue;
    SCOPED_TRACE(line);
    // KEYWORD "text", id[, "class", style], x, y, width, height
    const size_t open = line.find('"'), close = line.find('"', open + 1);
    ASSERT_NE(close, std::string::npos);
    const std::string keyword = trim(line.substr(0, open)), text = line.substr(open + 1, close - open - 1);
    std::vector<std::string> fields;
    std::istringstream rest(line.substr(close + 1));
    for (std::string field; std::getline(rest, field, ',');)
      if (!trim(field).empty()) fields.push_back(trim(field));
    ASSERT_GE(fields.size(), 5u);
    ASSERT_LT(index, dialog->controlCount);
    const ui::ControlTemplate& c = dialog->controls[index++];
    const std::string style = fields.size() > 5 ? fields[2] : std::string();
    const ui::ControlKind kind = keyword == "DEFPUSHBUTTON"    ? ui::ControlKind::DefaultPushButton
                                 : keyword == "PUSHBUTTON"     ? ui::ControlKind::PushButton
                                 : keyword == "GROUPBOX"       ? ui::ControlKind::GroupBox
                                 : fields[1] == "\"ListCtrl\"" ? ui::ControlKind::ListGrid
                                 : style.find("BS_AUTORADIOBUTTON") != std::string::npos
                                     ? ui::ControlKind::AutoRadioButton
                                     : ui::ControlKind::AutoCheckBox;
    EXPECT_EQ(text, c.textUtf8);
    EXPECT_EQ(std::stoi(fields[0]), c.id);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(style.find("WS_GROUP") != std::string::npos, c.groupStart);
    const size_t n = fields.size();
    EXPECT_EQ(std::stoi(fields[n - 4]), c.x);
    EXPECT_EQ(std::stoi(fields[n - 3]), c.y);
    EXPECT_EQ(std::stoi(fields[n - 2]), c.width);
    EXPECT_EQ(std::stoi(fields[n - 1]), c.height);
  }
  EXPECT_TRUE(sized);
  EXPECT_EQ(index, dialog->controlCount);
}

// The normals box shows what the version gives by default, moving with the
// version box, until the user clicks it; then it stays as the user left it,
// and the options say what the box said. Unclicked, the options keep the
// version's default.
TEST_F(BoneExportDlgTest, TheNormalsBoxFollowsTheVersionBoxUntilClicked) {
  const std::string v74 = Click(ui::kIdFbx74), normals = Click(ui::kIdNormals);
  const struct {
    std::string script;
    bool shown;  // the box when the dialog ended
    NormalsChoice choice;
    bool written;  // what the export run makes of it
  } cases[] = {
      {"", false, NormalsChoice::kVersionDefault, false},
      {v74, true, NormalsChoice::kVersionDefault, true},
      {v74 + v74, false, NormalsChoice::kVersionDefault, false},
      {v74 + v74 + v74, true, NormalsChoice::kVersionDefault, true},
      {normals, true, NormalsChoice::kOn, true},                 // 6.1 with normals
      {v74 + normals, false, NormalsChoice::kOff, false},        // 7.4 without
      {normals + v74, true, NormalsChoice::kOn, true},           // clicked: no longer follows
      {v74 + normals + v74, false, NormalsChoice::kOff, false},  // 6.1, still without
      {v74 + normals + normals + v74, true, NormalsChoice::kOn, true},
      {normals + normals, false, NormalsChoice::kOff, false},  // back to unchecked, but chosen
      {normals + normals + v74, false, NormalsChoice::kOff, false},
  };
  for (const auto& c : cases) {
    BoneExportDlg dialog;
    ui::SetHeadlessDialogScript(c.script);
    ASSERT_EQ(dialog.DoModal(nullptr), 1) << c.script;
    EXPECT_EQ(ui::LastHeadlessDialog().buttons.at(ui::kIdNormals), c.shown) << c.script;
    EXPECT_EQ(dialog.GetNormals(), c.choice) << c.script;
    const ExportOptions options = dialog.Options();
    EXPECT_EQ(options.normals, c.choice) << c.script;
    EXPECT_EQ(options.WritesNormals(), c.written) << c.script;
    EXPECT_EQ(options.WritesNormals(), c.shown) << c.script;  // what the box showed is what happens
  }
}

TEST_F(BoneExportDlgTest, OptionsChooseTheCheckedRowsOnly) {
  // All four rows start checked, so toggling rows 0 and 2 leaves rows 1 and 3 chosen.
  ASSERT_EQ(Show(ToggleRow(0) + ToggleRow(2) + "ok", 4), 1);
  const ExportOptions options = dialog_.Options();
  EXPECT_EQ(options.takesChosen, (std::vector<bool>{false, true, false, true}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(options.IsTakeChosen(i), dialog_.IsAnimationChecked(i)) << i;
}

TEST_F(BoneExportDlgTest, CancelEndsWithTwoAndKeepsWhatWasShown) {
  // Actions before "cancel" take effect and the getters still report them afterwards. A caller
  // must therefore look at the result, 2, to tell a cancelled dialog from an accepted one.
  ASSERT_EQ(Show(Click(ui::kIdAscii) + ToggleRow(0) + "cancel " + Click(ui::kIdBake), 1), 2);
  EXPECT_TRUE(dialog_.GetAscii());
  EXPECT_FALSE(dialog_.GetBake());  // clicked after the dialog ended
  EXPECT_FALSE(dialog_.IsAnimationChecked(0));
}

TEST_F(BoneExportDlgTest, NoAnimationsStillProceeds) {
  ASSERT_EQ(Show("ok", 0), 1);
  EXPECT_TRUE(ui::LastHeadlessDialog().cells.empty());
}

// The scripts cover an unknown action, an id the dialog does not have, row 5 of a one-row list, a
// static text and a row that is not a number. Each must make DoModal return -1.
TEST_F(BoneExportDlgTest, ScriptsNamingWhatTheDialogLacksFailToOpen) {
  // A static text is a control too, but not one a click reaches.
  for (const std::string& script : {std::string("press:1"), std::string("click:9999"), ToggleRow(5),
                                    Click(ui::kIdStatic), std::string("toggle-row:x")}) {
    BoneExportDlg dialog;
    dialog.AddAnimationName("a");
    ui::SetHeadlessDialogScript(script);
    EXPECT_EQ(dialog.DoModal(nullptr), -1) << script;
  }
}

}  // namespace
}  // namespace rigloft
