// The bytes of an input file (a scene file, a glTF asset), read once.
//
// - A regular file is mapped where the system can map it (POSIX), else read
//   whole. A mapped file that another program cuts short while it is parsed
//   would end the process on the first byte past its new end (SIGBUS): while
//   an InputFile holds a mapping, such a fault is caught, the rest of the
//   mapping reads as zeros, and Changed() answers true, so that the caller
//   refuses what it parsed instead of dying.
// - A pipe (`cat scene.json | rigloft export /dev/stdin ...`) is read once to
//   its end when the caller allows pipes, into memory.
// - Folders, devices (/dev/zero) and sockets are refused before a byte is
//   read: their content has no end, or is no file.
//
// Errors are one line starting with the path as given, e.g.
//   /dev/zero: not a regular file (a device, pipe or socket)
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace rigloft::input {

// Why an input could not be read: kBadInput, something in it (or in a file
// it names) is wrong, which the user can put right there; kSystem, the
// system could not give what reading it takes (memory, a text converter),
// which says nothing about the input. The command line tells them apart by
// its exit status.
enum class InputFailure { kBadInput, kSystem };

class InputFile {
 public:
  // A pipe's content is read into memory up to this many bytes; larger is
  // refused (it could not be a scene this program can convert either).
  static constexpr size_t kMaxPipeBytes = sizeof(void*) >= 8 ? (size_t{4} << 30) : (size_t{1} << 30);

  InputFile();
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens and reads (or maps) the file at a UTF-8 path. allowPipe lets a
  // pipe through (the command line's main input); other readers refuse it.
  // False with error on failure, and its kind in failure when given (out of
  // memory is kSystem).
  bool Open(const std::string& utf8Path, bool allowPipe, std::string& error, InputFailure* failure = nullptr);

  // The content; valid while this object lives.
  std::string_view Bytes() const;

  // Whether the file was cut short while it was mapped: bytes past the new
  // end read as zeros. Ask after the last read of Bytes().
  bool Changed() const;

  // Opens the file at a UTF-8 path (pipes allowed) and hands its bytes to
  // parse(bytes, problem), which answers false with its problem. A file cut
  // short meanwhile fails whatever parse said: what it read means nothing.
  // failure, when given, tells why the file itself could not be read (parse
  // tells its own).
  template <class Parse>
  static bool ParseWhole(const std::string& utf8Path, std::string& error, Parse&& parse,
                         InputFailure* failure = nullptr) {
    InputFile file;
    if (!file.Open(utf8Path, true, error, failure)) return false;
    std::string problem;
    const bool ok = parse(file.Bytes(), problem);
    if (file.Changed()) {
      error = utf8Path + ": changed while it was being read; nothing was converted";
      return false;
    }
    if (!ok) error = problem;
    return ok;
  }

 private:
  bool OpenFile(const std::string& utf8Path, bool allowPipe, std::string& error);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace rigloft::input
