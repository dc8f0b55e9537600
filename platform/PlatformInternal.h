// What the backends share inside the platform layer; not part of its
// interface (nothing outside platform/ includes this).
#pragma once

#include <cstdio>
#include <string>

#include "platform/Platform.h"

namespace rigloft::platform::internal {

// The next temporary file name to try, "rigloft-XXXXXXXX.tmp": random, or in
// order when UseOrderedTemporaryNamesForTesting is on.
std::string NextTemporaryName();

// The temporary files that exist now, for the clean-up when the process is
// ended by a signal (SIGHUP, SIGINT, SIGQUIT, SIGTERM; Windows: the console's
// control events). The first registration installs the backend's handlers
// (InstallCleanupHandlers), the last removal takes them away again
// (RemoveCleanupHandlers). A path that finds no free slot (more than
// kCleanupSlots at once) is simply not cleaned up.
constexpr int kCleanupSlots = 64;
void RegisterTemporary(const std::string& utf8Path);
void UnregisterTemporary(const std::string& utf8Path);
// Calls remove on every registered path. Safe in a signal handler as long
// as remove is: it takes no lock and allocates nothing.
void RemoveRegisteredTemporaries(void (*remove)(const char* utf8Path));

// The converter fault a test asked for (FailConvertersForTesting).
ConverterFault InjectedConverterFault();
// Throws what a converter from one text encoding to another that cannot be
// opened (error: the system's errno value) means: std::bad_alloc for ENOMEM,
// ConverterUnavailable naming both encodings and the reason otherwise.
[[noreturn]] void ThrowConverterFailure(int error, const char* to, const char* from);

// Implemented by each backend.
void InstallCleanupHandlers();
void RemoveCleanupHandlers();
// Moves the file's written data to the device (after the stream's flush).
bool SyncToDevice(std::FILE* file);
// Starts a thread running entry(argument); null when it cannot be started.
// JoinThread waits for it and releases what StartThread took.
void* StartThread(void (*entry)(void*), void* argument);
void JoinThread(void* thread);
// The system's answer behind ProcessorCount, at least 1.
unsigned SystemProcessorCount();

}  // namespace rigloft::platform::internal
