/*
 * Reads a text FBX file in one forward pass, looking one character ahead, and reports records and
 * values to a visitor as they are met. ParseText looks at the start of each line and hands a
 * record to ParseRecord, which reads its name, its values and perhaps an opening brace. A record
 * with a block stays open on path_ until ParseText meets its '}'. EndRecord closes both kinds and
 * settles the line end rule after the first top-level record. Failures go through Fail, which
 * stores the message, and the false it returns is passed straight up.
 */
#include "reader/FbxAsciiParser.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "stream/FbxAsciiFormat.h"

namespace rigloft {

// Returns false so that a caller can end with return Fail(...). The error is placed at line_, so
// code that wants another line named sets line_ first, as DecideCrLf does.
bool FbxAsciiParser::Fail(const std::string& message) {
  reader_.SetError(line_, "line " + std::to_string(line_) + ": " + message);
  return false;
}

int FbxAsciiParser::Get() {
  uint8_t c = 0;
  if (!in_.ReadU8(c)) return -1;
  return c;
}

void FbxAsciiParser::SkipSpaces() {
  for (int c = in_.Peek(); c == ' ' || c == '\t'; c = in_.Peek()) Get();
}

bool FbxAsciiParser::AtLineEnd() {
  const int c = in_.Peek();
  return c == '\r' || c == '\n' || c == -1;
}

// Consumes one line end: CR LF, or LF alone unless CR LF is required. When
// it is required of our writer's files only, whose they are is known once
// the first top-level record (the header extension) has ended: until then
// the first LF line is only noted.
bool FbxAsciiParser::LineEnd() {
  const int c = Get();
  if (c == '\r') {
    if (Get() != '\n') return Fail("carriage return without line feed");
  } else if (c == '\n') {
    if (crLf_ == CrLf::kRequired) {
      reader_.ownRule_ = true;
      return Fail("line ends in LF, not CR LF");
    }
    if (crLf_ == CrLf::kUndecided && firstLfLine_ == 0) firstLfLine_ = line_;
  } else if (c == -1) {
    return Fail("file ends without a line end");
  } else {
    return Fail(std::string("unexpected character '") + static_cast<char>(c) + "'");
  }
  ++line_;
  return true;
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

// "; FBX 6.1.0 project file" is 6100; 0 for any other line.
uint32_t FbxAsciiParser::HeaderVersion(const std::string& line) {
  const std::string prefix = "; FBX ";
  if (line.compare(0, prefix.size(), prefix) != 0) return 0;
  const char* at = line.data() + prefix.size();
  const char* end = line.data() + line.size();
  int parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    const auto read = std::from_chars(at, end, parts[i]);
    // from_chars accepts a minus sign, hence the test below 0. The middle part may not exceed 9
    // because it is weighted by 100: 7.5.0 gives 7 * 1000 + 5 * 100 + 0 = 7500, while 7.10.0 would
    // spill into the thousands and gives 0.
    if (read.ec != std::errc() || read.ptr == at || parts[i] < 0 || parts[i] > (i == 1 ? 9 : 99)) return 0;
    at = read.ptr;
    if (at == end || *at != (i < 2 ? '.' : ' ')) return 0;
    ++at;
  }
  const std::string word = "project";
  if (static_cast<size_t>(end - at) < word.size() || std::string(at, at + word.size()) != word ||
      (at + word.size() != end && at[word.size()] != ' '))
    return 0;
  return static_cast<uint32_t>(parts[0] * 1000 + parts[1] * 100 + parts[2]);
}

bool FbxAsciiParser::Parse() {
  try {
    return ParseText();
  } catch (const std::bad_alloc&) {
    // Whatever did not fit (a visitor's own memory too): named by where the
    // reading was.
    return Fail((path_.empty() ? std::string("the file") : RecordPath()) + ": out of memory");
  }
}

// path_ is popped first: if it is empty afterwards, a top-level record has just ended, which is
// the moment to decide the line end rule.
bool FbxAsciiParser::EndRecord() {
  path_.pop_back();
  visitor_.EndRecord();
  return !path_.empty() || DecideCrLf();
}

// Decides once; later calls return at the first line. The Creator has been noted by now if the
// header extension held one, so OtherWriter can answer. If LF turns out to be forbidden, line_
// goes back to the first LF line, so that the message names that line and not the current one.
bool FbxAsciiParser::DecideCrLf() {
  if (crLf_ != CrLf::kUndecided) return true;
  crLf_ = reader_.OtherWriter() ? CrLf::kAccepted : CrLf::kRequired;
  if (crLf_ == CrLf::kAccepted || firstLfLine_ == 0) return true;
  reader_.ownRule_ = true;
  line_ = firstLfLine_;
  return Fail("line ends in LF, not CR LF");
}

std::string FbxAsciiParser::RecordPath() const {
  std::string path;
  for (const std::string& name : path_) path += (path.empty() ? "" : "/") + name;
  return path;
}

// A text array is parsed whole (its memory grows with its text); a visitor
// that takes pieces gets it in pieces all the same.
void FbxAsciiParser::HandArray(FbxValue& value) {
  if (!visitor_.TakesArrayPieces()) {
    visitor_.Value(value);
    return;
  }
  const size_t elementSize = FbxValue::ArrayElementSize(value.type);
  const size_t count = value.bytes.size() / elementSize;
  const size_t step = FbxVisitor::kArrayPieceBytes / elementSize;
  std::string all;
  all.swap(value.bytes);
  size_t first = 0;
  // Runs at least once, so an empty array still reaches the visitor, as one piece with a count of
  // 0.
  do {
    const size_t elements = std::min(step, count - first);
    value.bytes.assign(all, first * elementSize, elements * elementSize);
    visitor_.ArrayPiece(value, first, count);
    first += elements;
  } while (first < count);
}

bool FbxAsciiParser::ParseText() {
  crLf_ = !options_.requireCrLf              ? CrLf::kAccepted
          : options_.ownRulesForOwnFilesOnly ? CrLf::kUndecided
                                             : CrLf::kRequired;
  // At the top of this loop depth equals the size of path_: both count the records whose block is
  // open.
  int depth = 0;
  while (true) {
    SkipSpaces();
    const int c = in_.Peek();
    if (c == -1) {
      if (depth > 0) return Fail("file ends inside " + std::to_string(depth) + " open block(s)");
      return DecideCrLf();
    }
    if (c == '\r' || c == '\n') {
      if (!LineEnd()) return false;
    } else if (c == ';') {
      const bool firstLine = line_ == 1;
      std::string comment;
      while (!AtLineEnd()) {
        const int next = Get();
        if (firstLine && comment.size() < 80) comment += static_cast<char>(next);
      }
      if (firstLine) reader_.headerVersion_ = HeaderVersion(comment);
      if (!LineEnd()) return false;
    } else if (c == '}') {
      if (depth == 0) return Fail("'}' without an open block");
      Get();
      --depth;
      // The record ends before the line end after its '}' is read, so for the first top-level
      // record that line end already falls under the decided rule.
      if (!EndRecord()) return false;
      SkipSpaces();
      if (!LineEnd()) return false;
    } else if (!ParseRecord(depth)) {
      return false;
    }
  }
}

bool FbxAsciiParser::ParseName(std::string& name) {
  // A quoted name may hold colons and blanks. A bare name stops at the colon, and a blank, comma
  // or brace before it is an error, so "Model :" is refused. Both forms consume the colon.
  name.clear();
  if (in_.Peek() == '"') {
    Get();
    for (int c = Get(); c != '"'; c = Get()) {
      if (c == -1 || c == '\r' || c == '\n') return Fail("quoted record name is not closed");
      name += static_cast<char>(c);
    }
  } else {
    for (int c = in_.Peek(); c != ':'; c = in_.Peek()) {
      if (c == -1 || c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == ',' || c == '{') {
        return Fail("record name \"" + name + "\" is not followed by ':'");
      }
      name += static_cast<char>(Get());
    }
  }
  if (Get() != ':') return Fail("record name \"" + name + "\" is not followed by ':'");
  return true;
}

// Reads one record up to the end of its value list. Without a block the record is begun and ended
// here; with one the method returns while the record is still on path_, and the matching '}' ends
// it in ParseText. first stays true until a value has been handed on and decides where '*' and a
// leading comma are accepted.
bool FbxAsciiParser::ParseRecord(int& depth) {
  const uint64_t line = line_;
  std::string name;
  if (!ParseName(name)) return false;
  visitor_.BeginRecord(name, line);
  path_.push_back(name);
  FbxValue value;
  bool first = true;
  while (true) {
    SkipSpaces();
    int c = in_.Peek();
    if (c == '{') {
      Get();
      SkipSpaces();
      if (!LineEnd()) return false;
      if (depth + 1 >= FbxReader::kMaxDepth) return Fail("blocks nested too deeply");
      ++depth;
      visitor_.EndValues(true);
      return true;
    }
    if (c == '\r' || c == '\n' || c == -1) {
      if (!LineEnd()) return false;
      // A long list continues on the next line with its separator, or the
      // record's block opens there; anything else starts a new line.
      SkipSpaces();
      // The line end and blanks are already passed, which does no harm if the record is over. If
      // it is not, "A: 1,2" followed by a line ",3" gives one record with three values.
      c = in_.Peek();
      if ((c == ',' && !first) || c == '{') continue;
      visitor_.EndValues(false);
      return EndRecord();
    }
    if (c == '*' && first) {
      // A 7.x array is the record's only value and closes it.
      if (!ParseArray(value)) return false;
      HandArray(value);
      SkipSpaces();
      if (!LineEnd()) return false;
      visitor_.EndValues(false);
      return EndRecord();
    }
    // A list may also start with ',': the writer counts a raw value, which
    // text cannot hold, without writing it.
    if (!first || c == ',') {
      if (c != ',') return Fail(std::string("expected ',' between values, found '") + static_cast<char>(c) + "'");
      Get();
      SkipSpaces();
    }
    if (!ParseValue(value)) return false;
    // Has to be noted while the header extension is still open, since DecideCrLf asks OtherWriter
    // as soon as that record ends.
    if (first && value.type == 'S' && path_.size() == 2 && path_[0] == "FBXHeaderExtension" && path_[1] == "Creator")
      reader_.NoteCreator(value.bytes);
    visitor_.Value(value);
    first = false;
  }
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

bool FbxAsciiParser::ParseValue(FbxValue& value) {
  value.bytes.clear();
  value.integer = 0;
  value.number = 0;
  value.arrayEncoding = 0;
  value.storedBytes = 0;
  if (in_.Peek() == '"') {
    Get();
    std::string text;
    for (int c = Get(); c != '"'; c = Get()) {
      if (c == -1 || c == '\r' || c == '\n') return Fail("text value is not closed");
      text += static_cast<char>(c);
    }
    value.type = 'S';
    value.bytes = FbxUnescapeText(text);
    return true;
  }
  std::string token;
  for (int c = in_.Peek(); c != -1 && c != ',' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '{';
       c = in_.Peek()) {
    token += static_cast<char>(Get());
  }
  if (token.empty()) return Fail("value expected");
  const char* begin = token.data();
  const char* end = begin + token.size();
  int64_t integer = 0;
  // An integer must use up the whole token: in "1.5" from_chars stops at the '.', so the token
  // goes on to the double test. 7 becomes 'I', while 3000000000 is above INT32_MAX (2147483647)
  // and becomes 'L'.
  auto asInt = std::from_chars(begin, end, integer);
  // "-0" is the text of a negative zero, which only a double keeps.
  if (asInt.ec == std::errc() && asInt.ptr == end && !(integer == 0 && token[0] == '-')) {
    value.type = integer >= INT32_MIN && integer <= INT32_MAX ? 'I' : 'L';
    value.integer = integer;
    return true;
  }
  // Tested before the double, which would accept 99999999999999999999 and silently lose digits.
  if (asInt.ec == std::errc::result_out_of_range) return Fail("integer value " + token + " is out of range");
  double number = 0;
  auto asDouble = std::from_chars(begin, end, number);
  if (asDouble.ec == std::errc() && asDouble.ptr == end) {
    value.type = 'D';
    value.number = number;
    return true;
  }
  // Comes last, so a lone digit has already been taken as an integer: "7" is 'I' with 7, but "Y"
  // is 'C' with 89.
  if (token.size() == 1) {
    value.type = 'C';
    value.integer = static_cast<unsigned char>(token[0]);
    return true;
  }
  return Fail("unrecognised value \"" + token + "\"");
}

// ---------------------------------------------------------------------------
// 7.x arrays
// ---------------------------------------------------------------------------

namespace {

// Writes the low size bytes, lowest first, whatever the host's byte order. A negative number that
// fits survives the cut to 4 bytes: -2 becomes FE FF FF FF.
void AppendLittleEndian(std::string& bytes, uint64_t bits, size_t size) {
  for (size_t b = 0; b < size; ++b) bytes += static_cast<char>(bits >> (8 * b));
}

}  // namespace

// "*count {", a line "a: v,v,..." (a line may end after a comma and the
// list go on on the next), and "}". The elements are parsed as they come:
// their memory grows with the text, never with the count it declares, and
// one element more than declared is already an error.
bool FbxAsciiParser::ParseArray(FbxValue& value) {
  // The array's braces are consumed here and do not count in depth or path_. The line end after
  // '}' is left to the caller.
  value = FbxValue{};
  Get();  // '*'
  std::string digits;
  for (int c = in_.Peek(); c >= '0' && c <= '9'; c = in_.Peek()) {
    digits += static_cast<char>(Get());
    // UINT32_MAX has 10 digits, and a number that long cannot overflow the 64-bit declared. The
    // comparison below then catches values such as 4294967296.
    if (digits.size() > 10) return Fail("array count " + digits + "... is out of range");
  }
  uint64_t declared = 0;
  if (digits.empty()) return Fail("array count expected after '*'");
  std::from_chars(digits.data(), digits.data() + digits.size(), declared);
  if (declared > UINT32_MAX) return Fail("array count " + digits + " is out of range");
  SkipSpaces();
  if (Get() != '{') return Fail("array count is not followed by '{'");
  SkipSpaces();
  if (!LineEnd()) return false;
  SkipSpaces();
  std::string name;
  // Even an array of 0 elements needs its "a:" line, though nothing has to follow the colon.
  if (in_.Peek() == '}' || AtLineEnd()) return Fail("array of " + digits + " elements has no \"a:\" line");
  if (!ParseName(name)) return false;
  if (name != "a") return Fail("array of " + digits + " elements has \"" + name + ":\" where \"a:\" belongs");

  std::vector<int64_t> integers;
  std::vector<double> numbers;
  // Elements are kept as integers until one is not. "1,2,2.5" first fills integers with 1 and 2,
  // then moves them to numbers, which ends as 1.0, 2.0, 2.5: type 'd', 24 bytes.
  bool integral = true;
  bool fitsInt32 = true;
  uint64_t found = 0;
  std::string token;
  SkipSpaces();
  if (!AtLineEnd()) {
    while (true) {
      token.clear();
      for (int c = in_.Peek(); c != -1 && c != ',' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '}';
           c = in_.Peek()) {
        token += static_cast<char>(Get());
      }
      if (token.empty()) return Fail("array element expected");
      if (++found > declared) return Fail("array declares " + digits + " elements but holds more");
      const char* begin = token.data();
      const char* end = begin + token.size();
      int64_t integer = 0;
      const auto asInt = std::from_chars(begin, end, integer);
      // Once integral is false, whole numbers take the other branch too, so the elements stay in
      // order in one list.
      if (asInt.ec == std::errc() && asInt.ptr == end && integral && !(integer == 0 && token[0] == '-')) {
        integers.push_back(integer);
        if (integer < INT32_MIN || integer > INT32_MAX) fitsInt32 = false;
      } else {
        if (asInt.ec == std::errc::result_out_of_range) return Fail("array element " + token + " is out of range");
        double number = 0;
        const auto asDouble = std::from_chars(begin, end, number);
        if (asDouble.ec != std::errc() || asDouble.ptr != end) {
          return Fail("unrecognised array element \"" + token + "\"");
        }
        if (integral) {
          // The first element that is not an integer makes every one a double.
          numbers.assign(integers.begin(), integers.end());
          integers = std::vector<int64_t>();
          integral = false;
        }
        numbers.push_back(number);
      }
      SkipSpaces();
      if (in_.Peek() != ',') break;
      Get();
      SkipSpaces();
      // A wrapped list goes on after a line end that follows a comma.
      while (AtLineEnd()) {
        if (in_.Peek() == -1) return Fail("file ends inside an array");
        if (!LineEnd()) return false;
        SkipSpaces();
      }
    }
  }
  if (found != declared) {
    return Fail("array declares " + digits + " elements but holds " + std::to_string(found));
  }
  if (!LineEnd()) return false;
  SkipSpaces();
  if (Get() != '}') return Fail("array of " + digits + " elements is not closed by '}'");

  // The text does not say how wide its elements are, so the type follows from the values: 'i' if
  // all fit in 32 bits, 'l' if one does not, 'd' once one is not an integer. "1,3000000000" gives
  // 'l' and 16 bytes.
  value.type = !integral ? 'd' : fitsInt32 ? 'i' : 'l';
  const size_t size = FbxValue::ArrayElementSize(value.type);
  value.bytes.reserve(static_cast<size_t>(found) * size);
  if (integral) {
    for (int64_t v : integers) AppendLittleEndian(value.bytes, static_cast<uint64_t>(v), size);
  } else {
    for (double v : numbers) {
      uint64_t bits;
      std::memcpy(&bits, &v, 8);
      AppendLittleEndian(value.bytes, bits, 8);
    }
  }
  return true;
}

}  // namespace rigloft
