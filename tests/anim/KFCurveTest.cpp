// Key editing and the serialised form of a curve, in text (readable
// expectations) and binary (value types).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/KFCurve.h"
#include "fbxio/fbx6/Fbx6Records.h"
#include "reader/FbxReader.h"
#include "stream/KFbx.h"
#include "tests/support/FbxTestUtil.h"

namespace rigloft {
namespace {

// Stores a curve through a real KFbx text file and hands back the part the curve produced, so the
// tests can compare whole strings.
class KFCurveTest : public test::PinnedClockTest {
 protected:
  // The text StoreCurve writes, after the file's opening part.
  std::string Store(const KFCurve& curve, bool defaultsOnly = false, bool writeColor = true) {
    const std::string path = test::TempPath("curve.fbx");
    KFbx fbx;
    EXPECT_TRUE(fbx.OpenForWriting(path, false));
    StoreCurve(fbx, curve, defaultsOnly, writeColor);
    EXPECT_TRUE(fbx.CloseFile());
    const std::string text = test::ReadBytes(path);
    // The last line of the file's opening part. The search runs from the end and the cut falls
    // just behind the match, so the returned text starts with the curve's own first line.
    const std::string end = "Creator: \"Rigloft FBX Writer build 20070228\"\r\n";
    return text.substr(text.rfind(end) + end.size());
  }
  // Only the "Key" line's values.
  std::string KeyText(const KFCurve& curve) {
    const std::string all = Store(curve);
    const size_t at = all.find("Key: ");
    if (at == std::string::npos) return "(none)";
    // Skips the five characters of "Key: " and stops before the line end. The colon in the search
    // text keeps "KeyVer:" and "KeyCount:" from matching.
    return all.substr(at + 5, all.find("\r\n", at) - at - 5);
  }
};

TEST_F(KFCurveTest, AddedKeysAreWrittenAsCubicAuto) {
  KFCurve curve;
  curve.BeginKeyEdit();
  curve.SetKeyValue(curve.AddKey(KTime(0)), 0.0f);
  curve.SetKeyValue(curve.AddKey(KTime(46186158000)), 2.0f);
  curve.EndKeyEdit();
  // Each key is spelled as time, value, interpolation letter, tangent letter and clamp letter, and
  // all keys share one line; U,a,n is a cubic, automatic, unclamped key.
  EXPECT_EQ(Store(curve),
            "Default: 0\r\n"
            "KeyVer: 4005\r\n"
            "KeyCount: 2\r\n"
            "Key: 0,0,U,a,n,46186158000,2,U,a,n\r\n"
            "Color: 1,1,1\r\n");
  const KFCurveKey& key = curve.KeyAt(1);
  EXPECT_EQ(key.interpolation, KFCurveKey::kCubic);
  EXPECT_EQ(key.tangentMode, KFCurveKey::kTangentAuto);
  EXPECT_EQ(key.weightedMode, KFCurveKey::kWeightedNone);
  EXPECT_FALSE(key.clamp);
  // Weights are kept as whole 9999ths, so the default third is 3333 of 9999, which is exact in
  // that form.
  EXPECT_DOUBLE_EQ(key.RightWeight(), 3333.0 / 9999.0);
  EXPECT_DOUBLE_EQ(key.NextLeftWeight(), 3333.0 / 9999.0);
}

TEST_F(KFCurveTest, KeysStayInTimeOrderAndSameTimeReplaces) {
  KFCurve curve;
  // AddKey returns the index where the key lands: 10 goes before 30 and takes index 0, 20 falls
  // between them at 1, and 40 goes behind all three at 3. An index from an earlier call is stale
  // once a key is inserted before it.
  EXPECT_EQ(curve.AddKey(KTime(30)), 0);
  EXPECT_EQ(curve.AddKey(KTime(10)), 0);
  EXPECT_EQ(curve.AddKey(KTime(20)), 1);
  EXPECT_EQ(curve.AddKey(KTime(40)), 3);
  curve.SetKeyValue(1, 5.0f);
  EXPECT_EQ(curve.AddKey(KTime(20)), 1);  // replaced, value taken from the curve
  EXPECT_EQ(curve.KeyCount(), 4);
  EXPECT_EQ(curve.KeyAt(1).value, 5.0f);
  std::vector<int64_t> times;
  for (int i = 0; i < curve.KeyCount(); ++i) times.push_back(curve.KeyAt(i).time.Ticks());
  EXPECT_EQ(times, (std::vector<int64_t>{10, 20, 30, 40}));
  curve.SetKeyValue(99, 1.0f);  // ignored
  curve.SetKeyValue(-1, 1.0f);
  EXPECT_EQ(curve.KeyCount(), 4);
}

TEST_F(KFCurveTest, NewKeysTakeTheCurveValueAtTheirTime) {
  KFCurve curve;
  curve.SetDefaultValue(7.0f);
  // With no keys the curve's value is its default, so the first key starts at 7.
  EXPECT_EQ(curve.KeyAt(curve.AddKey(KTime(100))).value, 7.0f);
  curve.SetKeyValue(0, 1.0f);
  // A key's interpolation governs the segment that follows it. With key 0 linear, time 200 lies
  // halfway between 1 at 100 and 3 at 300, so the new key gets 1 + 2 * 0.5 = 2.
  curve.KeyAt(0).interpolation = KFCurveKey::kLinear;
  curve.SetKeyValue(curve.AddKey(KTime(300)), 3.0f);
  EXPECT_EQ(curve.KeyAt(curve.AddKey(KTime(200))).value, 2.0f);
  // Outside the keys the end values hold: the first key's before time 100, the last key's after
  // 300.
  EXPECT_EQ(curve.Evaluate(KTime(0)), 1.0f);
  EXPECT_EQ(curve.Evaluate(KTime(1000)), 3.0f);
}

TEST_F(KFCurveTest, ChangeNoticesWaitForTheOutermostEndKeyEdit) {
  KFCurve curve;
  std::vector<std::vector<KFCurveChange>> deliveries;
  curve.AddListener([&](const std::vector<KFCurveChange>& changes) { deliveries.push_back(changes); });
  // No edit is open here, so the change is delivered at once, in a batch of its own.
  curve.AddKey(KTime(1));
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0][0].kind, KFCurveChange::kKeyAdded);
  curve.BeginKeyEdit();
  // The depth is now 2. The first EndKeyEdit below only lowers it to 1 and delivers nothing; the
  // second reaches 0 and sends both changes as one batch, in the order they were made.
  curve.BeginKeyEdit();
  curve.AddKey(KTime(2));
  curve.SetKeyValue(1, 4.0f);
  curve.EndKeyEdit();
  EXPECT_EQ(deliveries.size(), 1u);
  curve.EndKeyEdit();
  ASSERT_EQ(deliveries.size(), 2u);
  ASSERT_EQ(deliveries[1].size(), 2u);
  EXPECT_EQ(deliveries[1][1].kind, KFCurveChange::kKeyValueChanged);
  EXPECT_EQ(deliveries[1][1].index, 1);
  curve.EndKeyEdit();  // unmatched: harmless
  EXPECT_EQ(curve.EditDepth(), 0);
  EXPECT_EQ(deliveries.size(), 2u);
}

TEST_F(KFCurveTest, EveryKeyFormIsSpelledExactly) {
  // Time 1 and value 0.5 are common to all cases, which is why each expected text begins with
  // "1,0.5".
  auto key = [](int interpolation) {
    KFCurveKey k;
    k.time = KTime(1);
    k.value = 0.5f;
    k.interpolation = interpolation;
    return k;
  };
  struct Case {
    const char* what;
    KFCurveKey key;
    const char* text;
  };
  std::vector<Case> cases;
  cases.push_back({"constant", key(KFCurveKey::kConstant), "1,0.5,C,s"});
  cases.push_back({"constant next", key(KFCurveKey::kConstant), "1,0.5,C,n"});
  // Adjusts the case pushed just above, so these lines must stay directly behind their push_back.
  // Here the flag turns the letter after C from s into n.
  cases.back().key.constantNext = true;
  cases.push_back({"linear", key(KFCurveKey::kLinear), "1,0.5,L"});
  cases.push_back({"other interpolation", key(16), "1,0.5"});
  cases.push_back({"auto clamped", key(KFCurveKey::kCubic), "1,0.5,U,a,c"});
  cases.back().key.clamp = true;
  // A slope other than zero turns an automatic key's letter from a to p and adds the two slopes
  // and a weight letter before the clamp letter. The first n therefore stands for no weights, the
  // second for no clamp.
  cases.push_back({"auto with slopes", key(KFCurveKey::kCubic), "1,0.5,U,p,0.5,-0.25,n,n"});
  cases.back().key.rightSlope = 0.5f;
  cases.back().key.nextLeftSlope = -0.25f;
  cases.push_back({"auto broken, right weighted", key(KFCurveKey::kCubic), "1,0.5,U,q,1,0,r,1,c"});
  cases.back().key.tangentMode = KFCurveKey::kTangentAutoBreak;
  cases.back().key.rightSlope = 1.0f;
  cases.back().key.weightedMode = KFCurveKey::kWeightedRight;
  cases.back().key.rightWeight = 9999;
  cases.back().key.clamp = true;
  // With both slopes zero a broken automatic key is spelled like a plain one, a rather than q.
  cases.push_back({"auto broken, zero slopes", key(KFCurveKey::kCubic), "1,0.5,U,a,n"});
  cases.back().key.tangentMode = KFCurveKey::kTangentAutoBreak;
  cases.push_back({"tcb", key(KFCurveKey::kCubic), "1,0.5,U,t,0.5,0,-0.25"});
  cases.back().key.tangentMode = KFCurveKey::kTangentTCB;
  cases.back().key.tension = 0.5f;
  cases.back().key.bias = -0.25f;
  // With both sides weighted, both weights follow the letter a: the untouched right one is
  // 3333/9999, the next left one 0.
  cases.push_back({"user, both weighted", key(KFCurveKey::kCubic), "1,0.5,U,s,2,3,a,0.333333333333333,0"});
  cases.back().key.tangentMode = KFCurveKey::kTangentUser;
  cases.back().key.rightSlope = 2.0f;
  cases.back().key.nextLeftSlope = 3.0f;
  cases.back().key.weightedMode = KFCurveKey::kWeightedAll;
  cases.back().key.nextLeftWeight = 0;
  cases.push_back({"user broken, next left weighted", key(KFCurveKey::kCubic), "1,0.5,U,b,0,0,l,0.5000500050005"});
  cases.back().key.tangentMode = KFCurveKey::kTangentBreak;
  cases.back().key.weightedMode = KFCurveKey::kWeightedNextLeft;
  // 0.5 * 9999 is 4999.5 and is stored as 5000, so the file reads back 5000/9999 = 0.50005 and not
  // 0.5.
  cases.back().key.nextLeftWeight = KFCurveKey::WeightToFixed(0.5);
  cases.push_back({"user, unweighted", key(KFCurveKey::kCubic), "1,0.5,U,s,0,0,n"});
  cases.back().key.tangentMode = KFCurveKey::kTangentUser;
  cases.push_back({"unknown tangent", key(KFCurveKey::kCubic), "1,0.5,U"});
  cases.back().key.tangentMode = 0;
  for (const Case& c : cases) {
    KFCurve curve;
    curve.AddKey(KTime(1));
    // Replaces the whole key AddKey made, so none of its starting values reach the text.
    curve.KeyAt(0) = c.key;
    EXPECT_EQ(KeyText(curve), c.text) << c.what;
  }
}

TEST_F(KFCurveTest, ExtrapolationColourAndDefaultsOnly) {
  KFCurve curve;
  curve.SetDefaultValue(1.5f);
  curve.SetColor(0.25f, 0.5f, 1.0f);
  EXPECT_EQ(Store(curve), "Default: 1.5\r\nColor: 0.25,0.5,1\r\n");  // no keys: no extrapolation
  curve.SetPreExtrapolation(KFCurve::kRepetition);
  curve.SetPostExtrapolation(KFCurve::kConstant);
  curve.SetPostExtrapolationCount(3);
  // Extrapolation is set by now, yet without keys nothing of it is written; the colour is left out
  // by the last argument.
  EXPECT_EQ(Store(curve, false, false), "Default: 1.5\r\n");
  curve.AddKey(KTime(0));
  // defaultsOnly outranks both the key the curve now has and the request for a colour.
  EXPECT_EQ(Store(curve, true, true), "Default: 1.5\r\n");
  EXPECT_EQ(Store(curve, false, false),
            "Default: 1.5\r\n"
            "KeyVer: 4005\r\n"
            "KeyCount: 1\r\n"
            "Key: 0,1.5,U,a,n\r\n"
            "Pre-Extrapolation:  {\r\n"
            "    Type: R\r\n"
            "    Repetition: 0\r\n"
            "}\r\n"
            "Post-Extrapolation:  {\r\n"
            "    Type: C\r\n"
            "    Repetition: 3\r\n"
            "}\r\n");
  // A mode without a letter of its own, such as 9, is written as type 0. Setting the mode to 0 is
  // different: it leaves the whole block out, as the loop checks on the other end.
  const struct {
    int mode;
    const char* type;
  } types[] = {{KFCurve::kMirrorRepetition, "M"}, {KFCurve::kKeepSlope, "K"}, {9, "0"}};
  for (const auto& t : types) {
    curve.SetPreExtrapolation(t.mode);
    curve.SetPostExtrapolation(0);
    const std::string text = Store(curve, false, false);
    EXPECT_NE(text.find(std::string("Type: ") + t.type + "\r\n"), std::string::npos) << t.mode;
    EXPECT_EQ(text.find("Post-Extrapolation"), std::string::npos);
  }
}

TEST_F(KFCurveTest, BinaryKeysHoldTicksDoublesAndCharacters) {
  KFCurve curve;
  curve.SetKeyValue(curve.AddKey(KTime(46186158000)), 2.0f);
  const std::string path = test::TempPath("curve.fbx");
  KFbx fbx;
  ASSERT_TRUE(fbx.OpenForWriting(path, true));
  // Wraps the curve in a record of its own, so that the reader returns the curve's records as the
  // children of one parent.
  fbx.BeginRecord("Channel");
  fbx.WriteString("T");
  fbx.BeginBlock();
  StoreCurve(fbx, curve, false, true);
  fbx.EndBlock();
  fbx.EndRecord();
  ASSERT_TRUE(fbx.CloseFile());
  FbxRecord root;
  FbxReader reader;
  ASSERT_TRUE(reader.ReadTree(path, root)) << reader.Error();
  const FbxRecord* channel = root.Find("Channel");
  ASSERT_NE(channel, nullptr);
  std::string layout;
  for (const FbxRecord& r : channel->children) {
    layout += r.name + ":";
    for (const FbxValue& v : r.values) layout += v.type;
    layout += " ";
  }
  // The letters are the stored value types. The key's time is a 64-bit integer, its value a
  // double, and the letters U, a and n are single characters, not strings.
  EXPECT_EQ(layout, "Default:D KeyVer:I KeyCount:I Key:LDCCC Color:DDD ");
  const FbxRecord* key = channel->Find("Key");
  EXPECT_EQ(key->values[0].integer, 46186158000);
  EXPECT_EQ(key->values[1].number, 2.0);
  EXPECT_EQ(key->values[2].integer, 'U');
}

}  // namespace
}  // namespace rigloft
