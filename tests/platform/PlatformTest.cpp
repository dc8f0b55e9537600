#include "platform/BulkAllocator.h"
#include "platform/Platform.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace rigloft::platform {
namespace {

// "日本語" in code page 932 and in UTF-8.
const std::string kNihongo932 = "\x93\xfa\x96\x7b\x8c\xea";
const std::string kNihongoUtf8 = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";

TEST(CodePage, RoundTripsJapaneseThrough932AndUtf8) {
  std::string utf8, back;
  ASSERT_TRUE(CodePageToUtf8(kCodePage932, kNihongo932, utf8));
  EXPECT_EQ(utf8, kNihongoUtf8);
  ASSERT_TRUE(Utf8ToCodePage(kCodePage932, utf8, back));
  EXPECT_EQ(back, kNihongo932);
  // The OEM code page is the host's code page.
  ASSERT_TRUE(CodePageToUtf8(kCodePageOem, kNihongo932, utf8));
  EXPECT_EQ(utf8, kNihongoUtf8);
}

TEST(CodePage, MeasuresWithTerminatorThenConverts) {
  const char* text = "ab\x93\xfa";  // "ab日"
  const int units = MultiByteToWide(kCodePageOem, kPrecomposed, text, -1, nullptr, 0);
  ASSERT_EQ(units, 4);  // a, b, 日, terminator
  char16_t wide[4];
  ASSERT_EQ(MultiByteToWide(kCodePageOem, kPrecomposed, text, -1, wide, units), 4);
  EXPECT_EQ(wide[2], u'\u65e5');
  EXPECT_EQ(wide[3], u'\0');
  const int bytes = WideToMultiByte(kCodePageUtf8, wide, -1, nullptr, 0);
  ASSERT_EQ(bytes, 6);  // a, b, three bytes of 日, terminator
  char narrow[6];
  ASSERT_EQ(WideToMultiByte(kCodePageUtf8, wide, -1, narrow, bytes), 6);
  EXPECT_STREQ(narrow, "ab\xe6\x97\xa5");
}

TEST(CodePage, RefusesWhatCannotBeConverted) {
  std::string out = "unchanged";
  EXPECT_FALSE(CodePageToUtf8(kCodePage932, "\x81", out));              // lone lead byte
  EXPECT_FALSE(Utf8ToCodePage(kCodePage932, "\xf0\x9f\x98\x80", out));  // emoji: not in 932
  EXPECT_FALSE(CodePageToUtf8(kCodePageUtf8, "\xc3\x28", out));         // malformed UTF-8
  EXPECT_EQ(out, "unchanged");
  const char16_t lone[] = {0xD800, 0};
  EXPECT_EQ(WideToMultiByte(kCodePageUtf8, lone, -1, nullptr, 0), 0);
  EXPECT_EQ(MultiByteToWide(437, 0, "a", -1, nullptr, 0), 0);  // unknown code page
  char16_t small[1];
  EXPECT_EQ(MultiByteToWide(kCodePageUtf8, 0, "ab", -1, small, 1), 0);  // destination too small
}

// Converters are kept between calls: a conversion that stops in the middle of
// a sequence must leave nothing behind for the next text, in either direction.
TEST(CodePage, AFailedConversionDoesNotSpillIntoTheNext) {
  std::string out;
  for (int round = 0; round < 3; ++round) {
    EXPECT_FALSE(CodePageToUtf8(kCodePage932, "ab\x82", out));  // cut after a lead byte
    ASSERT_TRUE(CodePageToUtf8(kCodePage932, "xy", out));
    EXPECT_EQ(out, "xy");
    EXPECT_FALSE(Utf8ToCodePage(kCodePage932, "a\xe6\x97", out));    // cut UTF-8
    ASSERT_TRUE(Utf8ToCodePage(kCodePage932, "\xe6\x97\xa5", out));  // 日
    EXPECT_EQ(out, "\x93\xfa");
    ASSERT_TRUE(CodePageToUtf8(kCodePage932, "\x93\xfa", out));
    EXPECT_EQ(out, "\xe6\x97\xa5");
  }
}

// A converter the system cannot give is no text that fails: every kind of
// conversion throws (out of memory as any allocation does), converters
// opened before are no way round it, and once the system gives them again
// the same texts convert. A message box is shown all the same.
TEST(CodePage, AConverterThatCannotBeOpenedIsNoTextThatFails) {
  const char16_t wide[] = u"a\u65e5";
  const struct {
    const char* what;
    std::function<bool()> convert;  // true: converted as it should
  } conversions[] = {
      {"UTF-8 to 932",
       [] {
         std::string out;
         return Utf8ToCodePage(kCodePage932, "ab", out) && out == "ab";
       }},
      {"932 to UTF-8",
       [] {
         std::string out;
         return CodePageToUtf8(kCodePage932, kNihongo932, out) && out == kNihongoUtf8;
       }},
      {"OEM to UTF-16", [] { return MultiByteToWide(kCodePageOem, kPrecomposed, "ab", -1, nullptr, 0) == 3; }},
      {"UTF-16 to UTF-8", [&] { return WideToMultiByte(kCodePageUtf8, wide, -1, nullptr, 0) == 5; }},
      {"UTF-16 to 932",
       [&] {
         std::string out;
         return FromWide(kCodePage932, wide, out) && out == "a\x93\xfa";
       }},
  };
  for (const auto& c : conversions) ASSERT_TRUE(c.convert()) << c.what;  // the converters are open now
  for (const ConverterFault fault : {ConverterFault::kOutOfMemory, ConverterFault::kUnavailable}) {
    for (const auto& c : conversions) {
      SCOPED_TRACE(c.what);
      FailConvertersForTesting(fault);
      if (fault == ConverterFault::kOutOfMemory) {
        EXPECT_THROW(c.convert(), std::bad_alloc);
      } else {
        try {
          c.convert();
          ADD_FAILURE() << "converted without a converter";
        } catch (const ConverterUnavailable& e) {
          EXPECT_NE(std::string(e.what()).find("cannot convert text from "), std::string::npos) << e.what();
        }
      }
      std::string seen;
      SetMessageBoxHook([&](const std::string& text, const std::string&) { seen = text; });
      EXPECT_EQ(ShowMessageBox(nullptr, kNihongo932.c_str(), "Error", kMessageBoxOk), 1);
      SetMessageBoxHook(nullptr);
      EXPECT_EQ(seen, kNihongo932);
      FailConvertersForTesting(ConverterFault::kNone);
      EXPECT_TRUE(c.convert());
    }
  }
}

TEST(Clock, PinnedClockIsReturnedUntilUnpinned) {
  const LocalTime pinned{2026, 12, 13, 8, 9, 10, 11};
  PinClock(&pinned);
  const LocalTime now = Now();
  EXPECT_EQ(now.year, 2026);
  EXPECT_EQ(now.millisecond, 11);
  PinClock(nullptr);
  EXPECT_GE(Now().year, 2020);
}

TEST(MessageBox, HookSeesTheCodePageBytes) {
  std::string seenText, seenCaption;
  SetMessageBoxHook([&](const std::string& text, const std::string& caption) {
    seenText = text;
    seenCaption = caption;
  });
  EXPECT_EQ(ShowMessageBox(ActiveWindow(), kNihongo932.c_str(), "Error", kMessageBoxOk), 1);
  SetMessageBoxHook(nullptr);
  EXPECT_EQ(seenText, kNihongo932);
  EXPECT_EQ(seenCaption, "Error");
}

TEST(Module, LoadsItsOwnExecutableAndMissesUnknownSymbols) {
  ModuleHandle self = LoadModule(ExecutablePath());
  ASSERT_NE(self, nullptr) << LastModuleError();
  EXPECT_EQ(FindSymbol(self, "rigloft_no_such_symbol"), nullptr);
  ReleaseModule(self);
  EXPECT_EQ(LoadModule("/nonexistent/module.so"), nullptr);
  EXPECT_NE(LastModuleError().find("/nonexistent/module.so"), std::string::npos);
}

TEST(Files, OpensByUtf8PathAndRemoves) {
  const std::string path = test::TestDir() + kNihongoUtf8 + ".txt";
  std::FILE* f = OpenFile(path, "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  std::fclose(f);
  EXPECT_TRUE(RemoveFile(path));
  EXPECT_FALSE(RemoveFile(path));
  EXPECT_FALSE(CurrentDirectory().empty());
}

TEST(PlatformThreads, EveryTaskRunsOnceAndAThrownErrorComesBack) {
  EXPECT_GE(ProcessorCount(), 1u);
  for (unsigned helpers : {0u, 1u, 3u, 100u}) {
    // Helpers that cannot start leave the work to the calling thread.
    for (bool startsFail : {false, true}) {
      FailThreadStartsForTesting(startsFail);
      for (size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{1000}}) {
        std::vector<std::atomic<int>> runs(count);
        RunTasks(count, helpers, [&](size_t i) { runs[i].fetch_add(1); });
        for (size_t i = 0; i < count; ++i)
          EXPECT_EQ(runs[i].load(), 1) << helpers << " helpers, task " << i << (startsFail ? ", no start" : "");
      }
      FailThreadStartsForTesting(false);
    }
    std::atomic<int> started{0};
    EXPECT_THROW(RunTasks(1000, helpers,
                          [&](size_t i) {
                            started.fetch_add(1);
                            if (i == 3) throw std::runtime_error("task 3");
                          }),
                 std::runtime_error);
    // Alone, the calling thread starts nothing after the failure; helpers
    // may have run any of the rest while the exception was on its way.
    if (helpers == 0) {
      EXPECT_EQ(started.load(), 4);
    }
  }
}

TEST(PlatformThreads, APinnedProcessorCountStandsUntilUnpinned) {
  const unsigned system = ProcessorCount();
  for (unsigned pinned : {1u, 2u, 15u, 64u}) {
    PinProcessorCount(pinned);
    EXPECT_EQ(ProcessorCount(), pinned);
  }
  PinProcessorCount(0);
  EXPECT_EQ(ProcessorCount(), system);
}

TEST(PlatformMemory, BulkBlocksAreWholeAndAligned) {
  for (const size_t bytes : {size_t{1}, kBulkBytes, (size_t{1} << 20) - 1, size_t{1} << 20, (size_t{2} << 20) - 1,
                             size_t{2} << 20, (size_t{5} << 20) + 123}) {
    auto* block = static_cast<unsigned char*>(AllocateBulk(bytes));
    ASSERT_NE(block, nullptr) << bytes;
#ifndef _WIN32
    // Huge pages back only aligned 2 MiB stretches; blocks cut from a slab
    // start on a unit of their own.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (bytes >= (size_t{1} << 20) ? size_t{2} << 20 : 4096), 0u) << bytes;
#endif
    block[bytes - 1] = 2;  // the last byte asked for is there
    block[0] = 1;
    EXPECT_EQ(block[bytes - 1], bytes == 1 ? 1 : 2);
    FreeBulk(block, bytes);
  }
  FreeBulk(nullptr, 0);
  EXPECT_EQ(AllocateBulk(0), nullptr);
  EXPECT_EQ(AllocateBulk(std::numeric_limits<size_t>::max()), nullptr);
}

// Small blocks share slabs: many at once, of several sizes, freed in an order
// that empties slabs while others live, must never overlap, and the memory
// must serve again afterwards.
TEST(PlatformMemory, BulkBlocksNeverOverlapWhileSlabsComeAndGo) {
  struct Block {
    unsigned char* data;
    size_t bytes;
  };
  for (int round = 0; round < 2; ++round) {
    std::vector<Block> blocks;
    for (size_t i = 0; i < 400; ++i) {  // about 12 MiB, several slabs
      const size_t bytes = kBulkBytes + (i % 7) * 10000;
      auto* data = static_cast<unsigned char*>(AllocateBulk(bytes));
      ASSERT_NE(data, nullptr);
      for (size_t b = 0; b < bytes; b += 1000) data[b] = static_cast<unsigned char>(i);
      data[bytes - 1] = static_cast<unsigned char>(i);
      blocks.push_back({data, bytes});
    }
    const auto intact = [&](size_t i) {
      const Block& block = blocks[i];
      for (size_t b = 0; b < block.bytes; b += 1000)
        if (block.data[b] != static_cast<unsigned char>(i)) return false;
      return block.data[block.bytes - 1] == static_cast<unsigned char>(i);
    };
    // Every other block first, then the rest from the end.
    for (size_t i = 0; i < blocks.size(); i += 2) {
      ASSERT_TRUE(intact(i)) << i;
      FreeBulk(blocks[i].data, blocks[i].bytes);
    }
    for (size_t i = blocks.size() - 1; i < blocks.size(); i -= 2) {
      ASSERT_TRUE(intact(i)) << i;
      FreeBulk(blocks[i].data, blocks[i].bytes);
    }
  }
}

// Storage moves between small blocks and bulk ones as a vector grows and
// shrinks past kBulkBytes; the values must not notice.
TEST(PlatformMemory, BulkVectorsKeepTheirValuesAcrossEveryKindOfBlock) {
  constexpr int kCount = 3 << 20;  // 12 MiB of ints
  BulkVector<int> grown;
  for (int i = 0; i < kCount; ++i) grown.push_back(i * 7);
  const auto holds = [](const BulkVector<int>& v, int count) {
    if (v.size() != static_cast<size_t>(count)) return false;
    for (int i = 0; i < count; ++i)
      if (v[static_cast<size_t>(i)] != i * 7) return false;
    return true;
  };
  EXPECT_TRUE(holds(grown, kCount));

  BulkVector<int> copy = grown;
  BulkVector<int> small(10);
  for (int i = 0; i < 10; ++i) small[static_cast<size_t>(i)] = i * 7;
  copy.swap(small);
  EXPECT_TRUE(holds(copy, 10));
  EXPECT_TRUE(holds(small, kCount));

  BulkVector<int> moved = std::move(grown);
  EXPECT_TRUE(holds(moved, kCount));
  moved.resize(1000);
  moved.shrink_to_fit();  // back to a small block
  EXPECT_TRUE(holds(moved, 1000));

  BulkAllocator<double> allocator;
  EXPECT_THROW(allocator.allocate(std::numeric_limits<size_t>::max() / 4), std::bad_array_new_length);
#ifndef RIGLOFT_BULK_THROUGH_NEW  // the sanitizer ends the process on such a request instead
  EXPECT_THROW(allocator.allocate(std::numeric_limits<size_t>::max() / sizeof(double) - 1), std::bad_alloc);
#endif
}

TEST(PlatformMemory, BulkAllocationTunablesKeepTheUsersOwn) {
  const std::string ours = BulkAllocationTunables(nullptr);
  EXPECT_NE(ours.find("glibc.malloc.hugetlb=1"), std::string::npos);
  struct Case {
    const char* current;
    std::string expected;
  } cases[] = {
      {nullptr, ours},
      {"", ours},
      {"glibc.rtld.nns=8", "glibc.rtld.nns=8:" + ours},
      // Any malloc tunable of the user's, or ours from the first run, stops a
      // second execution: nothing is changed.
      {"glibc.malloc.hugetlb=0", ""},
      {"glibc.rtld.nns=8:glibc.malloc.arena_max=2", ""},
      {ours.c_str(), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BulkAllocationTunables(c.current), c.expected) << (c.current ? c.current : "(unset)");
}

}  // namespace
}  // namespace rigloft::platform
