#include "scene/KFbxCluster.h"

#include "stream/KFbx.h"
#include "scene/KFbxNode.h"
#include "scene/KFbxSdkManager.h"

namespace rigloft {

// ===========================================================================
// Matrices
// ===========================================================================

AffineTransform RecomposeTrs(const AffineTransform& m) {
  const Double4 t = m.TranslationPart();
  const Double4 r = m.RotationPart();
  const Double4 s = m.ScalingPart();
  Matrix44 out = AffineTransform::EulerMatrix(r[0], r[1], r[2]);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) out[row][col] *= s[static_cast<size_t>(row)];
  }
  out[3] = {t[0], t[1], t[2], 1.0};
  return AffineTransform(out);
}

AffineTransform InverseOfOrthogonalRows(const AffineTransform& m) {
  Matrix44 out{};
  for (int j = 0; j < 3; ++j) {
    const double len2 = m.At(j, 0) * m.At(j, 0) + m.At(j, 1) * m.At(j, 1) + m.At(j, 2) * m.At(j, 2);
    // A collapsed axis (scale 0) has no inverse: its column stays zero
    // rather than filling the file with NaN.
    if (len2 == 0) continue;
    for (int i = 0; i < 3; ++i) out[i][j] = m.At(j, i) / len2;
  }
  for (int c = 0; c < 3; ++c) {
    out[3][c] = -(m.At(3, 0) * out[0][c] + m.At(3, 1) * out[1][c] + m.At(3, 2) * out[2][c]);
  }
  out[3][3] = 1.0;
  return AffineTransform(out);
}

namespace {

void MatrixRecord(KFbx& s, const char* name, const AffineTransform& m) {
  s.BeginRecord(name);
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) s.WriteDouble(m.At(row, col));
  }
  s.EndRecord();
}

}  // namespace

// ===========================================================================
// KFbxSubDeformer
// ===========================================================================

int KFbxSubDeformer::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxSubDeformer");
  return id;
}

KFbxSubDeformer::KFbxSubDeformer(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxTakeNodeContainer(manager, classId, name) {}

// ===========================================================================
// KFbxCluster
// ===========================================================================

int KFbxCluster::StaticClassId() {
  static const int id = KFbxSdkManager::ClassIdOf("KFbxCluster");
  return id;
}

KFbxCluster::KFbxCluster(KFbxSdkManager& manager, int classId, const char* name)
    : KFbxSubDeformer(manager, classId, name) {
  AddProperty("SrcModel", "object");
  AddProperty("SrcModelReference", "object");
  CreateTakeNode("Default");
}

void KFbxCluster::SetLinkNode(KFbxNode* node) {
  if (node) AddSource(node);
}

KFbxNode* KFbxCluster::LinkNode() const { return SourceAt<KFbxNode>(0); }

void KFbxCluster::AddWeightedPoint(int index, double weight) {
  if (index < 0) return;
  indices_.push_back(index);
  weights_.push_back(weight);
}

void KFbxCluster::ReserveWeightedPoints(size_t count) {
  indices_.reserve(count);
  weights_.reserve(count);
}

void KFbxCluster::SetAssociateModel(KFbxNode* node) {
  if (!node || !FindProperty("SrcModelReference").IsValid()) return;
  associateModel_ = node;
  associateSerial_ = node->Serial();
}

KFbxNode* KFbxCluster::AssociateModel() const {
  if (!associateModel_ || !Manager()->Owns(associateModel_) || associateModel_->Serial() != associateSerial_) return nullptr;
  return static_cast<KFbxNode*>(const_cast<KFbxObject*>(associateModel_));
}

void KFbxCluster::ResetCluster() {
  userDataId_.clear();
  userData_.clear();
  linkMode_ = eAdditive;
  transform_ = transformLink_ = transformAssociateModel_ = transformParent_ = AffineTransform();
  hasTransformParent_ = false;
  indices_.clear();
  weights_.clear();
  while (KFbxNode* link = LinkNode()) RemoveSource(link);
  associateModel_ = nullptr;
}

void KFbxCluster::WriteContent(KFbx& s) const {
  s.BeginRecord("Version");
  s.WriteInt(100);
  s.EndRecord();
  s.BeginRecord("MultiLayer");
  s.WriteInt(MultiLayer() ? 1 : 0);
  s.EndRecord();
  s.WriteStringRecord("Type", "Cluster");
  WritePropertiesBlock(s, *this);
  if (linkMode_ == eAdditive) s.WriteStringRecord("Mode", "Additive");
  if (linkMode_ == eTotal1) s.WriteStringRecord("Mode", "Total1");
  s.BeginRecord("UserData");
  s.WriteString(userDataId_);
  s.WriteString(userData_);
  s.EndRecord();
  s.BeginRecord("Indexes");
  for (int32_t index : indices_) s.WriteInt(index);
  s.EndRecord();
  s.BeginRecord("Weights");
  for (double weight : weights_) s.WriteDouble(weight);
  s.EndRecord();
  const AffineTransform link = RecomposeTrs(transformLink_);
  const AffineTransform linkInverse = InverseOfOrthogonalRows(link);
  MatrixRecord(s, "Transform", RecomposeTrs(transform_) * linkInverse);
  MatrixRecord(s, "TransformLink", link);
  if (AssociateModel()) {
    s.BeginRecord("AssociateModel");
    s.BeginBlock();
    MatrixRecord(s, "Transform", RecomposeTrs(transformAssociateModel_) * linkInverse);
    s.EndBlock();
    s.EndRecord();
  }
  if (hasTransformParent_) MatrixRecord(s, "TransformParent", RecomposeTrs(transformParent_));
}

}  // namespace rigloft
