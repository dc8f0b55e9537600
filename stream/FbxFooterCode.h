// FbxFooterCode: the identification values that tie a binary file to its
// creation time, and their check.
//
// The scheme (ours; the only place it is defined):
//
//   key text T  = the creation time printed as "%02d%02d%04d%02d%02d%02d%03d"
//                 with second, month, year, minute, day, hour, millisecond
//                 (17 characters for every valid time).
//   start block = kStartBlock (16 fixed bytes below).
//   Mix(B, K)   : c = kRunningStart; for n in 0 .. max(16, |K|) - 1:
//                   i = n mod 16; B[i] = B[i] xor c xor K[n mod |K|]; c = B[i]
//                 (a chained exclusive-or: each output byte feeds the next).
//   FileId      = Mix(start block, T)
//   FooterCode  = Mix(Mix(Mix(start block, T), kFooterKey), T)
//
// Mix is undone from the last step backwards, because the running value of
// step n is the byte step n-1 left behind. So a reader holding the creation
// time checks Unmix(FileId, T) == start block and
// Unmix(Unmix(FooterCode, T), kFooterKey) == FileId: the file's identifier,
// every section's FooterCode and the creation time then agree. Both values
// are the same in every section of a file.
//
// kSectionSignature: the fixed 16 bytes that end every binary section.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace rigloft {

using FbxCode16 = std::array<uint8_t, 16>;

// Every file our writer makes names it as its Creator with a text that
// begins so (KFbx adds its build), in the header extension and in each
// section's identification records. The scheme above is ours: only a file
// that names our writer is held to it.
constexpr char kFbxWriterName[] = "Rigloft FBX Writer";

extern const FbxCode16 kFbxSectionSignature;

std::string FbxFooterKeyText(const platform::LocalTime& time);
FbxCode16 FbxMakeFileId(const platform::LocalTime& time);
FbxCode16 FbxMakeFooterCode(const platform::LocalTime& time);

// The check above: each undoes its value and compares with what it must
// have been made from.
bool FbxCheckFileId(const FbxCode16& fileId, const platform::LocalTime& time);
bool FbxCheckFooterCode(const FbxCode16& footerCode, const platform::LocalTime& time);

}  // namespace rigloft
