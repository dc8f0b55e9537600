// The first 23 bytes of every binary FBX file: the format's fixed 20-byte
// magic (printable, ending in two spaces, no terminator) followed by 0x00,
// 0x1A, 0x00. The 32-bit header version follows at offset 23.
#pragma once

#include <cstddef>

namespace rigloft {

constexpr size_t kFbxBinaryMagicSize = 23;
constexpr unsigned char kFbxBinaryMagic[kFbxBinaryMagicSize] = {
    0x4B, 0x61, 0x79, 0x64, 0x61, 0x72, 0x61, 0x20, 0x46, 0x42, 0x58, 0x20,
    0x42, 0x69, 0x6E, 0x61, 0x72, 0x79, 0x20, 0x20, 0x00, 0x1A, 0x00,
};
// How many leading bytes identify a binary file when the rest is damaged.
constexpr size_t kFbxBinaryMagicPrefix = 18;

}  // namespace rigloft
