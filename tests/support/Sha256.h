// SHA-256 of bytes, for tests that pin whole files by their hash.
#pragma once

#include <string>

namespace rigloft::test {

// The digest of bytes as 64 lower-case hexadecimal digits.
std::string Sha256Hex(const std::string& bytes);

}  // namespace rigloft::test
