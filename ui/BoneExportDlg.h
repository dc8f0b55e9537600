// The export options dialog (resource 107): which animations to write, Bake,
// end nodes, the vertex colour mode, ASCII output, the file version (FBX
// 7.4 when checked, 6.1 otherwise), normals, and whether the objects no skin
// names are written too (unchecked at first).
//
// Nothing is remembered between exports: every option starts at its default
// (FBX 6.1 binary) each time the dialog opens. The normals box shows what
// the version gives by default (on for 7.4, off for 6.1): it follows the
// version box until the user clicks it, and from then on says what the user
// chose. The plug-in adds the animation names, shows the dialog once and,
// after OK, takes Options(): the export run reads that value, never the
// dialog. The option members are written only by the OK/Cancel handler.
#pragma once

#include "hostapi/ExportOptions.h"
#include "ui/DialogBackend.h"

#include <string>
#include <vector>

namespace rigloft {

// A check box or radio button of a running dialog, addressed by control id.
class DialogButton {
 public:
  void Attach(ui::DialogWindow* window, int id) {
    window_ = window;
    id_ = id;
  }
  bool IsChecked() const { return window_ && window_->IsButtonChecked(id_); }
  void SetCheck(bool checked) {
    if (window_) window_->CheckButton(id_, checked);
  }

 private:
  ui::DialogWindow* window_ = nullptr;
  int id_ = 0;
};

class BoneExportDlg final : public ui::DialogProcedure {
 public:
  BoneExportDlg();

  // Appends an animation name (code page 932), selected by default.
  void AddAnimationName(const std::string& name);

  // Shows the dialog modally; returns 1 for OK, 2 for Cancel, -1 when it could
  // not be created.
  int DoModal(platform::WindowHandle owner);

  // Valid after the dialog ended.
  bool IsAnimationChecked(int index) const;
  bool GetBake() const { return bakeOption_; }
  bool GetWriteEndNodes() const { return endNodeOption_; }
  VertexColorMode GetVertexColorMode() const { return vertexColorMode_; }
  bool GetAscii() const { return asciiOption_; }
  bool GetFbx74() const { return fbx74Option_; }
  // The version's default unless the user clicked the normals box, then what
  // it showed.
  NormalsChoice GetNormals() const { return normalsOption_; }
  bool GetStaticMeshes() const { return staticMeshesOption_; }
  // All of the above as one value (the format is the only one there is).
  ExportOptions Options() const;

  const std::vector<std::string>& AnimationNames() const { return animationNames_; }

  void OnInitDialog(ui::DialogWindow& window) override;
  bool OnCommand(ui::DialogWindow& window, int id) override;

 private:
  ui::ListGrid* animationList_ = nullptr;
  DialogButton bake_, endNodes_, allPolygons_, checkedMaterialsOnly_, noVertexColors_, ascii_, fbx74_, normals_,
      staticMeshes_;
  bool normalsClicked_ = false;  // since the dialog opened
  std::vector<std::string> animationNames_;
  std::vector<bool> animationSelected_;
  // Left unset by construction in the original design; initialised here so a
  // reader that ignores the dialog's result still sees defined values.
  bool bakeOption_ = false;
  bool endNodeOption_ = false;
  VertexColorMode vertexColorMode_ = VertexColorMode::AllPolygons;
  bool asciiOption_ = false;
  bool fbx74Option_ = false;
  NormalsChoice normalsOption_ = NormalsChoice::kVersionDefault;
  bool staticMeshesOption_ = false;
};

}  // namespace rigloft
