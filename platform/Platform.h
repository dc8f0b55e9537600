// Platform layer: everything Rigloft needs from the operating system, behind
// one header that includes no OS header.
//
// Backends: platform/posix/ (Linux, used by the tests and the command line) and
// platform/win32/ (the real product). Both implement exactly these functions.
// The shape follows Win32 (module handles, code page identifiers, message box
// flags) because the product is a Windows plug-in; the POSIX backend emulates
// that shape rather than the other way round.
//
// Texts: UTF-8 everywhere inside, except where a function says otherwise
// (message boxes take the host's code page 932 bytes, as the plug-in keeps its
// user-visible texts in that code page). UTF-16 appears only in the code page
// conversion functions, which mirror MultiByteToWideChar/WideCharToMultiByte.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace rigloft::platform {

// ---------------------------------------------------------------------------
// Modules
// ---------------------------------------------------------------------------

// Opaque handle of a loaded module (HMODULE on Win32, a dlopen handle on POSIX).
using ModuleHandle = void*;

// Loads the module at a UTF-8 path; null on failure (see LastModuleError).
// POSIX: the path of the running executable answers the main program's handle,
// because glibc cannot dlopen a position-independent executable; the symbols
// are then looked up in the executable's dynamic symbol table for real.
ModuleHandle LoadModule(const std::string& utf8Path);
// Address of an exported symbol, null when the module does not export it.
void* FindSymbol(ModuleHandle module, const char* name);
// Releases a handle obtained from LoadModule (null is ignored).
void ReleaseModule(ModuleHandle module);
// Text describing the last LoadModule failure of this thread.
std::string LastModuleError();
// UTF-8 path of the running executable.
std::string ExecutablePath();

// The program's arguments as UTF-8 texts (argv[0] included). POSIX passes
// argv through; Win32 reads the UTF-16 command line, since argv there is in
// the ANSI code page and loses every character it cannot hold.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// ---------------------------------------------------------------------------
// Windows and message boxes
// ---------------------------------------------------------------------------

// Opaque window handle (HWND on Win32). POSIX has no windows: always null.
using WindowHandle = void*;

// The window that is active for the calling thread, null when none.
WindowHandle ActiveWindow();

constexpr unsigned kMessageBoxOk = 0x0;  // MB_OK: a single OK button

// Shows a modal message box. text and caption are zero-terminated code page
// 932 bytes. Returns the id of the button pressed (1 for OK).
// POSIX: writes "caption: text" (converted to UTF-8) to standard error and
// passes both texts, unconverted, to the hook below.
int ShowMessageBox(WindowHandle owner, const char* text932, const char* caption932, unsigned flags);

// Observer of every message box (text and caption as the code page 932 bytes
// given). Tests install one to read what the user would have seen; the Win32
// backend, when a hook is set, calls it instead of showing the box, so that
// automated runs never block. Pass an empty function to remove it.
using MessageBoxHook = std::function<void(const std::string& text932, const std::string& caption932)>;
void SetMessageBoxHook(MessageBoxHook hook);

// ---------------------------------------------------------------------------
// Code pages
// ---------------------------------------------------------------------------

constexpr unsigned kCodePageOem = 1;      // CP_OEMCP: the system's OEM code page
constexpr unsigned kCodePage932 = 932;    // Japanese (Shift_JIS, Windows variant)
constexpr unsigned kCodePageUtf8 = 65001;  // CP_UTF8
constexpr unsigned kPrecomposed = 0x1;    // MB_PRECOMPOSED

// MultiByteToWideChar: converts srcLen bytes (-1: up to and including the
// terminator) of src in the given code page to UTF-16. With dstCapacity 0 it
// only measures. Returns the number of UTF-16 units written (or needed), 0 on
// failure: an unknown code page, input that is not valid in the code page, or
// a destination that is too small. Code page 1 is 932 on the POSIX backend,
// the code page of the host's texts.
int MultiByteToWide(unsigned codePage, unsigned flags, const char* src, int srcLen, char16_t* dst,
                    int dstCapacity);
// WideCharToMultiByte: the reverse, with the same length rules. Unpaired
// surrogates and characters the code page cannot hold are failures (0).
int WideToMultiByte(unsigned codePage, const char16_t* src, int srcLen, char* dst, int dstCapacity);

// Whole-string conveniences over the two functions above. They return false
// (and leave out untouched) when the text cannot be converted.
bool ToWide(unsigned codePage, const std::string& in, std::u16string& out);
bool FromWide(unsigned codePage, const std::u16string& in, std::string& out);
// code page -> UTF-8 and UTF-8 -> code page, through UTF-16.
bool CodePageToUtf8(unsigned codePage, const std::string& in, std::string& out);
bool Utf8ToCodePage(unsigned codePage, const std::string& in, std::string& out);

// ---------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The local wall clock, or the pinned time when one is set.
LocalTime Now();
// Pins the clock for deterministic output (tests, golden files); null unpins.
void PinClock(const LocalTime* time);

// ---------------------------------------------------------------------------
// Files and directories
// ---------------------------------------------------------------------------

// The process's current directory, UTF-8, without a trailing separator.
std::string CurrentDirectory();
// Changes the current directory; false on failure.
bool ChangeDirectory(const std::string& utf8Path);

// Opens a file by UTF-8 path with an fopen mode ("wb", "w+b", "rb", "w"...).
// Win32 converts the path to UTF-16 and uses _wfopen; a 't' in the mode means
// text mode there and is ignored on POSIX. Null on failure.
std::FILE* OpenFile(const std::string& utf8Path, const char* mode);
// Opens a file for writing (truncating) in the platform's text mode, shared for
// reading and writing by other processes. Null on failure.
std::FILE* OpenSharedTextForWriting(const std::string& utf8Path);
// Deletes a file; false when it did not exist or could not be deleted.
bool RemoveFile(const std::string& utf8Path);
// Whether something (file, directory, link) stands at the path.
bool PathExists(const std::string& utf8Path);
// Whether the path names a directory (through links).
bool IsDirectory(const std::string& utf8Path);
// The file a write to this path should replace: a symbolic link is followed
// to its final target (which need not exist yet), so that replacing the file
// keeps the link; any other path is returned unchanged.
std::string ResolveLinks(const std::string& utf8Path);
// Moves a finished file over the target in one step (rename on POSIX,
// MoveFileExW with replace-existing on Windows): a reader sees either the old
// file or the new one, never a part. False, with the target untouched, when
// the move fails.
bool RenameOver(const std::string& utf8From, const std::string& utf8To);
// Writing, flushing and closing a stream opened above. Every file the
// product writes goes through these three, so that a test can make any one
// call fail (ArmFileFault) the way a full device or a lost network share
// would. FileWrite answers the number of bytes written (short = failure);
// FileClose always releases the stream and answers false when the final
// flush or the close failed.
size_t FileWrite(std::FILE* file, const void* data, size_t size);
bool FileFlush(std::FILE* file);
bool FileClose(std::FILE* file);

// Test seam, process-wide. ArmFileFault(call, n, fault) restarts the counts
// and makes the n-th call (from 0) of that kind fail once: a write writes
// nothing, a flush reports failure, a close releases the stream and reports
// failure; the failure reads as a full disk (ENOSPC, "No space left on
// device") or as a device error (EIO). A negative n only restarts the counts.
// FileCallCount tells how many calls of a kind were made since, so that a
// first run can size a sweep over every call.
enum class FileCall { kWrite = 0, kFlush = 1, kClose = 2 };
enum class FileFault { kDiskFull, kDeviceError };
void ArmFileFault(FileCall call, int64_t n, FileFault fault = FileFault::kDiskFull);
int64_t FileCallCount(FileCall call);

// The system's text for the last failed file operation of this thread
// (errno), e.g. "No such file or directory"; empty when none is known.
std::string LastFileErrorText();
// Whether the last failed file operation of this thread failed for want of
// space (a full disk or an exhausted quota).
bool LastFileErrorIsDiskFull();

}  // namespace rigloft::platform
