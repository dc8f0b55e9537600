// The product's plug-in library driven by the substitute host: the start-up
// sequence resolves every host function in this executable for real, and an
// export sends its bone plug-in messages through MQ_SendMessage.
#include <gtest/gtest.h>

#include <filesystem>

#include "host/PluginDriver.h"
#include "tests/support/DialogScript.h"
#include "tests/support/HostTestSupport.h"

#if defined(RIGLOFT_REAL_PLUGIN)

namespace rigloft::host {
namespace {

using namespace rigloft::host::testing;

class RealPlugin : public LoadedPluginTest {
 protected:
  void SetUp() override { LoadPlugin(RIGLOFT_REAL_PLUGIN); }
};

TEST_F(RealPlugin, AnswersTheIdentityCalls) {
  const PluginIdentity& id = driver_.Identity();
  EXPECT_EQ(id.versionAnswer, 0x241u);
  EXPECT_EQ(id.product, 0xB8F86F5Eu);
  EXPECT_EQ(id.id, 0x72D1048u);
  EXPECT_EQ(id.type, 2);
  ASSERT_EQ(id.fileTypes.size(), 1u);
  EXPECT_EQ(id.fileTypes[0], To932("FBX(ボーンプラグイン対応版)(*.fbx)"));
  EXPECT_EQ(id.fileExtensions, (std::vector<std::string>{"fbx"}));
  EXPECT_TRUE(driver_.AcceptsDialogScript());
}

TEST_F(RealPlugin, CancelledDialogWritesErrorLogAndReleasesTheDocument) {
  ScopedCurrentHost current(*host_);
  EXPECT_EQ(driver_.Export(0, "out.fbx", host_->Document().Handle(), test::ToggleRow(1) + "cancel"), 1);
  EXPECT_EQ(host_->Bones().Descriptions(), (std::vector<std::string>{"CreateXSDocument", "DeleteXSDocument"}));
  EXPECT_EQ(host_->Bones().Document(), nullptr);
  EXPECT_TRUE(std::filesystem::exists("error.log"));
  EXPECT_FALSE(std::filesystem::exists("out.fbx"));
}

TEST_F(RealPlugin, ExportWithOkWritesLogAndReleasesTheDocument) {
  ScopedCurrentHost current(*host_);
  EXPECT_EQ(driver_.Export(0, To932("出力.fbx"), host_->Document().Handle(), "ok"), 1);
  const std::vector<std::string> sent = host_->Bones().Descriptions();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.front(), "CreateXSDocument");
  EXPECT_EQ(sent.back(), "DeleteXSDocument");
  EXPECT_EQ(host_->Bones().Document(), nullptr);
  EXPECT_TRUE(std::filesystem::exists("log.txt"));
}

TEST_F(RealPlugin, WithoutABoneDocumentTheHostIsTold0) {
  // No current host: the bone plug-in never answers, as when it is absent.
  EXPECT_EQ(driver_.Export(0, "out.fbx", host_->Document().Handle(), "ok"), 0);
}

}  // namespace
}  // namespace rigloft::host

#endif
