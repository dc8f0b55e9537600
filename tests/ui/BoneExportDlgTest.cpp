#include "ui/BoneExportDlg.h"

#include "ui/DialogResource.h"
#include "ui/headless/HeadlessDialog.h"

#include <gtest/gtest.h>

namespace rigloft {
namespace {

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
  // Only 1013 starts checked.
  EXPECT_EQ(state.buttons, (std::map<int, bool>{{1005, false},
                                                {1013, true},
                                                {1014, false},
                                                {1015, false},
                                                {1017, false},
                                                {1018, false}}));
}

TEST_F(BoneExportDlgTest, UncheckingRowTwoOfThreeKeepsTheOthers) {
  ASSERT_EQ(Show("toggle-row:1 ok", 3), 1);
  EXPECT_TRUE(dialog_.IsAnimationChecked(0));
  EXPECT_FALSE(dialog_.IsAnimationChecked(1));
  EXPECT_TRUE(dialog_.IsAnimationChecked(2));
  // Toggling twice is a check again.
  BoneExportDlg again;
  again.AddAnimationName("a");
  ui::SetHeadlessDialogScript("toggle-row:0 toggle-row:0");
  ASSERT_EQ(again.DoModal(nullptr), 1);
  EXPECT_TRUE(again.IsAnimationChecked(0));
}

TEST_F(BoneExportDlgTest, OptionsFollowTheClicks) {
  const struct {
    const char* script;
    bool bake, endNodes, ascii;
    VertexColorMode mode;
  } cases[] = {
      {"click:1005 click:1018 click:1017", true, true, true, VertexColorMode::AllPolygons},
      {"click:1014", false, false, false, VertexColorMode::CheckedMaterialsOnly},
      {"click:1015", false, false, false, VertexColorMode::NoVertexColors},
      {"click:1015 click:1013", false, false, false, VertexColorMode::AllPolygons},
      {"click:1005 click:1005", false, false, false, VertexColorMode::AllPolygons},
  };
  for (const auto& c : cases) {
    BoneExportDlg dialog;
    ui::SetHeadlessDialogScript(c.script);
    ASSERT_EQ(dialog.DoModal(nullptr), 1) << c.script;
    EXPECT_EQ(dialog.GetBake(), c.bake) << c.script;
    EXPECT_EQ(dialog.GetWriteEndNodes(), c.endNodes) << c.script;
    EXPECT_EQ(dialog.GetAscii(), c.ascii) << c.script;
    EXPECT_EQ(dialog.GetVertexColorMode(), c.mode) << c.script;
  }
}

TEST_F(BoneExportDlgTest, CancelEndsWithTwoAndKeepsWhatWasShown) {
  ASSERT_EQ(Show("click:1017 toggle-row:0 cancel click:1005", 1), 2);
  EXPECT_TRUE(dialog_.GetAscii());
  EXPECT_FALSE(dialog_.GetBake());  // clicked after the dialog ended
  EXPECT_FALSE(dialog_.IsAnimationChecked(0));
}

TEST_F(BoneExportDlgTest, NoAnimationsStillProceeds) {
  ASSERT_EQ(Show("ok", 0), 1);
  EXPECT_TRUE(ui::LastHeadlessDialog().cells.empty());
}

TEST_F(BoneExportDlgTest, ScriptsNamingWhatTheDialogLacksFailToOpen) {
  for (const char* script : {"press:1", "click:9999", "toggle-row:5", "click:-1", "toggle-row:x"}) {
    BoneExportDlg dialog;
    dialog.AddAnimationName("a");
    ui::SetHeadlessDialogScript(script);
    EXPECT_EQ(dialog.DoModal(nullptr), -1) << script;
  }
}

}  // namespace
}  // namespace rigloft
