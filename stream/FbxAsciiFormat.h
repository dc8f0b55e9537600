// FbxAsciiFormat: how values and names are spelled in ASCII FBX files.
//
// Numbers give exactly the characters of the C formatted-output conversions
// the format is defined by ("%d", "%lld", "%.15g", and "%f" with trailing
// zeros and point removed) but are produced with std::to_chars where that is
// character-identical, which is several times faster. Buffers passed in must
// hold kNumberBufferSize bytes; the functions return the length written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rigloft {

constexpr size_t kFbxNumberBufferSize = 64;

size_t FbxFormatInt(int64_t value, char* buffer);
size_t FbxFormatDouble(double value, char* buffer);  // "%.15g"
size_t FbxFormatFloat(float value, char* buffer);    // "%f", then trailing '0's, then a trailing '.'

// 7.x text: the shortest text that reads back to the same double (or, for a
// float, to the same float), fixed or with an exponent, whichever is
// shorter ("0.1", "100", "1e-07", "1.5e+300"), and always with an exponent
// from 1e15 on ("1.2345678901234568e+17"), so that no number reads as an
// integer beyond 64 bits; "inf", "-inf", "nan" or "-nan" for values that
// are not finite.
size_t FbxFormatDoubleShortest(double value, char* buffer);
size_t FbxFormatFloatShortest(float value, char* buffer);

// The longest texts the value lists' numbers take, so that buffers for many
// of them need not be kFbxNumberBufferSize a number: FbxFormatInt of an
// int32 ("-2147483648"), and FbxFormatDouble or FbxFormatDoubleShortest of
// any double ("-2.2250738585072014e-308").
constexpr size_t kFbxInt32TextMax = 11;
constexpr size_t kFbxDoubleTextMax = 24;

// Record names: an empty name stays empty; a name with a quote at one end
// only gets the other; a name holding any of @ : ; , space tab LF CR is put
// between quotes; anything else is unchanged.
std::string FbxQuoteRecordName(const std::string& name);

// Text values: a double quote becomes &quot;, LF &lf;, CR &cr;. Everything
// else (including '&') stays byte for byte. The decoder turns exactly these
// three entities back.
std::string FbxEscapeText(const char* text, size_t size);
std::string FbxUnescapeText(const std::string& text);
// Number of bytes FbxEscapeText would produce.
size_t FbxEscapedSize(const char* text, size_t size);

}  // namespace rigloft
