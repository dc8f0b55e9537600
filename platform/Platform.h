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
#include <stdexcept>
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

constexpr unsigned kCodePageOem = 1;       // CP_OEMCP: the system's OEM code page
constexpr unsigned kCodePage932 = 932;     // Japanese (Shift_JIS, Windows variant)
constexpr unsigned kCodePageUtf8 = 65001;  // CP_UTF8
constexpr unsigned kPrecomposed = 0x1;     // MB_PRECOMPOSED

// A failure of the system rather than of a text: no converter between the
// code pages can be had at all (the POSIX backend's iconv lacks it, or may
// open no more). Answering "cannot be converted" instead would blame every
// text, and the names and paths the user gave with them.
class ConverterUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// MultiByteToWideChar: converts srcLen bytes (-1: up to and including the
// terminator) of src in the given code page to UTF-16. With dstCapacity 0 it
// only measures. Returns the number of UTF-16 units written (or needed), 0 on
// failure: an unknown code page, input that is not valid in the code page, or
// a destination that is too small. Code page 1 is 932 on the POSIX backend,
// the code page of the host's texts. Memory the conversion needs (the POSIX
// backend's converter too) that cannot be had throws std::bad_alloc, as any
// allocation does; a converter the system cannot give throws
// ConverterUnavailable. Neither is ever answered as a text that fails.
int MultiByteToWide(unsigned codePage, unsigned flags, const char* src, int srcLen, char16_t* dst, int dstCapacity);
// WideCharToMultiByte: the reverse, with the same length rules. Unpaired
// surrogates and characters the code page cannot hold are failures (0).
int WideToMultiByte(unsigned codePage, const char16_t* src, int srcLen, char* dst, int dstCapacity);

// Whole-string conveniences over the two functions above. They return false
// (and leave out untouched) when the text cannot be converted, and throw as
// the two functions do.
bool ToWide(unsigned codePage, const std::string& in, std::u16string& out);
bool FromWide(unsigned codePage, const std::u16string& in, std::string& out);
// code page -> UTF-8 and UTF-8 -> code page, through UTF-16.
bool CodePageToUtf8(unsigned codePage, const std::string& in, std::string& out);
bool Utf8ToCodePage(unsigned codePage, const std::string& in, std::string& out);

// Test seam, process-wide: from now on every conversion above fails as the
// system's converter does when it cannot be opened, for want of memory
// (kOutOfMemory: std::bad_alloc) or for lack of the converter (kUnavailable:
// ConverterUnavailable), converters opened before included; kNone ends it.
enum class ConverterFault { kNone, kOutOfMemory, kUnavailable };
void FailConvertersForTesting(ConverterFault fault);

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
// Reads "YYYY-MM-DD HH:MM:SS.mmm" (exactly these digits) naming a real time:
// a day the month has (29 February in leap years only), hours 0 to 23,
// minutes and seconds 0 to 59. False, time untouched, for anything else.
bool ParseLocalTime(const std::string& text, LocalTime& time);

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
// Whether the path names a regular file (through links): not a directory,
// pipe, device or socket. Readers ask before opening, since opening a named
// pipe waits for a writer.
bool IsRegularFile(const std::string& utf8Path);
// The file a write to this path should replace: a symbolic link is followed
// to its final target (which need not exist yet), so that replacing the file
// keeps the link; any other path is returned unchanged.
std::string ResolveLinks(const std::string& utf8Path);
// Whether two paths name the same existing file (the same file on the same
// device, whatever the names, links and letter case); false when either is
// missing.
bool SameFile(const std::string& utf8A, const std::string& utf8B);

// One version of a file, to tell whether something wrote it between two
// looks: its size and last write time at the file system's own resolution
// (nanoseconds since 1970; Windows: 100 ns), and on POSIX its device and
// inode, which change on every replacement by rename even within one tick
// of a coarse clock. The C runtime's stat on Windows keeps whole seconds
// only, too coarse for two exports of one second. exists is false for a
// missing path and for anything that is not a regular file.
struct FileVersion {
  bool exists = false;
  uint64_t size = 0;
  int64_t writeTimeNs = 0;
  uint64_t device = 0, file = 0;
  bool operator==(const FileVersion& o) const {
    return exists == o.exists && size == o.size && writeTimeNs == o.writeTimeNs && device == o.device && file == o.file;
  }
  bool operator!=(const FileVersion& o) const { return !(*this == o); }
};
// Reads the version without opening the file: on Windows an open handle,
// however shared, makes another process's replacement of the file fail.
FileVersion VersionOf(const std::string& utf8Path);

// ---------------------------------------------------------------------------
// Replacing files
// ---------------------------------------------------------------------------
//
// Every file the product writes over a path goes first to a new temporary
// file in the same folder, and is moved there in one step once complete:
//   MayReplace -> CreateTemporaryBeside -> writes -> FileSync -> FileClose ->
//   CommitTemporary (or CommitNewFile); DiscardTemporary on any failure.
// A reader of the path sees the previous file or the complete new one, a
// failed write leaves the previous file as it was, and after FileSync a
// power loss cannot leave an empty file where the previous one stood.
//
// Temporary names are short ("rigloft-" 8 letters or digits ".tmp", 20
// bytes) whatever the target's name, so that a target with the longest legal
// name still gets one. They are chosen at random and created exclusively
// (O_EXCL / CREATE_NEW): two writers never share one, a name that is taken is
// never opened, and another is tried (up to kTemporaryNameTries). While a
// temporary file exists, ending the process with SIGINT (Ctrl+C), SIGTERM,
// SIGHUP (its terminal closed) or SIGQUIT (Ctrl+\) (Windows: Ctrl+C,
// Ctrl+Break, closing the console, logging off, shutting down) removes it
// first; handlers the process had are called after (an ignored signal stays
// ignored, as SIGHUP under nohup), and the previous handling is back once no
// temporary file is left.

constexpr int kTemporaryNameTries = 100;

// Whether the user may replace what stands at target (a path with links
// already followed): true when nothing is there or it is a file the user may
// write; false with reason otherwise: a directory, a file without any write
// permission (POSIX: no write bit, whoever asks, root included; Windows: the
// read-only attribute), or one this user may not write. The replacement
// itself would often succeed anyway (it needs only the folder), which is
// exactly why a file its user made read-only is refused here.
bool MayReplace(const std::string& utf8Target, std::string& reason);

// Creates a new, empty temporary file in target's folder, open for reading
// and writing (binary, or the platform's text mode when text is set), and
// returns it with its path. Null with reason when no file could be created:
// the system's reason, or that every name tried was taken.
std::FILE* CreateTemporaryBeside(const std::string& utf8Target, bool text, std::string& utf8Temporary,
                                 std::string& reason);

// Moves a closed temporary file over target in one step (rename; Windows
// MoveFileExW with replace-existing and write-through). The new file keeps
// the permission bits (Windows: the hidden, system and archive attributes) of
// the file it replaces. False with reason, target untouched and the
// temporary file still there, when the move fails.
bool CommitTemporary(const std::string& utf8Temporary, const std::string& utf8Target, std::string& reason);

// Moves a closed temporary file to target only if nothing stands there, in
// one step; never replaces anything. False with reason, the temporary file
// still there, when target exists ("it exists") or the move fails. The new
// file is one its run may still take back (images written before the export
// that names them): until ForgetOnInterrupt it is removed like a temporary
// file when the process is interrupted.
bool CommitNewFile(const std::string& utf8Temporary, const std::string& utf8Target, std::string& reason);
void ForgetOnInterrupt(const std::string& utf8Path);

// Removes a temporary file that will not be committed.
void DiscardTemporary(const std::string& utf8Temporary);

// Test seam: temporary names are taken in a fixed order ("rigloft-00000000.tmp",
// "rigloft-00000001.tmp", ...) instead of at random, so that a test can take
// them beforehand. Process-wide.
void UseOrderedTemporaryNamesForTesting(bool ordered);

// Writing, flushing, syncing and closing a stream opened above. Every file
// the product writes goes through these, so that a test can make any one
// call fail (ArmFileFault) the way a full device or a lost network share
// would. FileWrite answers the number of bytes written (short = failure);
// FileSync flushes the stream and then the system's buffers to the device
// (fsync; Windows FlushFileBuffers); FileClose always releases the stream and
// answers false when the final flush or the close failed.
size_t FileWrite(std::FILE* file, const void* data, size_t size);
bool FileFlush(std::FILE* file);
bool FileSync(std::FILE* file);
bool FileClose(std::FILE* file);

// Test seam, process-wide. ArmFileFault(call, n, fault) restarts the counts
// and makes the n-th call (from 0) of that kind fail once: a write writes
// nothing, a flush reports failure, a close releases the stream and reports
// failure, a sync reports failure; the failure reads as a full disk (ENOSPC,
// "No space left on device") or as a device error (EIO). A negative n only
// restarts the counts. FileCallCount tells how many calls of a kind were made
// since, so that a first run can size a sweep over every call.
enum class FileCall { kWrite = 0, kFlush = 1, kClose = 2, kSync = 3 };
constexpr int kFileCallKinds = 4;
enum class FileFault { kDiskFull, kDeviceError };
void ArmFileFault(FileCall call, int64_t n, FileFault fault = FileFault::kDiskFull);
int64_t FileCallCount(FileCall call);

// Test seam, process-wide: FileSync flushes the stream but stops short of
// the device (it is still counted and can still be made to fail). For tests
// that write thousands of files, where waiting for a disk would take
// minutes and prove nothing about the files.
void SkipDeviceSyncForTesting(bool skip);

// The system's text for the last failed file operation of this thread
// (errno), e.g. "No such file or directory"; empty when none is known.
std::string LastFileErrorText();
// Whether the last failed file operation of this thread failed for want of
// space (a full disk or an exhausted quota).
bool LastFileErrorIsDiskFull();

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

// The processors this process may run on (its affinity where the system
// tells it), at least 1; the pinned count instead while one is pinned.
unsigned ProcessorCount();
// Makes ProcessorCount answer count (0: the system's again), so that a test
// on a machine with two processors can run what a machine with many runs:
// the helper threads of the field stream are sized from it. Process-wide;
// not to be changed while an export runs.
void PinProcessorCount(unsigned count);

// Runs task(i) once for every i in [0, count), on the calling thread and on
// up to `helpers` threads more, and returns when every started task has
// ended. Which thread runs which task is left open: tasks must not depend on
// it. A thread that cannot be started leaves its share to the others, so the
// work is done all the same. When a task throws, no further task starts and
// the first exception is rethrown here once every thread has ended.
void RunTasks(size_t count, unsigned helpers, const std::function<void(size_t)>& task);
// Makes every helper thread RunTasks would start fail to start (tests of
// that path; false restores).
void FailThreadStartsForTesting(bool fail);

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

// Blocks for arrays that grow with the scene (a mesh's corners, its control
// points, a curve's keys, a cluster's weights): kBulkBytes and more, which
// BulkAllocator sends here. First-touch page faults on fresh memory cost more
// than anything else an export does with such arrays; memory in 2 MiB pages
// takes 512 times fewer of them. The request is made for these blocks alone,
// so the plug-in may use them inside the modeller's process.
//
// AllocateBulk answers null when the memory cannot be had (or bytes is 0).
// FreeBulk takes the block and the byte count it was allocated with; any
// thread may allocate and free, but a block goes back through the module
// (program or plug-in) that allocated it, as with the C heap on Windows.
// POSIX: blocks below 1 MiB are cut from shared 2 MiB slabs advised for
// transparent huge pages (a slab is unmapped when its last block is freed,
// except the one blocks are being cut from, which is kept for the next);
// larger blocks are mappings of their own, aligned to 2 MiB, their whole
// 2 MiB stretches advised likewise (a block under 2 MiB takes one whole huge
// page). Win32: the C heap.
constexpr size_t kBulkBytes = size_t{16} << 10;
void* AllocateBulk(size_t bytes);
void FreeBulk(void* block, size_t bytes);

// Allocator policy for a short process that builds and frees arrays of
// hundreds of megabytes (the command line): large blocks from the heap
// rather than fresh mappings, freed memory kept for the next array, and the
// heap backed by transparent huge pages. First-touch page faults on freshly
// mapped memory were the largest single cost of an export; with 2 MiB pages
// there are 512 times fewer of them. Only a program's own main may call this:
// the plug-in runs inside the modeller's process, whose settings are not its
// to change.
//
// POSIX (glibc): the settings are glibc tunables, which glibc reads only when
// a process starts, so the call puts them into GLIBC_TUNABLES and executes
// the program again (/proc/self/exe, the same argv). It returns, leaving the
// process as it is, when the tunables are already in effect, when the user
// set malloc tunables of their own (theirs are kept; set
// GLIBC_TUNABLES=glibc.malloc.hugetlb=0 to run with glibc's defaults), or when
// the program cannot be executed again. Win32: returns at once.
void UseBulkAllocationPolicy(char** argv);

// Gives the memory the C heap holds unused back to the system. For a
// program's own use between steps (the command line after reading its
// input): what the input's parser freed would otherwise stay resident
// through the export, which takes its arrays from bulk memory, not from
// there. POSIX (glibc): malloc_trim. Win32: _heapmin.
void ReleaseFreeHeapMemory();

// The GLIBC_TUNABLES value UseBulkAllocationPolicy executes with, given the
// current value (null when unset): ours appended to the user's other
// tunables. Empty when the current value already names a malloc tunable, in
// which case nothing is changed.
std::string BulkAllocationTunables(const char* current);

}  // namespace rigloft::platform
