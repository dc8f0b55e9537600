/*
 * Holds the dialog layouts as constant tables and finds one by its resource id. Row order matters:
 * a radio group runs from a row marked true up to the next such row, so the three vertex colour
 * buttons end where kIdAscii begins.
 */
#include "ui/DialogResource.h"

namespace rigloft::ui {

namespace {
// Mirrors the resource script of dialog 107 (ids, kinds, layout).
constexpr ControlTemplate kExportOptionsControls[] = {
    {kIdOk, ControlKind::DefaultPushButton, "OK", 72, 317, 50, 14, false},
    {kIdCancel, ControlKind::PushButton, "キャンセル", 129, 317, 50, 14, false},
    {kIdAnimationList, ControlKind::ListGrid, "AnimationList", 7, 7, 172, 173, false},
    {kIdStatic, ControlKind::GroupBox, "アニメーション設定", 7, 183, 172, 26, false},
    {kIdBake, ControlKind::AutoCheckBox, "Bake", 15, 194, 31, 10, false},
    {kIdStatic, ControlKind::GroupBox, "出力ノード設定", 7, 212, 172, 27, false},
    {kIdEndNodes, ControlKind::AutoCheckBox, "末端ノードを出力する", 17, 224, 85, 10, false},
    {kIdStatic, ControlKind::GroupBox, "頂点カラー設定", 7, 246, 169, 52, false},
    {kIdAllPolygons, ControlKind::AutoRadioButton, "すべてのポリゴンに対し出力する", 14, 258, 114, 10, true},
    {kIdCheckedMaterialsOnly, ControlKind::AutoRadioButton, "チェックのついたマテリアルのあるオブジェクトのみ", 14, 271,
     159, 10, false},
    {kIdNoVertexColors, ControlKind::AutoRadioButton, "出力しない", 14, 284, 51, 10, false},
    {kIdAscii, ControlKind::AutoCheckBox, "Ascii", 15, 305, 30, 10, true},
    {kIdFbx74, ControlKind::AutoCheckBox, "FBX 7.4", 52, 305, 40, 10, false},
    {kIdNormals, ControlKind::AutoCheckBox, "法線を出力", 97, 305, 60, 10, false},
    // Beside the end node box, in its group: what the file's nodes hold.
    {kIdStaticMeshes, ControlKind::AutoCheckBox, "非スキンも出力", 107, 224, 69, 10, false},
};

// The control count is computed from the array, so a row added above is picked up without further
// change.
constexpr DialogTemplate kTemplates[] = {
    {kExportOptionsDialog, "Dialog", 186, 338, kExportOptionsControls,
     sizeof kExportOptionsControls / sizeof kExportOptionsControls[0]},
};
}  // namespace

// The result points into a constant table that lasts as long as the program, so callers may keep
// it and must not free it.
const DialogTemplate* FindDialogTemplate(int resourceId) {
  for (const DialogTemplate& t : kTemplates)
    if (t.resourceId == resourceId) return &t;
  return nullptr;
}

}  // namespace rigloft::ui
