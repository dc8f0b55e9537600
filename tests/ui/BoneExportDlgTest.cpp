#include "ui/BoneExportDlg.h"

#include "tests/support/DialogScript.h"
#include "ui/DialogResource.h"
#include "ui/headless/HeadlessDialog.h"

#include <gtest/gtest.h>

namespace rigloft {
namespace {

using test::Click;
using test::ToggleRow;

class BoneExportDlgTest : public ::testing::Test {
 protected:
  void TearDown() override { ui::SetHeadlessDialogScript(""); }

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
                                                {ui::kIdNormals, false}}));
}

TEST_F(BoneExportDlgTest, UncheckingRowTwoOfThreeKeepsTheOthers) {
  ASSERT_EQ(Show(ToggleRow(1) + "ok", 3), 1);
  EXPECT_TRUE(dialog_.IsAnimationChecked(0));
  EXPECT_FALSE(dialog_.IsAnimationChecked(1));
  EXPECT_TRUE(dialog_.IsAnimationChecked(2));
  // Toggling twice is a check again.
  BoneExportDlg again;
  again.AddAnimationName("a");
  ui::SetHeadlessDialogScript(ToggleRow(0) + ToggleRow(0));
  ASSERT_EQ(again.DoModal(nullptr), 1);
  EXPECT_TRUE(again.IsAnimationChecked(0));
}

TEST_F(BoneExportDlgTest, OptionsFollowTheClicks) {
  const struct {
    std::string script;
    bool bake, endNodes, ascii;
    VertexColorMode mode;
    FbxFileVersion version = FbxFileVersion::kFbx61;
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
                     ui::kIdNormals};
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
  ASSERT_EQ(dialog->controlCount, 14u);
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
  ASSERT_EQ(Show(ToggleRow(0) + ToggleRow(2) + "ok", 4), 1);
  const ExportOptions options = dialog_.Options();
  EXPECT_EQ(options.takesChosen, (std::vector<bool>{false, true, false, true}));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(options.IsTakeChosen(i), dialog_.IsAnimationChecked(i)) << i;
}

TEST_F(BoneExportDlgTest, CancelEndsWithTwoAndKeepsWhatWasShown) {
  ASSERT_EQ(Show(Click(ui::kIdAscii) + ToggleRow(0) + "cancel " + Click(ui::kIdBake), 1), 2);
  EXPECT_TRUE(dialog_.GetAscii());
  EXPECT_FALSE(dialog_.GetBake());  // clicked after the dialog ended
  EXPECT_FALSE(dialog_.IsAnimationChecked(0));
}

TEST_F(BoneExportDlgTest, NoAnimationsStillProceeds) {
  ASSERT_EQ(Show("ok", 0), 1);
  EXPECT_TRUE(ui::LastHeadlessDialog().cells.empty());
}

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
