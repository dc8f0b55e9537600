// Dialog templates the backends build dialogs from: control ids, kinds and
// layout. The export options dialog is resource 107.
#pragma once

#include <cstddef>

namespace rigloft::ui {

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

constexpr int kExportOptionsDialog = 107;
constexpr int kIdBake = 1005;
constexpr int kIdAllPolygons = 1013;
constexpr int kIdCheckedMaterialsOnly = 1014;
constexpr int kIdNoVertexColors = 1015;
constexpr int kIdAnimationList = 1016;
constexpr int kIdAscii = 1017;
constexpr int kIdEndNodes = 1018;
constexpr int kIdFbx74 = 1019;         // the file version: checked 7.4, else 6.1
constexpr int kIdNormals = 1020;       // normals; follows the version box until clicked itself
constexpr int kIdStaticMeshes = 1021;  // also the objects no skin names, as mesh nodes without a skin
constexpr int kIdStatic = -1;

enum class ControlKind { DefaultPushButton, PushButton, ListGrid, GroupBox, AutoCheckBox, AutoRadioButton };

struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* textUtf8;     // for people reading the table; the resource script holds the code page 932 text
  int x, y, width, height;  // dialog units
  bool groupStart;          // first control of a radio group
};

struct DialogTemplate {
  int resourceId;
  const char* captionUtf8;
  int width, height;
  const ControlTemplate* controls;
  size_t controlCount;
};

// The template with that resource id, null when there is none.
const DialogTemplate* FindDialogTemplate(int resourceId);

}  // namespace rigloft::ui
