// Model records and "Properties60" blocks of the FBX 6.1 document.
#include <cmath>
#include <string>
#include <vector>

#include "fbxio/PropertyValues.h"
#include "fbxio/fbx6/Fbx6Records.h"
#include "scene/KFbxCamera.h"
#include "scene/KFbxCameraSwitcher.h"
#include "scene/KFbxMesh.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxNull.h"
#include "scene/KFbxSkeleton.h"
#include "stream/KFbx.h"

namespace rigloft {

// ===========================================================================
// "Properties60"
// ===========================================================================

namespace {

// Writes one property as a flat record: name, type name, flags, value and, for some numbers, two
// limits. The property is passed by value but still refers to the object's own, so the limits set
// below stay on the object after the write.
void WriteProperty(KFbx& stream, KFbxProperty p) {
  stream.BeginRecord("Property");
  stream.WriteString(p.Name());
  const bool animatable = p.HasFlag(FlagAnimatable);
  const bool user = p.HasFlag(FlagUser);
  // Animatable properties give their data type's own name; the others go through FileTypeName, so
  // one data type can appear under two names in a file.
  stream.WriteString(animatable ? p.DataType().Name() : FileTypeName(p.DataType()));
  stream.WriteString(PropertyFlagsText(p));
  WritePropertyValue(stream, p);
  // Animatable user numbers carry limits after the value; unset limits take
  // the value (and keep it).
  const EBaseType base = p.BaseType();
  // All three conditions are needed. A user number that is not animatable, or an animatable one
  // that is not a user property, ends after its value.
  if (animatable && user && (base == EBaseType::Int || base == EBaseType::Double)) {
    // Held as a double for both types, so one limit check serves them; a double holds every 32-bit
    // integer exactly.
    double value = 0;
    if (base == EBaseType::Int) {
      int32_t v = 0;
      p.Get(v);
      value = v;
    } else {
      p.Get(value);
    }
    // Only a range open at both ends counts as unset. A value of 5 then writes the limits 5 and 5.
    // They are finite from here on, so a later write finds them set and leaves them as they are.
    if (std::isinf(p.Minimum()) && p.Minimum() < 0 && std::isinf(p.Maximum()) && p.Maximum() > 0) {
      p.SetLimits(value, value);
    }
    // The limits take the same stream type as the value before them.
    if (base == EBaseType::Int) {
      stream.WriteInt(static_cast<int32_t>(p.Minimum()));
      stream.WriteInt(static_cast<int32_t>(p.Maximum()));
    } else {
      stream.WriteDouble(p.Minimum());
      stream.WriteDouble(p.Maximum());
    }
  }
  stream.EndRecord();
}

}  // namespace

void WritePropertiesBlock(KFbx& stream, const KFbxObject& object) {
  // For an object without a node attribute source this is null, and the block ends after the
  // object's own properties.
  const KFbxObject* attribute = object.SourceAt(KFbxNodeAttribute::StaticClassId(), 0);
  stream.BeginRecord("Properties60");
  stream.BeginBlock();
  for (int i = 0; i < object.PropertyCount(); ++i) WriteProperty(stream, object.PropertyAt(i));
  // The attribute's properties continue the same list with nothing between the two groups, so
  // their order is all that tells them apart.
  if (attribute) {
    for (int i = 0; i < attribute->PropertyCount(); ++i) WriteProperty(stream, attribute->PropertyAt(i));
  }
  stream.EndBlock();
  stream.EndRecord();
}

// An empty list still gives the record, with no values in it.
void WriteTypeFlags(KFbx& stream, const std::vector<std::string>& flags) {
  stream.BeginRecord("TypeFlags");
  for (const std::string& f : flags) stream.WriteString(f);
  stream.EndRecord();
}

// ===========================================================================
// The attribute's part of a "Model" record
// ===========================================================================

namespace {

void WriteCameraContent(KFbx& stream, const KFbxCamera& camera, const KFbxNode& node) {
  // A camera that hangs on no node adds nothing here, not even its type flags.
  if (!camera.Node()) return;
  WriteTypeFlags(stream, node.TypeFlags());
  stream.BeginRecord("GeometryVersion");
  stream.WriteInt(124);
  stream.EndRecord();
  auto triple = [&](const char* name, double a, double b, double c) {
    stream.BeginRecord(name);
    stream.WriteDouble(a);
    stream.WriteDouble(b);
    stream.WriteDouble(c);
    stream.EndRecord();
  };
  const Double3 p = camera.Position();
  // These three have four components; only the first three are written.
  const Double4& up = camera.UpVector();
  const Double4& interest = camera.InterestPosition();
  const Double4& audio = camera.AudioColor();
  triple("Position", p[0], p[1], p[2]);
  triple("Up", up[0], up[1], up[2]);
  triple("LookAt", interest[0], interest[1], interest[2]);
  stream.BeginRecord("ShowInfoOnMoving");
  stream.WriteInt(camera.ShowInfoOnMoving() ? 1 : 0);
  stream.EndRecord();
  stream.BeginRecord("ShowAudio");
  stream.WriteInt(camera.ShowAudio() ? 1 : 0);
  stream.EndRecord();
  triple("AudioColor", audio[0], audio[1], audio[2]);
  stream.BeginRecord("CameraOrthoZoom");
  stream.WriteDouble(camera.OrthoZoom());
  stream.EndRecord();
}

void WriteCameraSwitcherContent(KFbx& stream, const KFbxCameraSwitcher& switcher, const KFbxNode& node,
                                bool modelOption) {
  // Without the option the switcher's part is the single flag "Null", and its index and camera
  // names are left out.
  if (!modelOption) {
    WriteTypeFlags(stream, {"Null"});
    return;
  }
  stream.BeginRecord("Version");
  stream.WriteInt(101);
  stream.EndRecord();
  stream.WriteStringRecord("Name", "Model::Camera Switcher");
  // Stays 0 when the node has no default take node, when that has no "Camera Index" curve, or when
  // the value is out of range.
  int cameraId = 0;
  if (KFbxTakeNode* take = node.DefaultTakeNode()) {
    if (KFCurve* curve = take->CurveAt("Camera Index")) {
      // Truncated like any int conversion, but a value no int can hold
      // (NaN, huge) writes 0 instead of undefined behaviour.
      const float value = curve->DefaultValue();
      // Both bounds are powers of two, which a float holds exactly; the largest int is not such a
      // value and would round up to the upper bound, hence the strict comparison. NaN fails both
      // tests. A value of 3.9 gives 3.
      if (value > -2147483648.0f && value < 2147483648.0f) cameraId = static_cast<int>(value);
    }
  }
  stream.BeginRecord("CameraId");
  stream.WriteInt(cameraId);
  stream.EndRecord();
  stream.BeginRecord("CameraName");
  stream.WriteInt(100);
  stream.EndRecord();
  stream.BeginRecord("CameraIndexName");
  for (const std::string& name : switcher.CameraNames()) stream.WriteString(name);
  stream.EndRecord();
}

// What follows "Culling": each kind of attribute writes its own tail.
void WriteAttributeContent(KFbx& stream, const KFbxNodeAttribute& attribute, const KFbxNode& node, bool modelOption) {
  // The class test comes before each cast, and the first kind that matches decides. An attribute
  // of none of these kinds writes nothing after "Culling". A mesh without the option is marked
  // "Null" and loses its geometry, though its properties are already in the block written earlier.
  if (attribute.IsA(KFbxMesh::StaticClassId())) {
    if (!modelOption) {
      WriteTypeFlags(stream, {"Null"});
      return;
    }
    WriteMeshContent(stream, static_cast<const KFbxMesh&>(attribute), node);
  } else if (attribute.IsA(KFbxSkeleton::StaticClassId())) {
    // Through the node the skeleton hangs on (its current attribute's flags).
    if (const KFbxNode* owner = attribute.Node()) WriteTypeFlags(stream, owner->TypeFlags());
  } else if (attribute.IsA(KFbxNull::StaticClassId())) {
    // The flags come from the attribute itself here, while skeletons and cameras use those of a
    // node.
    WriteTypeFlags(stream, attribute.TypeFlags());
  } else if (attribute.IsA(KFbxCamera::StaticClassId())) {
    WriteCameraContent(stream, static_cast<const KFbxCamera&>(attribute), node);
  } else if (attribute.IsA(KFbxCameraSwitcher::StaticClassId())) {
    WriteCameraSwitcherContent(stream, static_cast<const KFbxCameraSwitcher&>(attribute), node, modelOption);
  }
}

}  // namespace

// ===========================================================================
// "Model" record
// ===========================================================================

void WriteModelContent(KFbx& stream, const KFbxNode& node, bool modelOption) {
  stream.BeginRecord("Version");
  stream.WriteInt(232);
  stream.EndRecord();
  // The properties always hold the transform data (both change together), so
  // writing them writes the data's current values.
  WritePropertiesBlock(stream, node);
  stream.BeginRecord("MultiLayer");
  stream.WriteInt(node.MultiLayer() ? 1 : 0);
  stream.EndRecord();
  stream.BeginRecord("MultiTake");
  stream.WriteInt(node.MultiTake());
  stream.EndRecord();
  // Written only for a value of exactly 0; at 0.5 the node has no "Hidden" record.
  if (node.VisibilityValue() == 0.0) stream.WriteStringRecord("Hidden", "True");
  static const char kShading[] = {'W', 'F', 'Y', 'T', 'U'};
  const int shading = node.ShadingMode();
  // Mode 1 writes 'W' and mode 5 writes 'U'. A mode outside 1 to 5 leaves the record out, which
  // also keeps the index inside the table.
  if (shading >= 1 && shading <= 5) {
    stream.BeginRecord("Shading");
    stream.WriteChar(kShading[shading - 1]);
    stream.EndRecord();
  }
  const int culling = node.CullingMode();
  // Unlike "Shading" this record is written for every node: a mode other than 1 and 2 reads
  // "CullingOff".
  stream.WriteStringRecord("Culling", culling == 1 ? "CullingOnCCW" : culling == 2 ? "CullingOnCW" : "CullingOff");
  if (const KFbxNodeAttribute* attribute = node.CurrentAttribute()) {
    WriteAttributeContent(stream, *attribute, node, modelOption);
  } else {
    // A node without an attribute still gets type flags, the same "Null" that a mesh or switcher
    // gets without the option.
    WriteTypeFlags(stream, {"Null"});
  }
}

}  // namespace rigloft
