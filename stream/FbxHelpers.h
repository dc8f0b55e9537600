// FbxHelpers: how much of the machine the field stream's parallel work may
// take. Two kinds of work run on helper threads: spelling the numbers of
// long ASCII value lists, and deflating large 7.x arrays in blocks
// (FbxDeflateBlocks). Both hand their results to the stream in order, so the
// bytes never depend on how many threads did the work; only the time does.
//
// The plug-in runs inside the modeller's process, a 32-bit one with 2 GiB of
// address space that its own document shares, on machines with 2 to 32
// processors. So both the threads and what they hold are bounded whatever
// the machine:
// - at most kFbxMaxThreads threads (the calling one and the helpers);
// - at most kFbxHelperBytes of buffers for one batch of parallel work (the
//   texts of the pieces being spelt, or the blocks being deflated with their
//   output), whatever the thread count; the threads' own stacks come on top
//   (256 KiB reserved a helper on Windows).
#pragma once

#include <cstddef>

namespace rigloft {

constexpr unsigned kFbxMaxThreads = 4;
constexpr size_t kFbxHelperBytes = size_t{16} << 20;

// The helper threads parallel work may start besides the calling thread:
// min(platform::ProcessorCount(), kFbxMaxThreads) - 1. Read at each use, so
// that a processor count pinned for a test applies from the next array on.
unsigned FbxHelperThreads();

// How many units of work (pieces, blocks) one batch holds: enough for every
// thread to take perThread of them, but never more than fit in
// kFbxHelperBytes at unitBytes each, and at least one.
size_t FbxBatchUnits(unsigned helpers, size_t perThread, size_t unitBytes);

}  // namespace rigloft
