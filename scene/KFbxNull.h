// KFbxNull: the null node attribute. Properties after "Color": "Size" (100)
// and "Look" (enum 1; texts "None", "Cross").
#pragma once

#include "scene/KFbxNodeAttribute.h"

namespace rigloft {

class KFbxNull : public KFbxNodeAttribute {
 public:
  static int StaticClassId();
  KFbxNull(KFbxSdkManager& manager, int classId, const char* name);

  int AttributeType() const override { return eNull; }
  std::string TypeName() const override { return "Null"; }
  std::vector<std::string> TypeFlags() const override { return {"Null"}; }
};

}  // namespace rigloft
