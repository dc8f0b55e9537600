/*
 * Checks the byte strings in texts:: against readable text. One test converts each UTF-8 text in a
 * table to code page 932 and compares the bytes; the other looks at the spacing inside the display
 * name. The table is written by hand, so a new constant is covered only once it has a row here.
 */
#include "hostapi/Texts.h"

#include "platform/Platform.h"

#include <gtest/gtest.h>

namespace rigloft {
namespace {

// Every code page 932 constant must be exactly the conversion of the text its
// comment names; a typo in a byte escape would otherwise go unnoticed.
TEST(Texts, AreTheCodePage932FormOfTheirTexts) {
  // The right-hand texts are UTF-8, so this source must be saved and compiled as UTF-8. Blanks at
  // the start or end of a text count too, since several are pieces joined around a number or a
  // name.
  const struct {
    const char* bytes;
    const char* utf8;
  } cases[] = {
      {texts::kDisplayName, "Rigloft(ボーンプラグイン対応版) 1.1.4   Copyright (C) Rigloft developers"},
      {texts::kFileTypeText, "FBX(ボーンプラグイン対応版)(*.fbx)"},
      {texts::kFileExtension, "fbx"},
      {texts::kNoDocument, "XSDocumentを取得できませんでした"},
      {texts::kErrorCaption, "エラー"},
      {texts::kUnsupportedVersion, "未対応のバージョンです"},
      {texts::kErrorCaptionLatin, "Error"},
      {texts::kStepInit, "FBX初期化"},
      {texts::kManagerFailed, "FBXマネージャー作成失敗"},
      {texts::kExportFailed, "エクスポート失敗"},
      {texts::kBadSkinData, "不正なウェイトを無視しました(スキン "},
      {texts::kBadSkinVertex, ", 頂点 "},
      {texts::kMeshFailed, "メッシュ作成失敗: "},
      {texts::kSkippedBadCounts, "頂点数か面数が負、またはファイルに収まらないオブジェクトをスキップしました"},
      {texts::kSkippedShortFaces, "頂点が3つ未満の面をスキップしました"},
      {texts::kSkippedLongFaces, "オブジェクトの頂点数より多くの頂点を持つ面をスキップしました"},
      {texts::kSkippedBadCorners, "オブジェクトにない頂点を指す面をスキップしました"},
      {texts::kDefaultMaterialUsed, "存在しない材質を指す面に既定の材質を使いました"},
      {texts::kSkippedNullRecords, "ボーンプラグインが空(null)にしたレコードをスキップしました"},
      {texts::kSmoothAngleClamped,
       "スムージング角度が0から180の範囲にないオブジェクトに、範囲の端の角度(数でないときは59.5)を使いました"},
      {texts::kFirstAt, " (最初: "},
      {texts::kAnimation, "アニメーション "},
      {texts::kAnimationNameNot932, "アニメーション名がコードページ932の文字列ではないため、そのまま使います: "},
      {texts::kBakeNoRotationKey, ": トラック0に回転キーがないため、最後のキーフレーム "},
      {texts::kBakeUpTo, " までベイクしました"},
      {texts::kBakeNoKey, ": キーが一つもないため、フレーム0だけをベイクしました"},
      {texts::kExtraTracks, ": トラックが "},
      {texts::kExtraTracksBones, " 個、ボーンが "},
      {texts::kExtraTracksIgnored, " 個のため、余分なトラックを無視しました"},
      {texts::kBakeTooLarge, ": フレーム 0 から "},
      {texts::kBakeTooLargeFor, " までの "},
      {texts::kBakeTooLargeBones, " ボーンのベイクは、エクスポートが扱える量 ("},
      {texts::kBakeTooLargeAdvice,
       " フレーム×ボーン) "
       "を超えています。ベイクせずにエクスポートするか、最後のキーを終わらせたいフレームに移してください"},
  };
  for (const auto& c : cases) {
    std::string expected;
    // A text that cannot be converted ends the whole test, whereas a mismatch below is reported
    // and the loop goes on to the next row.
    ASSERT_TRUE(platform::Utf8ToCodePage(platform::kCodePage932, c.utf8, expected)) << c.utf8;
    EXPECT_EQ(std::string(c.bytes), expected) << c.utf8;
  }
}

TEST(Texts, DisplayNameHasThreeBlanksBeforeTheNotice) {
  const std::string name = texts::kDisplayName;
  const std::string versionEnd = " 1.1.4";
  const size_t at = name.find(versionEnd);
  ASSERT_NE(at, std::string::npos);
  // The three characters after the version must be blanks and the fourth must not be, so two or
  // four blanks both fail. Taking four characters first and then three gives the same text as
  // taking three at once.
  EXPECT_EQ(name.substr(at + versionEnd.size(), 4).substr(0, 3), "   ");
  EXPECT_NE(name[at + versionEnd.size() + 3], ' ');
}

}  // namespace
}  // namespace rigloft
