// The entry points as the host sees them: through the built plug-in library.
#include "hostapi/HostFunctions.h"
#include "hostapi/MQInterface.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace rigloft {
namespace {

// Each test loads the built plug-in library afresh, finds an entry point by its exported name and
// calls it through a cast pointer, so a fault in exporting shows as well as a wrong answer. SetUp
// opens the module and TearDown releases it, so no address taken from it may outlive the test. The
// two HostFunctions tests at the end use no library: they call the resolver directly, and because
// its function pointers are shared by the whole process they reset them before and after use.
class PluginLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // When this load fails, the fatal assertion below makes GoogleTest skip the test body, so no
    // lookup runs on a null module.
    module_ = platform::LoadModule(RIGLOFT_PLUGIN_PATH);
    ASSERT_NE(module_, nullptr) << platform::LastModuleError();
  }
  void TearDown() override { platform::ReleaseModule(module_); }

  // F must repeat the exported signature exactly, since nothing checks the cast. A missing name is
  // noted with EXPECT because ASSERT cannot be used in a function that returns a value.
  template <typename F>
  F Entry(const char* name) {
    void* address = platform::FindSymbol(module_, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<F>(address);
  }

  platform::ModuleHandle module_ = nullptr;
};

TEST_F(PluginLibrary, ExportsEveryEntryPoint) {
  for (const char* name : {"MQCheckVersion", "MQInit", "MQGetPlugInID", "MQGetPlugInName", "MQGetPlugInType",
                           "MQEnumString", "MQEnumFileType", "MQEnumFileExt", "MQExportFile", "MQImportFile",
                           "MQCreate", "MQModifyObject", "MQModifySelect", "MQOnEvent"})
    EXPECT_NE(platform::FindSymbol(module_, name), nullptr) << name;
  // Internals stay hidden, so a host exporting the same names cannot interpose.
  EXPECT_EQ(platform::FindSymbol(module_, "_ZN7rigloft4host14MQ_SendMessageE"), nullptr);
}

TEST_F(PluginLibrary, CheckVersionAcceptsHostsFrom0x2410) {
  auto check = Entry<uint32_t (*)(uint32_t)>("MQCheckVersion");
  // 0x240F lies one below the oldest accepted host and gets 0. Accepted hosts get 0x241 whatever
  // their own version: 0x2410 and 0x3000 give the same answer.
  EXPECT_EQ(check(0x240F), 0u);
  EXPECT_EQ(check(0x2410), 0x241u);
  EXPECT_EQ(check(0x3000), 0x241u);
}

TEST_F(PluginLibrary, AnswersItsIdentityAndOneFileType) {
  // Zero at the start, so an entry that writes nothing fails the comparisons.
  uint32_t product = 0, id = 0;
  Entry<void (*)(uint32_t*, uint32_t*)>("MQGetPlugInID")(&product, &id);
  EXPECT_EQ(product, 0xB8F86F5Eu);
  EXPECT_EQ(id, 0x72D1048u);
  EXPECT_EQ(Entry<int (*)()>("MQGetPlugInType")(), 2);

  // The expected text is split before its "C" because a hex escape swallows every hex digit after
  // it.
  auto fileType = Entry<const char* (*)(int)>("MQEnumFileType");
  auto fileExt = Entry<const char* (*)(int)>("MQEnumFileExt");
  // "FBX(ボーンプラグイン対応版)(*.fbx)" in code page 932.
  EXPECT_STREQ(fileType(0),
               "FBX(\x83{\x81[\x83\x93\x83v\x83\x89\x83O\x83"
               "C\x83\x93\x91\xce\x89\x9e\x94\xc5)(*.fbx)");
  EXPECT_EQ(fileType(1), nullptr);
  EXPECT_STREQ(fileExt(0), "fbx");
  EXPECT_EQ(fileExt(1), nullptr);
  auto enumString = Entry<const char* (*)(int)>("MQEnumString");
  EXPECT_EQ(enumString(0), nullptr);
  EXPECT_EQ(enumString(1), nullptr);

  const char* name = Entry<const char* (*)()>("MQGetPlugInName")();
  ASSERT_NE(name, nullptr);
  // Searching backwards from position 0 can match just there, so this is a prefix test; the rest
  // of the name is left open.
  EXPECT_EQ(std::string(name).rfind("Rigloft(", 0), 0u);
  // The texts stay where they are: the host keeps the pointers.
  EXPECT_EQ(fileType(0), fileType(0));
}

TEST_F(PluginLibrary, CommandAndEventEntriesDoNothing) {
  EXPECT_EQ(Entry<int (*)(MQDocument, void*)>("MQCreate")(nullptr, nullptr), 0);
  EXPECT_EQ(Entry<int (*)(MQDocument, void*)>("MQModifyObject")(nullptr, nullptr), 0);
  EXPECT_EQ(Entry<int (*)(MQDocument, void*)>("MQModifySelect")(nullptr, nullptr), 0);
  EXPECT_EQ(Entry<int (*)(int, void*)>("MQOnEvent")(1, nullptr), 0);
}

TEST_F(PluginLibrary, ClockPinAcceptsOnlyWholeTimes) {
  auto pin = Entry<int (*)(const char*)>("RigloftPinClock");
  EXPECT_EQ(pin("2026-12-13 08:09:10.011"), 1);
  // The last moment that four year digits can hold: the bound itself is accepted.
  EXPECT_EQ(pin("9999-12-31 23:59:59.999"), 1);
  // Years the file's four-digit creation time cannot hold are refused too.
  for (const char* bad : {"2026-12-13", "2026-13-13 08:09:10.011", "2026-12-13 08:09:10.011x", "now",
                          "99999-01-01 00:00:00.000", "-1-01-01 00:00:00.000"})
    EXPECT_EQ(pin(bad), 0) << bad;
  // Null is accepted, unlike a text that does not parse.
  EXPECT_EQ(pin(nullptr), 1);
}

TEST_F(PluginLibrary, InitRefusesAHostThatLacksOneFunction) {
  auto init = Entry<int (*)(const char*)>("MQInit");
  EXPECT_EQ(init(RIGLOFT_FAKE_HOST_MISSING_PATH), 0);
  EXPECT_EQ(init("/nonexistent/host"), 0);
  // Keep the full host loaded while the plug-in holds its addresses.
  platform::ModuleHandle host = platform::LoadModule(RIGLOFT_FAKE_HOST_PATH);
  ASSERT_NE(host, nullptr);
  // This succeeds after two refusals, so a failed MQInit does not block a later one.
  EXPECT_EQ(init(RIGLOFT_FAKE_HOST_PATH), 1);
  platform::ReleaseModule(host);
}

// The same lookup, seen from inside: the order, and nothing half-installed.
TEST(HostFunctions, LooksUpAllNamesInOrderWithTheSecondSystemPath) {
  int count = 0;
  const char* const* names = hostfn::HostFunctionLookupOrder(&count);
  // Fatal, because index 140 is read below and a shorter table would be overrun.
  ASSERT_EQ(count, 141);
  EXPECT_STREQ(names[0], "MQ_GetWindowHandle");
  EXPECT_STREQ(names[7], "MQ_GetSystemPath");
  EXPECT_STREQ(names[8], "MQ_RefreshView");
  EXPECT_STREQ(names[9], "MQ_GetSystemPath");
  EXPECT_STREQ(names[10], "MQ_StationCallback");
  EXPECT_STREQ(names[140], "MQXmlElem_Value");
}

TEST(HostFunctions, FailedResolutionInstallsNothing) {
  hostfn::ResetHostFunctions();
  std::string missing;
  EXPECT_FALSE(hostfn::ResolveHostFunctions(RIGLOFT_FAKE_HOST_MISSING_PATH, &missing));
  // This is the last name in the lookup order, so the failure comes after the other names were
  // tried, and still nothing is installed.
  EXPECT_EQ(missing, "MQXmlElem_Value");
  EXPECT_EQ(hostfn::MQ_SendMessage, nullptr);

  platform::ModuleHandle keep = platform::LoadModule(RIGLOFT_FAKE_HOST_PATH);
  ASSERT_TRUE(hostfn::ResolveHostFunctions(RIGLOFT_FAKE_HOST_PATH, &missing));
  EXPECT_NE(hostfn::MQ_SendMessage, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(hostfn::MQObj_GetVisible), platform::FindSymbol(keep, "MQObj_GetVisible"));
  EXPECT_NE(hostfn::HostFunctionAddress("MQ_LoadImage"), nullptr);
  // Reset before the release, or the pointers would lead into a module that may be unloaded.
  hostfn::ResetHostFunctions();
  platform::ReleaseModule(keep);
}

}  // namespace
}  // namespace rigloft
