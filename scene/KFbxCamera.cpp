/*
 * Implements a camera whose table-defined settings live in named properties, while a few others,
 * such as the ortho zoom and audio colour, are plain members. The constructor adds the properties,
 * attaches the enum texts and calls ResetCamera; setters and readers then look properties up by
 * name. Position is held by the node that carries the camera. Some setters also adjust a related
 * property, such as the other clipping plane, and the channel methods offer a subset of the
 * animatable values to a take.
 */
#include "scene/KFbxCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "scene/KFbxNode.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

namespace {

constexpr unsigned kAP = FlagAnimatable | FlagPlus;

// One property: its name, data type name, flags and default. Scalar rows give only value[0] and
// the rest are zero. Bools and enums are held as doubles too, and SetDefault converts them.
struct CameraPropertyDef {
  const char* name;
  const char* type;
  unsigned flags;
  double value[3];
};

// The defaults are those ResetCamera restores; FocalLength is computed.
const CameraPropertyDef kCameraProperties[] = {
    {"Roll", "Roll", kAP, {0}},
    {"FieldOfView", "FieldOfView", kAP, {40}},
    {"FieldOfViewX", "FieldOfView", kAP, {1}},
    {"FieldOfViewY", "FieldOfView", kAP, {1}},
    {"OpticalCenterX", "Real", kAP, {0}},
    {"OpticalCenterY", "Real", kAP, {0}},
    {"BackgroundColor", "Color", kAP, {0.63, 0.63, 0.63}},
    {"TurnTable", "Real", kAP, {0}},
    {"DisplayTurnTableIcon", "Bool", 0, {1}},
    {"Motion Blur Intensity", "Real", kAP, {1}},
    {"UseMotionBlur", "Bool", 0, {0}},
    {"UseRealTimeMotionBlur", "Bool", 0, {1}},
    {"ResolutionMode", "Enum", 0, {0}},
    {"ApertureMode", "Enum", 0, {2}},
    {"GateFit", "Enum", 0, {0}},
    {"FocalLength", "Real", kAP, {0}},
    {"CameraFormat", "Enum", 0, {0}},
    {"AspectW", "Number", 0, {320}},
    {"AspectH", "Number", 0, {200}},
    {"PixelAspectRatio", "Number", 0, {1}},
    {"UseFrameColor", "Bool", 0, {0}},
    {"FrameColor", "Color", 0, {0.3, 0.3, 0.3}},
    {"ShowName", "Bool", 0, {1}},
    {"ShowGrid", "Bool", 0, {1}},
    {"ShowOpticalCenter", "Bool", 0, {0}},
    {"ShowAzimut", "Bool", 0, {1}},
    {"ShowTimeCode", "Bool", 0, {0}},
    {"NearPlane", "Number", 0, {10}},
    {"FarPlane", "Number", 0, {4000}},
    {"FilmWidth", "Number", 0, {0.816}},
    {"FilmHeight", "Number", 0, {0.612}},
    {"FilmAspectRatio", "Number", 0, {0.816 / 0.612}},
    {"FilmSqueezeRatio", "Number", 0, {1}},
    {"FilmFormatIndex", "Enum", 0, {4}},
    {"ViewFrustum", "Bool", 0, {1}},
    {"ViewFrustumNearFarPlane", "Bool", 0, {0}},
    {"ViewFrustumBackPlaneMode", "Enum", 0, {2}},
    {"BackPlaneDistance", "Number", 0, {100}},
    {"BackPlaneDistanceMode", "Enum", 0, {0}},
    {"ViewCameraToLookAt", "Bool", 0, {1}},
    {"LockMode", "Bool", 0, {0}},
    {"LockInterestNavigation", "Bool", 0, {0}},
    {"FitImage", "Bool", 0, {0}},
    {"Crop", "Bool", 0, {0}},
    {"Center", "Bool", 0, {1}},
    {"KeepRatio", "Bool", 0, {1}},
    {"BackgroundMode", "Enum", 0, {0}},
    {"BackgroundAlphaTreshold", "Number", 0, {0.5}},
    {"ForegroundTransparent", "Bool", 0, {1}},
    {"DisplaySafeArea", "Bool", 0, {0}},
    {"SafeAreaDisplayStyle", "Enum", 0, {1}},
    {"SafeAreaAspectRatio", "Number", 0, {1.33333333333333}},
    {"Use2DMagnifierZoom", "Bool", 0, {0}},
    {"2D Magnifier Zoom", "Real", kAP, {100}},
    {"2D Magnifier X", "Real", kAP, {50}},
    {"2D Magnifier Y", "Real", kAP, {50}},
    {"CameraProjectionType", "Enum", 0, {0}},
    {"UseRealTimeDOFAndAA", "Bool", 0, {0}},
    {"UseDepthOfField", "Bool", 0, {0}},
    {"FocusSource", "Enum", 0, {0}},
    {"FocusAngle", "Number", 0, {3.5}},
    {"FocusDistance", "Number", 0, {200}},
    {"UseAntialiasing", "Bool", 0, {0}},
    {"AntialiasingIntensity", "Number", 0, {0.77777}},
    {"UseAccumulationBuffer", "Bool", 0, {0}},
    {"FrameSamplingCount", "Integer", 0, {7}},
};

struct ApertureFormat {
  double width, height, squeeze;
};

// Indexed by FilmFormatIndex, so the order must match the format texts in the constructor; row 4
// is "35mm TV Projection". Sizes are in inches, as ComputeFocalLength multiplies them by 25.4. Row
// 0 stands for "Custom" and is not copied by SetApertureFormat.
const ApertureFormat kApertureFormats[12] = {
    {0, 0, 0},         {0.404, 0.295, 1}, {0.493, 0.292, 1}, {0.864, 0.63, 1},  {0.816, 0.612, 1}, {0.98, 0.735, 1},
    {0.825, 0.446, 1}, {0.864, 0.732, 2}, {2.066, 0.906, 1}, {1.485, 0.991, 1}, {2.08, 1.48, 1},   {2.772, 2.072, 1},
};

std::shared_ptr<const std::vector<std::string>> Texts(std::vector<std::string> texts) {
  return std::make_shared<const std::vector<std::string>>(std::move(texts));
}

// Picks the C++ type from the property's base type, since the table holds only doubles: an enum
// default of 2 goes in as int32_t 2, a bool default of 1 as true. Base types without a case, such
// as Float, are left untouched, so a table row of such a type needs a new case here.
void SetDefault(KFbxProperty p, const double* value) {
  switch (p.BaseType()) {
    case EBaseType::Bool: p.Set(value[0] != 0.0); break;
    case EBaseType::Int:
    case EBaseType::Enum: p.Set(static_cast<int32_t>(value[0])); break;
    case EBaseType::Double: p.Set(value[0]); break;
    case EBaseType::Double3: p.Set(Double3{value[0], value[1], value[2]}); break;
    default: break;
  }
}

// Channels with a single value, read by both AddChannels and ChannelNames. Each entry must name a
// camera property, because AddChannels takes the channel's defaults from it. BackgroundColor has
// three axes and is handled apart.
const char* const kCurveChannels[] = {"FieldOfView",    "FieldOfViewX",   "FieldOfViewY", "FocalLength",
                                      "OpticalCenterX", "OpticalCenterY", "Roll",         "TurnTable"};

}  // namespace

int KFbxCamera::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxCamera");
  return id;
}

KFbxCamera::KFbxCamera(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxNodeAttribute(manager, classId, name) {
  // The properties must exist before the code below looks them up by name.
  for (const CameraPropertyDef& def : kCameraProperties) AddProperty(def.name, def.type, def.flags);
  // A text's position is the stored enum value, so reordering the texts changes what a value
  // means. The lists are built once and serve every camera.
  static const auto apertureModes = Texts({"Horizontal & Vertical", "Horizontal", "Vertical"});
  static const auto projections = Texts({"Perspective", "Orthographic"});
  static const auto formats =
      Texts({"Custom", "16mm Theatrical", "Super 16mm", "35mm Academy", "35mm TV Projection", "35mm Full Aperture",
             "35mm 1.85 Projection", "35mm Anamorphic", "70mm Projection", "VistaVision", "Dynavision", "Imax"});
  FindProperty("ApertureMode").SetEnumTexts(apertureModes);
  FindProperty("CameraProjectionType").SetEnumTexts(projections);
  FindProperty("FilmFormatIndex").SetEnumTexts(formats);
  ResetCamera();
}

double KFbxCamera::Number(const char* name) const {
  double v = 0;
  FindProperty(name).Get(v);
  return v;
}

int KFbxCamera::Integer(const char* name) const {
  int32_t v = 0;
  FindProperty(name).Get(v);
  return v;
}

void KFbxCamera::SetNumber(const char* name, double value) { FindProperty(name).Set(value); }
void KFbxCamera::SetInteger(const char* name, int value) { FindProperty(name).Set(int32_t{value}); }

// The setters run first, then the table writes its defaults straight into the properties, without
// the clamping in setters such as SetNearPlane. Where both set a value the table has the last
// word, so a changed default belongs in the table.
void KFbxCamera::ResetCamera() {
  SetPosition({0, 0, -50, 1});
  SetUpVector({0, 1, 0, 1});
  SetInterestPosition({0, 0, 0, 1});
  SetInteger("CameraProjectionType", ePerspective);
  SetRoll(0);
  SetNumber("FieldOfView", 40);
  SetNumber("FieldOfViewX", 1);
  SetNumber("FieldOfViewY", 1);
  // From the film values held now: zero on a new camera, so a first reset
  // leaves the focal length at 0.
  SetNumber("FocalLength", ComputeFocalLength(40));
  SetNumber("OpticalCenterX", 0);
  SetNumber("OpticalCenterY", 0);
  FindProperty("BackgroundColor").Set(Double3{0.63, 0.63, 0.63});
  SetTurnTable(0);
  SetApertureFormat(4);
  for (const CameraPropertyDef& def : kCameraProperties) {
    // The table's 0 for FocalLength would overwrite the value computed above.
    // LockInterestNavigation keeps whatever the camera holds, so a reset does not change it.
    if (std::strcmp(def.name, "FocalLength") == 0 || std::strcmp(def.name, "LockInterestNavigation") == 0) continue;
    SetDefault(FindProperty(def.name), def.value);
  }
  orthoZoom_ = 1.0;
  showInfoOnMoving_ = true;
  showAudio_ = false;
  audioColor_ = {0, 1, 0, 1};
}

// Moves the carrying node itself. Without a node the call has no effect and Position answers the
// origin, so attach the camera before placing it.
void KFbxCamera::SetPosition(const Double4& position) {
  if (Node()) Node()->SetLocalTranslation(position);
}

Double3 KFbxCamera::Position() const { return Node() ? Node()->LocalTranslation() : Double3{0, 0, 0}; }

// Keeps the half angle between 0.5 and 89.5 degrees, where its tangent is positive and finite: 0
// becomes 1 and 200 becomes 179. The focal length does not follow; callers set it themselves, as
// ResetProducerCameras does.
void KFbxCamera::SetFieldOfView(double degrees) { SetNumber("FieldOfView", std::clamp(degrees, 1.0, 179.0)); }
void KFbxCamera::SetFocalLength(double millimetres) { SetNumber("FocalLength", millimetres); }
void KFbxCamera::SetRoll(double degrees) { SetNumber("Roll", degrees); }
void KFbxCamera::SetTurnTable(double value) { SetNumber("TurnTable", value); }
void KFbxCamera::SetProjectionType(int type) { SetInteger("CameraProjectionType", type); }

// Half the film size in millimetres over the tangent of half the angle. At 40 degrees that tangent
// is about 0.364, so a film height of 0.612 gives 7.7724 / 0.364, about 21.35, in vertical mode;
// otherwise a width of 0.816 with squeeze 1 gives about 28.47. The result is only returned, not
// stored.
double KFbxCamera::ComputeFocalLength(double degrees) const {
  // A zero angle has a zero tangent, which would be the divisor below.
  if (degrees == 0.0) return 0.0;
  const double halfAngle = std::tan(degrees * 0.017453292519943295 * 0.5);
  if (Integer("ApertureMode") == eVertical) return 0.5 * (Number("FilmHeight") * 25.4) / halfAngle;
  return 0.5 * (Number("FilmWidth") * 25.4 * Number("FilmSqueezeRatio")) / halfAngle;
}

void KFbxCamera::SetNearPlane(double distance) {
  const double near = std::clamp(distance, 0.001, 600000.0);
  SetNumber("NearPlane", near);
  // Pushes far up when near passes it: with far at 4000, a near of 5000 sets both to 5000.
  if (Number("FarPlane") < near) SetNumber("FarPlane", near);
}

void KFbxCamera::SetFarPlane(double distance) {
  const double far = std::clamp(distance, 0.001, 600000.0);
  SetNumber("FarPlane", far);
  // Pulls near down in the same way: a far of 5 with near at 10 sets both to 5. The plane set last
  // wins.
  if (far <= Number("NearPlane")) SetNumber("NearPlane", far);
}

// Formats 1 to 11 load their film size and squeeze; any other number selects "Custom" and keeps
// the values held now.
void KFbxCamera::SetApertureFormat(int format) {
  if (format >= 1 && format <= 11) {
    const ApertureFormat& f = kApertureFormats[format];
    SetInteger("FilmFormatIndex", format);
    SetNumber("FilmWidth", f.width);
    SetNumber("FilmHeight", f.height);
    SetNumber("FilmSqueezeRatio", f.squeeze);
  } else {
    SetInteger("FilmFormatIndex", 0);
  }
  // The squeeze is left out of the ratio: format 7 gives 0.864 / 0.732, about 1.18, although its
  // squeeze is 2.
  SetNumber("FilmAspectRatio", Number("FilmWidth") / Number("FilmHeight"));
}

// Adds only the channels the take lacks. One that is already there keeps its defaults, so a second
// call adds nothing.
void KFbxCamera::AddChannels(KFbxTakeNode& take) const {
  for (const char* name : kCurveChannels) {
    if (take.Root().FindChannel(name)) continue;
    KFCurveNode* channel = take.Root().FindOrAddChannel(name, true);
    SetChannelDefaults(*channel, FindProperty(name));
  }
  if (!take.Root().FindChannel("BackgroundColor")) {
    KFCurveNode* color = take.Root().FindOrAddChannel("BackgroundColor", false);
    for (const char* axis : {"X", "Y", "Z"}) color->FindOrAddChannel(axis, true);
    SetChannelDefaults(*color, FindProperty("BackgroundColor"));
  }
}

// Must name the same top-level channels as AddChannels creates; the X, Y and Z children of
// BackgroundColor are not listed.
std::vector<std::string> KFbxCamera::ChannelNames() const {
  std::vector<std::string> names(std::begin(kCurveChannels), std::end(kCurveChannels));
  names.push_back("BackgroundColor");
  return names;
}

}  // namespace rigloft
