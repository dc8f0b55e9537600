// The identification scheme is described in FbxFooterCode.h, beside the
// declarations of its check.
#include "stream/FbxFooterCode.h"

#include <cstdio>

namespace rigloft {

namespace {

// Changing this block, the key or the running start below makes the checks reject files already
// written with the old values.
constexpr FbxCode16 kStartBlock = {0x52, 0x69, 0x67, 0x6C, 0x6F, 0x66, 0x74, 0x20,
                                   0x46, 0x69, 0x65, 0x6C, 0x64, 0x49, 0x44, 0x31};
constexpr FbxCode16 kFooterKey = {0xA7, 0x3C, 0x19, 0xE4, 0x5B, 0x82, 0x0F, 0xD6,
                                  0x61, 0xB8, 0x2E, 0x93, 0x74, 0xCD, 0x08, 0x5F};
constexpr uint8_t kRunningStart = 0x40;

// A key over 16 bytes wraps round the block: with 17, step 16 changes byte 0 a second time, so the
// last key byte still counts. A shorter key repeats.
size_t Steps(size_t keySize) { return keySize > 16 ? keySize : 16; }

void Mix(FbxCode16& block, const uint8_t* key, size_t keySize) {
  if (keySize == 0) return;
  uint8_t running = kRunningStart;
  for (size_t n = 0; n < Steps(keySize); ++n) {
    uint8_t& byte = block[n % 16];
    // If the key starts with '3' (0x33), byte 0 of the start block becomes 0x52 ^ 0x40 ^ 0x33 =
    // 0x21, which then feeds byte 1.
    byte = static_cast<uint8_t>(byte ^ running ^ key[n % keySize]);
    running = byte;
  }
}

void Unmix(FbxCode16& block, const uint8_t* key, size_t keySize) {
  if (keySize == 0) return;
  for (size_t n = Steps(keySize); n-- > 0;) {
    // The byte before must still hold what Mix left there. Going backwards ensures this: step 16
    // reads byte 15 before step 15 restores it.
    const uint8_t running = n == 0 ? kRunningStart : block[(n - 1) % 16];
    uint8_t& byte = block[n % 16];
    byte = static_cast<uint8_t>(byte ^ running ^ key[n % keySize]);
  }
}

// The pointer is into the string itself, so callers keep the key in a local while mixing.
const uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const uint8_t*>(text.data()); }

}  // namespace

const FbxCode16 kFbxSectionSignature = {0xF8, 0x5A, 0x8C, 0x6A, 0xDE, 0xF5, 0xD9, 0x7E,
                                        0xEC, 0xE9, 0x0C, 0xE3, 0x75, 0x8F, 0x29, 0x0B};

std::string FbxFooterKeyText(const platform::LocalTime& t) {
  // Seven ints of at most 11 characters and the terminator need 78 bytes, so even out-of-range
  // fields fit.
  char text[96];
  std::snprintf(text, sizeof text, "%02d%02d%04d%02d%02d%02d%03d", t.second, t.month, t.year, t.minute, t.day, t.hour,
                t.millisecond);
  return text;
}

FbxCode16 FbxMakeFileId(const platform::LocalTime& time) {
  const std::string key = FbxFooterKeyText(time);
  FbxCode16 block = kStartBlock;
  Mix(block, Bytes(key), key.size());
  return block;
}

FbxCode16 FbxMakeFooterCode(const platform::LocalTime& time) {
  const std::string key = FbxFooterKeyText(time);
  FbxCode16 block = kStartBlock;
  Mix(block, Bytes(key), key.size());
  Mix(block, kFooterKey.data(), kFooterKey.size());
  Mix(block, Bytes(key), key.size());
  return block;
}

bool FbxCheckFileId(const FbxCode16& fileId, const platform::LocalTime& time) {
  const std::string key = FbxFooterKeyText(time);
  FbxCode16 block = fileId;
  Unmix(block, Bytes(key), key.size());
  return block == kStartBlock;
}

bool FbxCheckFooterCode(const FbxCode16& footerCode, const platform::LocalTime& time) {
  const std::string key = FbxFooterKeyText(time);
  FbxCode16 block = footerCode;
  // The outermost layer comes off first; what remains should be the file identifier, whose own
  // layer FbxCheckFileId removes.
  Unmix(block, Bytes(key), key.size());
  Unmix(block, kFooterKey.data(), kFooterKey.size());
  return FbxCheckFileId(block, time);
}

}  // namespace rigloft
