// The export run on its own, without the plug-in or its dialog: the options
// it is given decide what the file holds, a declined prompt writes nothing,
// and every entry goes to the log the run was given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/FBXConverter.h"
#include "host/Host.h"
#include "hostapi/BoneDocument.h"
#include "hostapi/ExportLog.h"
#include "hostapi/HostFunctions.h"
#include "hostapi/Texts.h"
#include "platform/Platform.h"
#include "reader/FbxReader.h"
#include "tests/support/HostTestSupport.h"
#include "tests/support/RecordQuery.h"
#include "tests/support/TestFiles.h"

namespace rigloft {
namespace {

class ExportRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hostfn::ResolveHostFunctions(platform::ExecutablePath().c_str()));
    host_ = host::testing::MakeHost();
    ExportLog::Instance().ResetForTesting();
  }
  void TearDown() override { hostfn::ResetHostFunctions(); }

  // One run with a prompt that answers with options (or declines when null).
  bool Run(const char* fileName, const ExportOptions* answer, bool* failed = nullptr) {
    host::ScopedCurrentHost current(*host_);
    MQDocument document = host_->Document().Handle();
    void* bones = host::testing::SendToBonePlugin(document, "CreateXSDocument");
    FBXConverter run(document, bones, log_);
    const bool written = run.RunExport(fileName, [&](const std::vector<std::string>& names, ExportOptions& options) {
      asked_ = names;
      if (answer) options = *answer;
      return answer != nullptr;
    });
    if (failed) *failed = run.Failed();
    host::testing::SendToBonePlugin(document, "DeleteXSDocument");
    return written;
  }

  test::ScopedTempDir dir_{true};
  std::unique_ptr<host::Host> host_;
  ExportLog log_;
  std::vector<std::string> asked_;
};

TEST_F(ExportRunTest, ADeclinedPromptWritesNothingAndIsNoFailure) {
  bool failed = true;
  EXPECT_FALSE(Run("out.fbx", nullptr, &failed));
  EXPECT_FALSE(failed);
  EXPECT_FALSE(test::FileExists("out.fbx"));
  // The prompt heard the animations in the bone document's order, as the
  // host's code page has them.
  EXPECT_EQ(asked_, (std::vector<std::string>{"Bend", host::testing::To932("歩く")}));
  EXPECT_TRUE(log_.Errors().empty());
  EXPECT_EQ(log_.Current(), texts::kStepInit);
}

TEST_F(ExportRunTest, TheOptionsValueDecidesWhatTheFileHolds) {
  ExportOptions options;
  options.takesChosen = {false, true};  // "Bend" left out
  options.bake = true;
  options.endNodes = true;
  options.vertexColors = VertexColorMode::NoVertexColors;
  options.format.ascii = true;
  ASSERT_TRUE(Run("out.fbx", &options));
  const std::string text = test::ReadFileBytes("out.fbx");
  EXPECT_EQ(text.rfind("; FBX 6.1.0 project file", 0), 0u);

  FbxRecord root;
  FbxReader reader;
  ASSERT_TRUE(reader.ReadTree("out.fbx", root, FbxReadOptions::Strict())) << reader.Error();
  const FbxRecord* objects = root.Find("Objects");
  ASSERT_NE(objects, nullptr);
  int endNodes = 0;  // one childless bone
  for (const FbxRecord& r : objects->children)
    endNodes += r.name == "Model" && r.values.at(0).Text().rfind("Model::End_", 0) == 0 ? 1 : 0;
  EXPECT_EQ(endNodes, 1);
  EXPECT_EQ(text.find("LayerElementColor"), std::string::npos);
  std::vector<std::string> takes;
  for (const FbxRecord& r : root.Find("Takes")->children)
    if (r.name == "Take") takes.push_back(r.values.at(0).Text());
  EXPECT_EQ(takes, (std::vector<std::string>{"歩く"}));
  // Baked: frame 0 keyed on every bone although 歩く has no track.
  const FbxRecord* walk = test::Child(root.Find("Takes"), "Take", "歩く");
  EXPECT_EQ(test::TransformCurve(test::Child(walk, "Model", "Model::root"), "R", 0).size(), 1u);
  EXPECT_TRUE(log_.Errors().empty());
}

TEST_F(ExportRunTest, EntriesGoToTheRunsLogNotThePluginsLog) {
  bool failed = false;
  const ExportOptions defaults;
  EXPECT_FALSE(Run("missing/dir/out.fbx", &defaults, &failed));
  EXPECT_TRUE(failed);
  ASSERT_EQ(log_.Errors().size(), 2u);
  EXPECT_EQ(log_.Errors()[0].detail, texts::kExportFailed);
  EXPECT_EQ(log_.Errors()[1].detail.rfind("missing/dir/out.fbx: ", 0), 0u) << log_.Errors()[1].detail;
  EXPECT_TRUE(ExportLog::Instance().Errors().empty());
  EXPECT_TRUE(ExportLog::Instance().Trace().empty());
}

}  // namespace
}  // namespace rigloft
