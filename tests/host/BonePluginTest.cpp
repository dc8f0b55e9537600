#include "host/BonePlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "host/BonePose.h"
#include "platform/Platform.h"
#include "tests/support/HostTestSupport.h"

namespace rigloft::host {
namespace {

using namespace rigloft::host::testing;
namespace layout = bonedoc::layout;

// Raw little readers: the layout is checked by offsets written here as
// literals, independently of plugin/BoneDocument.h.
template <typename T>
T At(const void* base, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const unsigned char*>(base) + offset, sizeof v);
  return v;
}
const unsigned char* Ptr(const void* base, size_t offset) {
  return reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(At<uint32_t>(base, offset)));
}
const unsigned char* PtrAt(const unsigned char* array, int i) { return Ptr(array, 4 * static_cast<size_t>(i)); }

class BonePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = MakeHost();
    current_ = std::make_unique<ScopedCurrentHost>(*host_);
    doc_ = host_->Document().Handle();
  }
  void* Create() { return SendToBonePlugin(doc_, "CreateXSDocument"); }

  std::unique_ptr<Host> host_;
  std::unique_ptr<ScopedCurrentHost> current_;
  MQDocument doc_ = nullptr;
};

TEST_F(BonePluginTest, RecordsReadBackAtRawOffsets) {
  const unsigned char* doc = static_cast<const unsigned char*>(Create());
  ASSERT_NE(doc, nullptr);
  ASSERT_LT(reinterpret_cast<uintptr_t>(doc), uint64_t{1} << 32);
  EXPECT_EQ(At<uint16_t>(doc, 4), 512);
  EXPECT_EQ(At<int32_t>(doc, 8), 1);   // skins
  EXPECT_EQ(At<int32_t>(doc, 12), 3);  // bones
  EXPECT_EQ(At<int32_t>(doc, 20), 2);  // animations

  const unsigned char* bones = Ptr(doc, 32);
  const unsigned char* b0 = PtrAt(bones, 0);
  const unsigned char* b1 = PtrAt(bones, 1);
  const unsigned char* b2 = PtrAt(bones, 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(b1 + 4), "tip");
  EXPECT_EQ(At<float>(b2, 516 + 8), 0.5f);  // head z
  EXPECT_EQ(At<float>(b2, 528 + 4), 3.0f);  // tail y
  EXPECT_EQ(Ptr(b0, 688), nullptr);
  EXPECT_EQ(Ptr(b1, 688), b0);
  EXPECT_EQ(Ptr(b2, 688), b1);
  EXPECT_EQ(At<int32_t>(b0, 684), 1);
  EXPECT_EQ(At<int32_t>(b1, 684), 1);
  EXPECT_EQ(At<int32_t>(b2, 684), 0);
  // Rest pose: identity rotation, translation head - parent head in row 3.
  const float rest2[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0.5f, 1};
  EXPECT_EQ(std::memcmp(b2 + 616, rest2, sizeof rest2), 0);

  const unsigned char* skin = PtrAt(Ptr(doc, 28), 0);
  EXPECT_EQ(To932("箱"), reinterpret_cast<const char*>(skin + 4));
  EXPECT_EQ(At<uint32_t>(skin, 268), LowArena::Address32(host_->Document().ObjectHandle(0)));
  const unsigned char* vertices = Ptr(skin, 284);
  EXPECT_EQ(At<float>(vertices, 44 * 2 + 0), 2.0f);  // the skin's override, not the object's 1
  EXPECT_EQ(At<float>(vertices, 44 * 2 + 4), 2.0f);
  // Vertex 3: weights 0.5, 0.5; bones 1 ("tip", the first of that name), 0; count 2.
  const unsigned char expected[36] = {0, 0, 0, 0x3F, 0, 0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
                                      0, 0, 0, 0,    0, 0, 0, 0,    0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(std::memcmp(Ptr(skin, 292) + 80 * 3, expected, sizeof expected), 0);

  const unsigned char* walk = PtrAt(Ptr(doc, 40), 1);
  EXPECT_EQ(To932("歩く"), reinterpret_cast<const char*>(walk + 4));
  EXPECT_EQ(At<int32_t>(walk, 260), 7);
  EXPECT_EQ(At<int32_t>(walk, 268), 0);
  const unsigned char* bend = PtrAt(Ptr(doc, 40), 0);
  EXPECT_EQ(At<int32_t>(bend, 260), 0);
  EXPECT_EQ(At<int32_t>(bend, 268), 2);
  const unsigned char* track0 = PtrAt(Ptr(bend, 276), 0);
  EXPECT_EQ(At<int32_t>(track0, 260), 0);
  EXPECT_EQ(At<int32_t>(track0, 264), 2);
  const unsigned char* rk = Ptr(track0, 272);
  EXPECT_EQ(At<int32_t>(rk, 20), 30);  // second key's frame
  EXPECT_EQ(At<float>(rk, 20 + 12), 0.3826834f);
  EXPECT_EQ(At<float>(rk, 20 + 16), 0.9238795f);
  const unsigned char* track1 = PtrAt(Ptr(bend, 276), 1);
  EXPECT_EQ(At<int32_t>(track1, 260), 2);
  EXPECT_EQ(At<int32_t>(track1, 264), 0);
  EXPECT_EQ(At<float>(Ptr(track1, 268), 16 + 8), 0.5f);  // second key's y
}

TEST_F(BonePluginTest, RecordsReadBackThroughThePluginViews) {
  const bonedoc::XSDocument xs(Create());
  EXPECT_EQ(xs.Version(), bonedoc::kSupportedVersion);
  ASSERT_EQ(xs.BoneCount(), 3);
  EXPECT_STREQ(xs.Bone(0).Name(), "root");
  EXPECT_EQ(xs.Bone(2).Parent(), xs.Bone(1).Address());
  EXPECT_FALSE(xs.Bone(2).HasChild());
  EXPECT_EQ(xs.Bone(2).Transform(3, 2), 0.5f);
  EXPECT_EQ(xs.Bone(1).Tail().y, 2.0f);
  const bonedoc::SkinRecord skin = xs.Skin(0);
  EXPECT_EQ(skin.VertexPosition(1).x, 2.0f);
  EXPECT_EQ(skin.Weights(3).Count(), 2);
  EXPECT_EQ(skin.Weights(3).BoneIndex(0), 1);
  EXPECT_EQ(skin.Weights(0).Weight(0), 1.0f);
  EXPECT_EQ(skin.Weights(0).Count(), 1);
  // The object handle in the record is the host's own handle.
  char name[64];
  HostFunction<MQObj_GetName_t>("MQObj_GetName")(reinterpret_cast<MQObject>(uintptr_t{skin.ObjectHandle()}), name,
                                                 sizeof name);
  EXPECT_EQ(To932("箱"), name);
  EXPECT_EQ(xs.Animation(0).Track(1).PositionKeyAt(1).y, 0.5f);
  EXPECT_EQ(xs.Animation(0).Track(0).RotationKeyAt(1).frame, 30);
  EXPECT_EQ(xs.Animation(1).TrackCount(), 0);
}

TEST_F(BonePluginTest, CreateAnswersTheLiveDocumentUntilDeleted) {
  void* first = Create();
  EXPECT_EQ(Create(), first);
  EXPECT_EQ(host_->Bones().Document(), first);
  SendToBonePlugin(doc_, "DeleteXSDocument");
  EXPECT_EQ(host_->Bones().Document(), nullptr);
  EXPECT_NE(Create(), nullptr);
  EXPECT_EQ(host_->Bones().Descriptions(),
            (std::vector<std::string>{"CreateXSDocument", "CreateXSDocument", "DeleteXSDocument", "CreateXSDocument"}));
}

// A null document says nothing of why to the plug-in; the bone plug-in
// keeps the reason for the host: running out of memory while the records
// are built (here: the names' conversion) is its own answer, and a later
// request, with memory again, builds the document.
TEST_F(BonePluginTest, ADocumentThatCannotBeBuiltSaysWhy) {
  using Answer = BonePlugin::Answer;
  EXPECT_EQ(host_->Bones().LastAnswer(), Answer::kNotAsked);
  const struct {
    platform::ConverterFault fault;
    Answer answer;
  } cases[] = {{platform::ConverterFault::kOutOfMemory, Answer::kOutOfMemory},
               {platform::ConverterFault::kUnavailable, Answer::kNoConverter}};
  for (const auto& c : cases) {
    platform::FailConvertersForTesting(c.fault);
    EXPECT_EQ(Create(), nullptr);
    platform::FailConvertersForTesting(platform::ConverterFault::kNone);
    EXPECT_EQ(host_->Bones().LastAnswer(), c.answer);
    EXPECT_EQ(host_->Bones().Document(), nullptr);
    EXPECT_EQ(host_->Bones().LastFailure().empty(), c.answer != Answer::kNoConverter) << host_->Bones().LastFailure();
  }
  ASSERT_NE(Create(), nullptr);
  EXPECT_EQ(host_->Bones().LastAnswer(), Answer::kDocument);
  SendToBonePlugin(doc_, "DeleteXSDocument");
  host_->Bones().SetRefuseDocument(true);
  EXPECT_EQ(Create(), nullptr);
  EXPECT_EQ(host_->Bones().LastAnswer(), Answer::kRefused);
}

TEST_F(BonePluginTest, IgnoresOtherTargetsAndOtherDocuments) {
  EXPECT_EQ(SendToBonePlugin(doc_, "CreateXSDocument", 0x12345678, 44), nullptr);
  EXPECT_EQ(SendToBonePlugin(doc_, "CreateXSDocument", bonedoc::kBonePluginProduct, 45), nullptr);
  EXPECT_EQ(host_->Bones().Document(), nullptr);
  // Addressed correctly, but for a document this host does not hold.
  int other = 0;
  EXPECT_EQ(SendToBonePlugin(reinterpret_cast<MQDocument>(&other), "CreateXSDocument"), nullptr);
  ASSERT_EQ(host_->Bones().Messages().size(), 3u);
  EXPECT_FALSE(host_->Bones().Messages()[0].forBonePlugin);
  EXPECT_FALSE(host_->Bones().Messages()[1].forBonePlugin);
  EXPECT_TRUE(host_->Bones().Messages()[2].forBonePlugin);
  EXPECT_FALSE(host_->Bones().Messages()[2].knownDocument);
  // Other message codes never reach it; a null record is harmless.
  EXPECT_EQ(HostFunction<MQ_SendMessage_t>("MQ_SendMessage")(100, nullptr), 0);
  EXPECT_EQ(HostFunction<MQ_SendMessage_t>("MQ_SendMessage")(kMQMessageUserMessage, nullptr), 0);
}

TEST_F(BonePluginTest, MalformedRecordsAreHarmless) {
  uint32_t product = bonedoc::kBonePluginProduct, id = bonedoc::kBonePluginId;
  // Target pairs with null values, a null description, no result slot.
  MQSendMessageValue nullTargets[] = {{"document", doc_},
                                      {"target_product", nullptr},
                                      {"target_id", nullptr},
                                      {"description", const_cast<char*>("CreateXSDocument")},
                                      {nullptr, nullptr}};
  MQSendMessageValue noDescription[] = {{"document", doc_},       {"target_product", &product}, {"target_id", &id},
                                        {"description", nullptr}, {"result", nullptr},          {nullptr, nullptr}};
  MQSendMessageValue noResult[] = {{"document", doc_},
                                   {"target_product", &product},
                                   {"target_id", &id},
                                   {"description", const_cast<char*>("CreateXSDocument")},
                                   {nullptr, nullptr}};
  MQSendMessageInfo noValues{0, 0, 0, nullptr};
  const auto send = HostFunction<MQ_SendMessage_t>("MQ_SendMessage");
  MQSendMessageInfo a{0, 0, 0, nullTargets}, b{0, 0, 0, noDescription}, c{0, 0, 0, noResult};
  EXPECT_EQ(send(kMQMessageUserMessage, &a), 0);
  EXPECT_EQ(send(kMQMessageUserMessage, &b), 1);
  EXPECT_EQ(send(kMQMessageUserMessage, &c), 1);
  EXPECT_EQ(send(kMQMessageUserMessage, &noValues), 0);
  // Nothing was built: no caller could have received the document.
  EXPECT_EQ(host_->Bones().Document(), nullptr);
  // Posing without a document does nothing.
  SendToBonePlugin(doc_, "FrameMove:3");
  EXPECT_EQ(host_->Bones().Document(), nullptr);
}

// Translation (row 3) and rotation block of bone i's current transform.
struct Pose {
  float m[16];
};
Pose PoseOf(const bonedoc::XSDocument& xs, int bone) {
  Pose p;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) p.m[4 * r + c] = xs.Bone(bone).Transform(r, c);
  return p;
}

void ExpectRotationZ(const Pose& p, double degrees) {
  const double a = degrees * M_PI / 180;
  // Row vectors: the x axis goes to (cos a, sin a, 0).
  EXPECT_NEAR(p.m[0], std::cos(a), 1e-6);
  EXPECT_NEAR(p.m[1], std::sin(a), 1e-6);
  EXPECT_NEAR(p.m[4], -std::sin(a), 1e-6);
  EXPECT_NEAR(p.m[5], std::cos(a), 1e-6);
  EXPECT_NEAR(p.m[10], 1, 1e-6);
  EXPECT_EQ(p.m[15], 1.0f);
}

TEST_F(BonePluginTest, FrameMovePosesFromTheCurrentAnimation) {
  const bonedoc::XSDocument xs(Create());
  SendToBonePlugin(doc_, "SetAnimationSet:0");
  EXPECT_EQ(host_->Bones().CurrentAnimation(), 0);

  SendToBonePlugin(doc_, "FrameMove:30");  // at a key: the key itself
  const std::array<float, 16> key30 = BonePose::Matrix({0, 0, 0.3826834, 0.9238795}, {0, 0, 0});
  EXPECT_EQ(std::memcmp(xs.Bone(0).Address() + layout::BoneRecord::currentTransform, key30.data(), 64), 0);
  ExpectRotationZ(PoseOf(xs, 0), 45);
  EXPECT_EQ(PoseOf(xs, 1).m[13], 1.5f);  // rest 1 + offset 0.5

  SendToBonePlugin(doc_, "FrameMove:15");  // slerp midpoint: half the angle
  ExpectRotationZ(PoseOf(xs, 0), 22.5);
  EXPECT_FLOAT_EQ(PoseOf(xs, 1).m[13], 1.25f);
  // Bone 2 has no track in this animation: rest.
  EXPECT_EQ(PoseOf(xs, 2).m[13], 1.0f);
  EXPECT_EQ(PoseOf(xs, 2).m[14], 0.5f);
  ExpectRotationZ(PoseOf(xs, 2), 0);

  SendToBonePlugin(doc_, "FrameMove:-10");  // before the first key: the first key
  ExpectRotationZ(PoseOf(xs, 0), 0);
  EXPECT_EQ(PoseOf(xs, 1).m[13], 1.0f);
  SendToBonePlugin(doc_, "FrameMove:1000");  // after the last: the last
  ExpectRotationZ(PoseOf(xs, 0), 45);
  EXPECT_EQ(PoseOf(xs, 1).m[13], 1.5f);

  // Malformed numbers change nothing; an unknown set number makes no
  // animation current, so the next pose is the rest pose.
  SendToBonePlugin(doc_, "FrameMove:abc");
  SendToBonePlugin(doc_, "FrameMove:");
  SendToBonePlugin(doc_, "SetAnimationSet:1x");
  EXPECT_EQ(host_->Bones().CurrentAnimation(), 0);
  ExpectRotationZ(PoseOf(xs, 0), 45);
  SendToBonePlugin(doc_, "SetAnimationSet:99");
  EXPECT_EQ(host_->Bones().CurrentAnimation(), -1);
  SendToBonePlugin(doc_, "FrameMove:30");
  ExpectRotationZ(PoseOf(xs, 0), 0);
  EXPECT_EQ(PoseOf(xs, 1).m[13], 1.0f);
  SendToBonePlugin(doc_, "SetAnimationSet:7");
  EXPECT_EQ(host_->Bones().CurrentAnimation(), 1);
}

TEST(BonePose, BakeAtKeyFramesReproducesTheKeys) {
  std::vector<input::SceneRotationKey> keys = {{0, 0, 0, 0, 1},
                                               {10, 0.2588190f, 0, 0, 0.9659258f},
                                               {25, 0, -0.7071068f, 0, 0.7071068f},
                                               {40, 0.5f, 0.5f, 0.5f, 0.5f}};
  for (const input::SceneRotationKey& k : keys) {
    const input::Quaternion q = BonePose::SampleRotation(keys, k.frame);
    EXPECT_EQ(q.x, k.x);
    EXPECT_EQ(q.y, k.y);
    EXPECT_EQ(q.z, k.z);
    EXPECT_EQ(q.w, k.w);
  }
  std::vector<input::ScenePositionKey> positions = {{-5, 1, 2, 3}, {5, -1, 0.5f, 7}};
  EXPECT_EQ(BonePose::SampleOffset(positions, 5), (input::Vec3{-1, 0.5f, 7}));
  EXPECT_EQ(BonePose::SampleOffset(positions, 0), (input::Vec3{0, 1.25f, 5}));
  EXPECT_EQ(BonePose::SampleOffset({}, 3), (input::Vec3{0, 0, 0}));
}

TEST(BonePose, SlerpTakesTheShortArcAndStaysUnit) {
  // Keys on opposite hemispheres (q and -q nearly): the midpoint lies between
  // them along the short way, not through the long one.
  const input::Quaternion a{0, 0, 0, 1};
  const input::Quaternion b{0, 0, -0.3826834, -0.9238795};  // -(45 degrees about z)
  const input::Quaternion mid = input::Slerp(a, b, 0.5);
  const double angle = 2 * std::atan2(std::fabs(mid.z), std::fabs(mid.w)) * 180 / M_PI;
  EXPECT_NEAR(angle, 22.5, 1e-5);
  EXPECT_NEAR(mid.x * mid.x + mid.y * mid.y + mid.z * mid.z + mid.w * mid.w, 1.0, 1e-12);
  const input::Quaternion same = input::Slerp(a, a, 0.3);
  EXPECT_NEAR(same.w, 1.0, 1e-12);
}

TEST(BonePose, MatrixMatchesTheQuaternionFormulaForRowVectors) {
  // 90 degrees about x: y goes to z.
  const double h = std::sqrt(0.5);
  const std::array<float, 16> m = BonePose::Matrix({h, 0, 0, h}, {1, 2, 3});
  const float expected[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[static_cast<size_t>(i)], expected[i], 1e-6) << i;
}

}  // namespace
}  // namespace rigloft::host
