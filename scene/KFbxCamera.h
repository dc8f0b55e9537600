// KFbxCamera: the camera node attribute, as far as the scene's default
// cameras use it. After "Color" it has 66 properties in a fixed order (the
// order written); private fields hold the up vector, the interest position,
// the ortho zoom and the display flags. The camera position is the "Lcl
// Translation" of its node ((0, 0, 0) without a node).
#pragma once

#include "scene/KFbxNodeAttribute.h"

namespace rigloft {

class KFbxCamera : public KFbxNodeAttribute {
 public:
  enum EApertureMode { eHorizAndVert = 0, eHorizontal = 1, eVertical = 2 };
  enum EProjectionType { ePerspective = 0, eOrthogonal = 1 };

  static int StaticClassId();
  // Creates the properties and runs ResetCamera once.
  KFbxCamera(KFbxSdkManager& manager, int classId, const char* name);

  int AttributeType() const override { return eCamera; }
  std::string TypeName() const override { return "Camera"; }
  std::vector<std::string> TypeFlags() const override { return {"Camera"}; }

  void ResetCamera();

  void SetPosition(const Double4& position);  // no effect without a node
  Double3 Position() const;
  void SetUpVector(const Double4& up) { upVector_ = up; }
  const Double4& UpVector() const { return upVector_; }
  void SetInterestPosition(const Double4& p) { interest_ = p; }
  const Double4& InterestPosition() const { return interest_; }

  void SetFieldOfView(double degrees);  // clamped to [1, 179]
  void SetFocalLength(double millimetres);
  void SetRoll(double degrees);
  void SetTurnTable(double value);
  double ComputeFocalLength(double degrees) const;
  void SetProjectionType(int type);
  void SetNearPlane(double distance);  // clamped to [0.001, 600000]
  void SetFarPlane(double distance);   // clamped to [0.001, 600000]
  void SetApertureFormat(int format);

  double OrthoZoom() const { return orthoZoom_; }
  bool ShowInfoOnMoving() const { return showInfoOnMoving_; }
  bool ShowAudio() const { return showAudio_; }
  const Double4& AudioColor() const { return audioColor_; }

  // Typed reads of a camera property by name (0 when absent).
  double Number(const char* name) const;
  int Integer(const char* name) const;

  void AddChannels(KFbxTakeNode& take) const override;
  std::vector<std::string> ChannelNames() const override;

 private:
  void SetNumber(const char* name, double value);
  void SetInteger(const char* name, int value);

  Double4 upVector_{0, 1, 0, 1};
  Double4 interest_{0, 0, 0, 1};
  double orthoZoom_ = 1.0;
  bool showInfoOnMoving_ = true;
  bool showAudio_ = false;
  Double4 audioColor_{0, 1, 0, 1};
};

}  // namespace rigloft
