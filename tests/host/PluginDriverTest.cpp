/*
 * Drives small test libraries through PluginDriver: loading with its version check, initialisation
 * and identity calls, the ways loading can be refused, and exports with a scripted dialog. The
 * fake plug-in records the calls it receives and what it reads from the host, and the tests fetch
 * both records through FindEntry. An export reaches the host's bone document only while a
 * ScopedCurrentHost is alive.
 */
#include "host/PluginDriver.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/DialogScript.h"
#include "tests/support/HostTestSupport.h"

namespace rigloft::host {
namespace {

using namespace rigloft::host::testing;

using ReportFn = const char* (*)();

TEST(PluginDriver, StartsThePluginAndReadsItsIdentity) {
  PluginDriver driver;
  std::string error;
  ASSERT_TRUE(driver.Load(RIGLOFT_FAKE_PLUGIN, kMQHostVersion, error)) << error;
  const PluginIdentity& id = driver.Identity();
  EXPECT_EQ(id.versionAnswer, 0x241u);
  EXPECT_EQ(id.product, 0x46414B45u);
  EXPECT_EQ(id.id, 7u);
  EXPECT_EQ(id.name, "Fake plug-in");
  EXPECT_EQ(id.type, 2);
  // Types and extensions are parallel lists: entry i of both comes from the same index.
  EXPECT_EQ(id.fileTypes, (std::vector<std::string>{"Fake(*.fake)", "Second(*.fk2)"}));
  EXPECT_EQ(id.fileExtensions, (std::vector<std::string>{"fake", "fk2"}));
  EXPECT_TRUE(driver.AcceptsDialogScript());
  // The host's order: version check, initialisation with this executable's
  // path, identity, then file types from index 0 until one answers null.
  EXPECT_STREQ(reinterpret_cast<ReportFn>(driver.FindEntry("FakePluginCalls"))(),
               "MQCheckVersion(0x2410) MQInit(exe) MQGetPlugInID MQGetPlugInName MQGetPlugInType "
               "MQEnumFileType(0) MQEnumFileExt(0) MQEnumFileType(1) MQEnumFileExt(1) MQEnumFileType(2) "
               "MQEnumFileExt(2)");
}

TEST(PluginDriver, RefusesAnOldHostVersion) {
  PluginDriver driver;
  std::string error;
  // One below 0x2410, the version the first test shows being accepted.
  EXPECT_FALSE(driver.Load(RIGLOFT_FAKE_PLUGIN, 0x240F, error));
  EXPECT_EQ(error, "the plug-in refused host version 0x240F (MQCheckVersion answered 0)");
  EXPECT_FALSE(driver.Loaded());
}

TEST(PluginDriver, RefusesWhenInitFails) {
  // The fake requires one more host function than the executable exports.
  setenv("RIGLOFT_FAKE_REQUIRE", "MQ_NoSuchFunction", 1);
  PluginDriver driver;
  std::string error;
  EXPECT_FALSE(driver.Load(RIGLOFT_FAKE_PLUGIN, kMQHostVersion, error));
  // Cleared before the checks so that later tests in this process load the fake normally.
  unsetenv("RIGLOFT_FAKE_REQUIRE");
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(error.rfind("the plug-in did not initialise (MQInit answered 0 for ", 0), 0u) << error;
}

TEST(PluginDriver, RefusesLibrariesThatAreNoPlugin) {
  PluginDriver driver;
  std::string error;
  EXPECT_FALSE(driver.Load(RIGLOFT_NOEXPORT_PLUGIN, kMQHostVersion, error));
  EXPECT_EQ(error, std::string("the plug-in ") + RIGLOFT_NOEXPORT_PLUGIN + " does not export MQGetPlugInID");
  // The same driver is used again after a refused load. Here the file cannot be opened at all,
  // while the library above opens but lacks an entry point.
  EXPECT_FALSE(driver.Load("/nonexistent/plugin.so", kMQHostVersion, error));
  EXPECT_EQ(error.rfind("cannot load the plug-in /nonexistent/plugin.so: ", 0), 0u) << error;
}

class PluginDriverExport : public LoadedPluginTest {
 protected:
  void SetUp() override { LoadPlugin(RIGLOFT_FAKE_PLUGIN); }
  std::string Report() { return reinterpret_cast<ReportFn>(driver_.FindEntry("FakePluginReport"))(); }
};

TEST_F(PluginDriverExport, ExportRunsThroughTheHostAndReleasesTheDocument) {
  ScopedCurrentHost current(*host_);
  EXPECT_EQ(driver_.Export(0, To932("出力.fbx"), host_->Document().Handle(), test::Click(ui::kIdBake) + "ok"), 1);
  // The bone document is created first and deleted last, with the animation set chosen before the
  // frame is moved.
  EXPECT_EQ(host_->Bones().Descriptions(),
            (std::vector<std::string>{"CreateXSDocument", "SetAnimationSet:0", "FrameMove:15", "DeleteXSDocument"}));
  EXPECT_EQ(host_->Bones().Document(), nullptr);
  const std::string calls = reinterpret_cast<ReportFn>(driver_.FindEntry("FakePluginCalls"))();
  // Skips the start-up calls, checked above, and shows that the dialog script is handed over
  // before the export call that consumes it.
  EXPECT_EQ(calls.substr(calls.find("MQEnumFileExt(2)")), "MQEnumFileExt(2) RigloftSetDialogScript MQExportFile(0)");
  // The file name was passed in code page 932, but the report and the file on disk both show it as
  // UTF-8.
  EXPECT_EQ(Report(),
            "file 出力.fbx\n"
            "script " +
                test::Click(ui::kIdBake) +
                "ok\n"
                "material 赤い布 texture 'tex/赤.png' vertexColor 1\n"
                "material Plain texture '' vertexColor 0\n"
                "bone root parent -\n"
                "bone tip parent root\n"
                "bone tip parent tip\n"
                "skin 箱 object 箱 vertices 4 faces 2\n"
                "animation Bend set 0\n"
                "animation 歩く set 7\n"
                "frame 15 bone 1 translation 0.0000 1.2500 0.0000\n");
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path("出力.fbx")));
  EXPECT_TRUE(std::filesystem::exists("log.txt"));
}

TEST_F(PluginDriverExport, CancelledDialogStillReleasesTheDocument) {
  ScopedCurrentHost current(*host_);
  // A cancelled dialog also answers 1, so the return value does not tell it from a finished
  // export; error.log and the absent output file do.
  EXPECT_EQ(driver_.Export(0, "x.fbx", host_->Document().Handle(), test::Click(ui::kIdAscii) + "cancel"), 1);
  const std::vector<std::string> sent = host_->Bones().Descriptions();
  // back() on an empty vector is undefined, so this must stop the test.
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "DeleteXSDocument");
  EXPECT_TRUE(std::filesystem::exists("error.log"));
  EXPECT_FALSE(std::filesystem::exists("x.fbx"));
}

TEST_F(PluginDriverExport, WithoutACurrentHostThePluginGetsNoDocument) {
  // The document handle is valid, but no scope makes the host current: the export answers 0 and
  // the host's bone side receives no message.
  EXPECT_EQ(driver_.Export(0, "x.fbx", host_->Document().Handle(), ""), 0);
  EXPECT_TRUE(host_->Bones().Messages().empty());
}

}  // namespace
}  // namespace rigloft::host
