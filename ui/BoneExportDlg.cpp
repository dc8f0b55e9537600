/*
 * Fills the controls when the dialog opens and copies them into plain members when OK or Cancel
 * arrives, so Options() needs no window afterwards. Names have to be added before DoModal, because
 * OnInitDialog makes one row per name and the row number then serves as the animation's index.
 */
#include "ui/BoneExportDlg.h"

#include "ui/DialogResource.h"

namespace rigloft {

using namespace ui;

BoneExportDlg::BoneExportDlg() { RegisterListGridClass(); }

// The two vectors grow together: entry i of one belongs to entry i of the other.
void BoneExportDlg::AddAnimationName(const std::string& name) {
  animationNames_.push_back(name);
  animationSelected_.push_back(true);
}

int BoneExportDlg::DoModal(platform::WindowHandle owner) { return ShowModalDialog(kExportOptionsDialog, owner, *this); }

ExportOptions BoneExportDlg::Options() const {
  ExportOptions options;
  options.takesChosen = animationSelected_;
  options.bake = bakeOption_;
  options.endNodes = endNodeOption_;
  options.vertexColors = vertexColorMode_;
  options.format = {fbx74Option_ ? FbxFileVersion::kFbx74 : FbxFileVersion::kFbx61, asciiOption_};
  options.normals = normalsOption_;
  options.staticMeshes = staticMeshesOption_;
  return options;
}

// An index outside the added names, negative ones included, reads as unchecked.
bool BoneExportDlg::IsAnimationChecked(int index) const {
  return index >= 0 && static_cast<size_t>(index) < animationSelected_.size() &&
         animationSelected_[static_cast<size_t>(index)];
}

void BoneExportDlg::OnInitDialog(DialogWindow& window) {
  bake_.Attach(&window, kIdBake);
  endNodes_.Attach(&window, kIdEndNodes);
  allPolygons_.Attach(&window, kIdAllPolygons);
  checkedMaterialsOnly_.Attach(&window, kIdCheckedMaterialsOnly);
  noVertexColors_.Attach(&window, kIdNoVertexColors);
  ascii_.Attach(&window, kIdAscii);
  fbx74_.Attach(&window, kIdFbx74);
  normals_.Attach(&window, kIdNormals);
  staticMeshes_.Attach(&window, kIdStaticMeshes);
  // With no radio button checked, OnCommand would fall through to NoVertexColors.
  allPolygons_.SetCheck(true);
  normalsClicked_ = false;
  normals_.SetCheck(fbx74_.IsChecked());

  animationList_ = window.ListGridControl(kIdAnimationList);
  // Without a list every animation keeps its selection, as OnCommand skips the rows too.
  if (!animationList_) return;
  animationList_->AddColumn("", 0, 9, true, ListGrid::kFormatCheckBox, 0);
  animationList_->AddColumn("Animation Name", 150, -1, false, 0, 0);
  for (const std::string& name : animationNames_) {
    const int row = animationList_->AddRow("", -1);
    animationList_->SetCheckState(row, 0, true);
    animationList_->SetCellText(row, 1, name);
  }
}

bool BoneExportDlg::OnCommand(DialogWindow& window, int id) {
  // The boxes have toggled themselves when their clicks arrive here.
  if (id == kIdFbx74) {
    if (!normalsClicked_) normals_.SetCheck(fbx74_.IsChecked());
    return true;
  }
  if (id == kIdNormals) {
    // Clicking twice restores the box but still counts as a choice: with 7.4 unchecked the result
    // is kOff, not kVersionDefault.
    normalsClicked_ = true;
    return true;
  }
  if (id != kIdOk && id != kIdCancel) return false;
  if (animationList_) {
    // Entries are only ever cleared here. Three names with row 1 unticked give true, false, true.
    for (int row = 0; row < animationList_->RowCount() && static_cast<size_t>(row) < animationSelected_.size(); ++row)
      if (animationList_->GetCellText(row, 0) != "1") animationSelected_[static_cast<size_t>(row)] = false;
  }
  // Cancel stores the options as well, so callers tell the two apart by DoModal's result, which is
  // the id given to EndDialog.
  bakeOption_ = bake_.IsChecked();
  endNodeOption_ = endNodes_.IsChecked();
  vertexColorMode_ = allPolygons_.IsChecked()            ? VertexColorMode::AllPolygons
                     : checkedMaterialsOnly_.IsChecked() ? VertexColorMode::CheckedMaterialsOnly
                                                         : VertexColorMode::NoVertexColors;
  asciiOption_ = ascii_.IsChecked();
  fbx74Option_ = fbx74_.IsChecked();
  normalsOption_ = !normalsClicked_       ? NormalsChoice::kVersionDefault
                   : normals_.IsChecked() ? NormalsChoice::kOn
                                          : NormalsChoice::kOff;
  staticMeshesOption_ = staticMeshes_.IsChecked();
  window.EndDialog(id);
  return true;
}

}  // namespace rigloft
