// The plug-in's user-visible texts, as zero-terminated code page 932 bytes.
//
// The host and the log expect the Japanese code page, and these arrays are
// handed out as pointers that must stay valid for the life of the library,
// so they are spelled as bytes rather than converted at run time. Each line
// carries the text it encodes; tests/plugin checks every one against a
// conversion of that UTF-8 text.
#pragma once

namespace rigloft::texts {

// "Rigloft(ボーンプラグイン対応版) 1.1.4", three blanks, then our notice.
inline constexpr char kDisplayName[] = "Rigloft(\x83{\x81[\x83\x93\x83v\x83\x89\x83O\x83" "C\x83\x93\x91\xce\x89\x9e\x94\xc5) 1.1.4   Copyright (C) Rigloft developers";
// "FBX(ボーンプラグイン対応版)(*.fbx)"
inline constexpr char kFileTypeText[] = "FBX(\x83{\x81[\x83\x93\x83v\x83\x89\x83O\x83" "C\x83\x93\x91\xce\x89\x9e\x94\xc5)(*.fbx)";
// "fbx"
inline constexpr char kFileExtension[] = "fbx";
// "XSDocumentを取得できませんでした"
inline constexpr char kNoDocument[] = "XSDocument\x82\xf0\x8e\xe6\x93\xbe\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd";
// "エラー"
inline constexpr char kErrorCaption[] = "\x83G\x83\x89\x81[";
// "未対応のバージョンです"
inline constexpr char kUnsupportedVersion[] = "\x96\xa2\x91\xce\x89\x9e\x82\xcc\x83o\x81[\x83W\x83\x87\x83\x93\x82\xc5\x82\xb7";
// "Error"
inline constexpr char kErrorCaptionLatin[] = "Error";
// "FBX初期化"
inline constexpr char kStepInit[] = "FBX\x8f\x89\x8a\xfa\x89\xbb";
// "FBXマネージャー作成失敗"
inline constexpr char kManagerFailed[] = "FBX\x83}\x83l\x81[\x83W\x83\x83\x81[\x8d\xec\x90\xac\x8e\xb8\x94s";
// Failures that end a run before the exporter could report: plain ASCII,
// which code page 932 spells the same.
inline constexpr char kOutOfMemory[] = "Out of memory during the export";
inline constexpr char kUnexpectedError[] = "Unexpected error during the export";
inline constexpr char kBadFileName[] = "The file name is not a valid name in the host's code page";
// "エクスポート失敗"
inline constexpr char kExportFailed[] = "\x83G\x83N\x83X\x83|\x81[\x83g\x8e\xb8\x94s";
// "メッシュ作成失敗: " (followed by the skin's name)
inline constexpr char kMeshFailed[] = "\x83\x81\x83\x62\x83\x56\x83\x85\x8d\xec\x90\xac\x8e\xb8\x94\x73: ";
// "不正なウェイトを無視しました(スキン " (followed by the skin's name, kBadSkinVertex,
// the vertex index and ")")
inline constexpr char kBadSkinData[] = "\x95\x73\x90\xb3\x82\xc8\x83\x45\x83\x46\x83\x43\x83\x67\x82\xf0\x96\xb3\x8e\x8b\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x28\x83\x58\x83\x4c\x83\x93\x20";
// ", 頂点 "
inline constexpr char kBadSkinVertex[] = "\x2c\x20\x92\xb8\x93\x5f\x20";

}  // namespace rigloft::texts
