// Win32 backend of the platform layer: the real product's. Texts are UTF-8
// inside and become UTF-16 only at the Win32 calls.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <share.h>
#include <shellapi.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <wchar.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/Platform.h"
#include "platform/PlatformInternal.h"

#include <optional>
#include <vector>

namespace rigloft::platform {

namespace {

// UTF-8 -> UTF-16 for Win32 calls; invalid UTF-8 gives an empty text, which
// every caller turns into a failure of its own.
std::wstring Wide(const std::string& utf8) {
  std::u16string wide;
  if (!ToWide(kCodePageUtf8, utf8, wide)) return std::wstring();
  return std::wstring(wide.begin(), wide.end());
}

std::string Utf8(const wchar_t* wide, size_t length) {
  std::string out;
  FromWide(kCodePageUtf8, std::u16string(wide, wide + length), out);
  return out;
}

thread_local std::string g_lastModuleError;

// The system's text for a Win32 error code.
std::string SystemText(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = text ? Utf8(text, wcslen(text)) : "error " + std::to_string(error);
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out;
}

MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

std::optional<LocalTime>& Pinned() {
  static std::optional<LocalTime> pinned;
  return pinned;
}

}  // namespace

// ---------------------------------------------------------------------------
// Modules
// ---------------------------------------------------------------------------

ModuleHandle LoadModule(const std::string& utf8Path) {
  const std::wstring path = Wide(utf8Path);
  HMODULE module = path.empty() ? nullptr : LoadLibraryW(path.c_str());
  if (!module) {
    wchar_t* text = nullptr;
    const DWORD error = GetLastError();
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    g_lastModuleError = utf8Path + ": " + (text ? Utf8(text, wcslen(text)) : "error " + std::to_string(error));
    if (text) LocalFree(text);
  }
  return module;
}

void* FindSymbol(ModuleHandle module, const char* name) {
  if (!module || !name) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void ReleaseModule(ModuleHandle module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

std::string LastModuleError() { return g_lastModuleError; }

std::string ExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return Utf8(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> CommandLineArguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 0; i < count; ++i) args.push_back(Utf8(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return args;
}

// ---------------------------------------------------------------------------
// Windows and message boxes
// ---------------------------------------------------------------------------

WindowHandle ActiveWindow() { return GetActiveWindow(); }

int ShowMessageBox(WindowHandle owner, const char* text932, const char* caption932, unsigned flags) {
  if (Hook()) {
    // Automated runs observe the box instead of blocking on it.
    Hook()(text932 ? text932 : "", caption932 ? caption932 : "");
    return IDOK;
  }
  return MessageBoxA(static_cast<HWND>(owner), text932, caption932, flags);
}

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

// ---------------------------------------------------------------------------
// Code pages
// ---------------------------------------------------------------------------

// Conversions are strict on both backends: a byte sequence the code page
// cannot decode, or a character it cannot hold, fails instead of turning into
// a replacement character (which would silently name a different file).
namespace {
// The converter fault a test asked for, as the POSIX backend raises it.
void ThrowInjectedConverterFault(const char* to, const char* from) {
  switch (internal::InjectedConverterFault()) {
    case ConverterFault::kNone: return;
    case ConverterFault::kOutOfMemory: internal::ThrowConverterFailure(ENOMEM, to, from);
    case ConverterFault::kUnavailable: internal::ThrowConverterFailure(EINVAL, to, from);
  }
}
}  // namespace

int MultiByteToWide(unsigned codePage, unsigned flags, const char* src, int srcLen, char16_t* dst, int dstCapacity) {
  ThrowInjectedConverterFault("UTF-16LE", codePage == kCodePageUtf8 ? "UTF-8" : "CP932");
  if (!src) return 0;
  // UTF-8 accepts no composition flags.
  const DWORD winFlags = (codePage == kCodePageUtf8 ? 0 : (flags & MB_PRECOMPOSED)) | MB_ERR_INVALID_CHARS;
  return ::MultiByteToWideChar(codePage, winFlags, src, srcLen, reinterpret_cast<wchar_t*>(dst), dstCapacity);
}

int WideToMultiByte(unsigned codePage, const char16_t* src, int srcLen, char* dst, int dstCapacity) {
  ThrowInjectedConverterFault(codePage == kCodePageUtf8 ? "UTF-8" : "CP932", "UTF-16LE");
  if (!src) return 0;
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(src);
  if (codePage == kCodePageUtf8)
    return ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, srcLen, dst, dstCapacity, nullptr, nullptr);
  BOOL usedDefault = FALSE;
  const int n =
      ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide, srcLen, dst, dstCapacity, nullptr, &usedDefault);
  return usedDefault ? 0 : n;
}

// ---------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------

LocalTime Now() {
  if (Pinned()) return *Pinned();
  SYSTEMTIME st;
  GetLocalTime(&st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

void PinClock(const LocalTime* time) {
  if (time) Pinned() = *time;
  else Pinned().reset();
}

// ---------------------------------------------------------------------------
// Files and directories
// ---------------------------------------------------------------------------

std::string CurrentDirectory() {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return std::string();
  std::vector<wchar_t> buffer(n);
  const DWORD got = GetCurrentDirectoryW(n, buffer.data());
  std::string dir = Utf8(buffer.data(), got);
  if (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

bool ChangeDirectory(const std::string& utf8Path) {
  const std::wstring path = Wide(utf8Path);
  return !path.empty() && SetCurrentDirectoryW(path.c_str());
}

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
  const std::wstring path = Wide(utf8Path);
  const std::wstring wideMode = Wide(mode ? mode : "");
  return path.empty() || wideMode.empty() ? nullptr : _wfopen(path.c_str(), wideMode.c_str());
}

std::FILE* OpenSharedTextForWriting(const std::string& utf8Path) {
  const std::wstring path = Wide(utf8Path);
  return path.empty() ? nullptr : _wfsopen(path.c_str(), L"w", _SH_DENYNO);
}

bool RemoveFile(const std::string& utf8Path) {
  const std::wstring path = Wide(utf8Path);
  return !path.empty() && DeleteFileW(path.c_str());
}

bool PathExists(const std::string& utf8Path) {
  const std::wstring path = Wide(utf8Path);
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& utf8Path) {
  const std::wstring path = Wide(utf8Path);
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsRegularFile(const std::string& utf8Path) {
  const std::wstring path = Wide(utf8Path);
  if (path.empty()) return false;
  // Devices (NUL, CON, COM1) and pipes have no file attributes of a disk file.
  struct _stat64 info;
  return _wstat64(path.c_str(), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}

FileVersion VersionOf(const std::string& utf8Path) {
  FileVersion v;
  const std::wstring path = Wide(utf8Path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
    return v;
  v.exists = true;
  v.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // FILETIME counts 100 ns from 1601.
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                             data.ftLastWriteTime.dwLowDateTime);
  v.writeTimeNs = (ticks - 116444736000000000LL) * 100;
  return v;
}

// Links on Windows are rare in a modeller's export folder; MoveFileExW
// replaces the path given.
std::string ResolveLinks(const std::string& utf8Path) { return utf8Path; }

bool SameFile(const std::string& utf8A, const std::string& utf8B) {
  BY_HANDLE_FILE_INFORMATION info[2];
  const std::string* paths[2] = {&utf8A, &utf8B};
  for (int i = 0; i < 2; ++i) {
    const std::wstring path = Wide(*paths[i]);
    if (path.empty()) return false;
    // No access asked: enough to read the file's identity, also of a file
    // another program holds open.
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const BOOL got = GetFileInformationByHandle(h, &info[i]);
    CloseHandle(h);
    if (!got) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// ---------------------------------------------------------------------------
// Replacing files
// ---------------------------------------------------------------------------

namespace {
// What a replaced file keeps of its attributes (read-only files are refused
// before; the rest describe the file, not its content).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
}  // namespace

bool MayReplace(const std::string& utf8Target, std::string& reason) {
  const std::wstring path = Wide(utf8Target);
  const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;  // nothing there (or the creation will say why)
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    reason = "it is a directory";
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    reason = "the file is read-only";
    return false;
  }
  return true;
}

std::FILE* CreateTemporaryBeside(const std::string& utf8Target, bool text, std::string& utf8Temporary,
                                 std::string& reason) {
  const std::string folder = FolderOf(utf8Target);
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    // Named before the file exists: nothing after the creation allocates
    // but the clean-up's own copy, so no failure can leave a file its
    // caller does not know of.
    utf8Temporary = folder + internal::NextTemporaryName();
    const std::string& path = utf8Temporary;
    const std::wstring wide = Wide(path);
    if (wide.empty()) {
      utf8Temporary.clear();
      reason = "the path is not valid UTF-8";
      return nullptr;
    }
    // Shared for deletion: the clean-up on Ctrl+C may remove it while open.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      utf8Temporary.clear();
      reason = SystemText(error);
      errno = error == ERROR_ACCESS_DENIED ? EACCES : error == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
      return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | (text ? _O_TEXT : _O_BINARY));
    std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, text ? "w+t" : "w+b");
    if (!file) {
      const int error = errno;
      if (fd >= 0) _close(fd);
      else CloseHandle(h);
      DeleteFileW(wide.c_str());
      utf8Temporary.clear();
      reason = std::strerror(error);
      return nullptr;
    }
    internal::RegisterTemporary(utf8Temporary);
    return file;
  }
  utf8Temporary.clear();
  reason = "every temporary name tried (" + std::to_string(kTemporaryNameTries) + " of the form rigloft-*.tmp in " +
           (folder.empty() ? std::string("the current directory") : folder) + ") is taken";
  errno = EEXIST;
  return nullptr;
}

bool CommitTemporary(const std::string& utf8Temporary, const std::string& utf8Target, std::string& reason) {
  const std::wstring from = Wide(utf8Temporary);
  const std::wstring to = Wide(utf8Target);
  if (from.empty() || to.empty()) {
    reason = "the path is not valid UTF-8";
    return false;
  }
  const DWORD attributes = GetFileAttributesW(to.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      (attributes & kKeptAttributes & ~FILE_ATTRIBUTE_ARCHIVE))
    SetFileAttributesW(from.c_str(), (attributes & kKeptAttributes) | FILE_ATTRIBUTE_ARCHIVE);
  // Windows refuses to replace a file while any process holds it open, even
  // for a moment and sharing deletion: another export checking the same
  // target, a viewer reloading it, a virus scanner. Such a refusal passes,
  // so it is tried again for about two seconds before it counts.
  DWORD error = ERROR_SUCCESS;
  for (DWORD wait = 1;; wait *= 2) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      internal::UnregisterTemporary(utf8Temporary);
      return true;
    }
    error = GetLastError();
    const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    // A read-only file or a folder at the target refuses for good.
    const DWORD now = GetFileAttributesW(to.c_str());
    const bool lasting = now != INVALID_FILE_ATTRIBUTES && (now & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
    if (!held || lasting || wait > 1024) break;
    Sleep(wait);
  }
  reason = SystemText(error);
  errno = error == ERROR_ACCESS_DENIED ? EACCES : EIO;
  return false;
}

bool CommitNewFile(const std::string& utf8Temporary, const std::string& utf8Target, std::string& reason) {
  const std::wstring from = Wide(utf8Temporary);
  const std::wstring to = Wide(utf8Target);
  if (from.empty() || to.empty()) {
    reason = "the path is not valid UTF-8";
    return false;
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails on anything at the name.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    reason = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? std::string("it exists") : SystemText(error);
    return false;
  }
  internal::RegisterTemporary(utf8Target);
  internal::UnregisterTemporary(utf8Temporary);
  return true;
}

void DiscardTemporary(const std::string& utf8Temporary) {
  const std::wstring path = Wide(utf8Temporary);
  if (!path.empty()) DeleteFileW(path.c_str());
  internal::UnregisterTemporary(utf8Temporary);
}

namespace internal {

bool SyncToDevice(std::FILE* file) {
  const intptr_t handle = _get_osfhandle(_fileno(file));
  return handle != -1 && FlushFileBuffers(reinterpret_cast<HANDLE>(handle));
}

namespace {
void RemovePath(const char* utf8Path) {
  const std::wstring path = Wide(utf8Path);
  if (!path.empty()) DeleteFileW(path.c_str());
}

// Runs on a thread of its own while the process is being ended from its
// console; the default handler after it ends the process, which closes the
// files (open for shared deletion) and so removes them. Every event that
// ends a console process counts: Ctrl+C, Ctrl+Break, the console closed,
// the user logging off, the system shutting down.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
      event == CTRL_SHUTDOWN_EVENT)
    RemoveRegisteredTemporaries(&RemovePath);
  return FALSE;
}
}  // namespace

void InstallCleanupHandlers() { SetConsoleCtrlHandler(&OnConsoleControl, TRUE); }
void RemoveCleanupHandlers() { SetConsoleCtrlHandler(&OnConsoleControl, FALSE); }

namespace {

struct ThreadStart {
  void (*entry)(void*);
  void* argument;
  HANDLE thread;
};

DWORD WINAPI ThreadMain(LPVOID start) {
  auto* s = static_cast<ThreadStart*>(start);
  s->entry(s->argument);
  return 0;
}

}  // namespace

void* StartThread(void (*entry)(void*), void* argument) {
  // nothrow: a failure here is one thread fewer, never an exception (and the
  // tests' failing allocator reaches it).
  auto* start = new (std::nothrow) ThreadStart;
  if (!start) return nullptr;
  start->entry = entry;
  start->argument = argument;
  // The helpers' work (zlib, spelling numbers) needs a few KiB of stack; the
  // program's default reservation (1 MiB or more a thread) would come out of
  // the 2 GiB a 32-bit host shares with its document.
  constexpr SIZE_T kHelperStack = 256 * 1024;
  start->thread = CreateThread(nullptr, kHelperStack, &ThreadMain, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!start->thread) {
    delete start;
    return nullptr;
  }
  return start;
}

void JoinThread(void* thread) {
  auto* start = static_cast<ThreadStart*>(thread);
  WaitForSingleObject(start->thread, INFINITE);
  CloseHandle(start->thread);
  delete start;
}

}  // namespace internal

unsigned internal::SystemProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    for (; process; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1u;
}

std::string LastFileErrorText() { return errno ? std::string(strerror(errno)) : std::string(); }

// The Windows command line keeps the system's allocator: the product is the
// plug-in, and the speed figures are taken on Linux.
void UseBulkAllocationPolicy(char**) {}

// The heap already takes blocks of this size from VirtualAlloc; large pages
// would need a privilege users do not hold.
void* AllocateBulk(size_t bytes) { return std::malloc(bytes); }

void FreeBulk(void* block, size_t) { std::free(block); }

void ReleaseFreeHeapMemory() { _heapmin(); }

}  // namespace rigloft::platform
