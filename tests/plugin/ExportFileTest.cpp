// Every way out of the export command, with an in-process bone plug-in.
#include "hostapi/ExportLog.h"
#include "hostapi/HostFunctions.h"
#include "hostapi/Texts.h"
#include "platform/Platform.h"
#include "plugin/ExportBoneFBX.h"
#include "tests/support/TestFiles.h"
#include "ui/headless/HeadlessDialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace rigloft {
namespace {

// What the fake bone plug-in saw of one user message.
struct Received {
  uint32_t senderProduct, senderPlugin, reserved;
  // In the order sent, so a test can check order and completeness in one comparison.
  std::vector<std::string> names;
  MQDocument document;
  uint32_t targetProduct, targetId;
  std::string description;
  void* message;
};

// Takes the place of the host's message function. All of it is static because a plain function
// pointer is installed, which carries no object; SetUp therefore clears the state between tests.
struct FakeBonePlugin {
  static std::vector<Received> received;
  static void* answer;  // what "CreateXSDocument" returns

  static int Send(int code, MQSendMessageInfo* info) {
    EXPECT_EQ(code, 101);
    Received r{info->senderProduct, info->senderPlugin, info->reserved, {}, nullptr, 0, 0, {}, nullptr};
    void** result = nullptr;
    // The list carries no length: an entry with a null name ends it.
    for (MQSendMessageValue* v = info->values; v->name; ++v) {
      const std::string name = v->name;
      r.names.push_back(name);
      if (name == "document") r.document = static_cast<MQDocument>(v->value);
      // The two target ids are passed by address and copied here, while "document" and "message"
      // are the pointer itself.
      if (name == "target_product") r.targetProduct = *static_cast<uint32_t*>(v->value);
      if (name == "target_id") r.targetId = *static_cast<uint32_t*>(v->value);
      if (name == "description") r.description = static_cast<const char*>(v->value);
      if (name == "message") r.message = v->value;
      if (name == "result") result = static_cast<void**>(v->value);
    }
    EXPECT_NE(result, nullptr);
    // The slot must arrive null, so that a request left unanswered reads as no document. If the
    // slot itself is missing, the line above has reported it and this one stays quiet.
    EXPECT_EQ(result ? *result : nullptr, nullptr);
    // Just the creation request is answered; for "DeleteXSDocument" the slot stays as it came.
    if (result && r.description == "CreateXSDocument") *result = answer;
    received.push_back(r);
    return 1;
  }
};
std::vector<Received> FakeBonePlugin::received;
void* FakeBonePlugin::answer = nullptr;

// The host document has no materials (and the bone document no skins, so no
// object is read).
int MQ_CALL NoMaterials(MQDocument) { return 0; }

class ExportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostfn::ResetHostFunctions();
    // After the reset two host functions are put back, which is all that the export paths tested
    // here need.
    hostfn::MQ_SendMessage = &FakeBonePlugin::Send;
    hostfn::MQDoc_GetMaterialCount = &NoMaterials;
    FakeBonePlugin::received.clear();
    FakeBonePlugin::answer = nullptr;
    ExportLog::Instance().ResetForTesting();
    ui::SetHeadlessDialogScript("");
    platform::SetMessageBoxHook([this](const std::string& text, const std::string& caption) {
      boxes_.push_back({text, caption});
    });
    // A bone document without animations: version 512 at offset 4.
    std::memset(document_, 0, sizeof document_);
    // Little-endian: the bytes 00 02 read as 0x0200, which is 512.
    document_[4] = 0x00;
    document_[5] = 0x02;
  }
  void TearDown() override {
    // The hook captures this fixture, so it has to go before the fixture is destroyed.
    platform::SetMessageBoxHook(nullptr);
    ui::SetHeadlessDialogScript("");
    hostfn::ResetHostFunctions();
  }

  std::vector<std::string> Descriptions() const {
    std::vector<std::string> d;
    for (const auto& r : FakeBonePlugin::received) d.push_back(r.description);
    return d;
  }

  // An address used as an opaque handle: not null, different from the bone document, and merely
  // compared by the tests.
  MQDocument HostDocument() { return reinterpret_cast<MQDocument>(&hostDocumentToken_); }

  test::ScopedTempDir dir_{true};
  // Aligned because the export reads these raw bytes as a structure through a pointer.
  alignas(8) unsigned char document_[64];
  int hostDocumentToken_ = 0;
  std::vector<std::pair<std::string, std::string>> boxes_;
};

TEST_F(ExportFileTest, SendsTheUserMessageRecordExactly) {
  FakeBonePlugin::answer = document_;
  ExportBoneFBX::Instance().ExportFile(0, "out.fbx", HostDocument());
  // Fatal, and it fixes the number of messages at two, so the loop below cannot pass by running
  // over nothing.
  ASSERT_EQ(Descriptions(), (std::vector<std::string>{"CreateXSDocument", "DeleteXSDocument"}));
  for (const Received& r : FakeBonePlugin::received) {
    EXPECT_EQ(r.senderProduct, 0xB8F86F5Eu);
    EXPECT_EQ(r.senderPlugin, 0x72D1048u);
    EXPECT_EQ(r.reserved, 0u);
    EXPECT_EQ(r.names, (std::vector<std::string>{"document", "target_product", "target_id", "description", "message",
                                                 "result"}));
    EXPECT_EQ(r.document, HostDocument());
    EXPECT_EQ(r.targetProduct, 0xBD1224DBu);
    EXPECT_EQ(r.targetId, 44u);
    EXPECT_EQ(r.message, nullptr);
  }
}

// With a null answer there is nothing to release, so no "DeleteXSDocument" follows; the run
// returns 0 after one message box and leaves neither log behind.
TEST_F(ExportFileTest, WithoutABoneDocumentTellsTheUserAndTheHost) {
  EXPECT_EQ(ExportBoneFBX::Instance().ExportFile(0, "out.fbx", HostDocument()), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].first, texts::kNoDocument);
  EXPECT_EQ(boxes_[0].second, texts::kErrorCaption);
  EXPECT_EQ(Descriptions(), std::vector<std::string>{"CreateXSDocument"});
  EXPECT_FALSE(test::FileExists("log.txt"));
  EXPECT_FALSE(test::FileExists("error.log"));
}

TEST_F(ExportFileTest, ComparesOnlyTheSixteenBitVersionField) {
  // 513 is refused, and the document is not released on that path.
  document_[4] = 0x01;
  FakeBonePlugin::answer = document_;
  EXPECT_EQ(ExportBoneFBX::Instance().ExportFile(0, "out.fbx", HostDocument()), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].first, texts::kUnsupportedVersion);
  EXPECT_EQ(boxes_[0].second, "Error");
  EXPECT_EQ(Descriptions(), std::vector<std::string>{"CreateXSDocument"});

  // 512 followed by junk in the next two bytes passes.
  FakeBonePlugin::received.clear();
  // The box of the refused run must go, or the check for no box would see it.
  boxes_.clear();
  document_[4] = 0x00;
  // With these bytes a 32-bit read would give 0x7FFF0200 and be refused; the 16-bit field alone is
  // still 0x0200.
  document_[6] = 0xFF;
  document_[7] = 0x7F;
  EXPECT_EQ(ExportBoneFBX::Instance().ExportFile(0, "out.fbx", HostDocument()), 1);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Descriptions().back(), "DeleteXSDocument");
}

TEST_F(ExportFileTest, CancelledDialogStillTellsTheHostOneAndReleasesTheDocument) {
  FakeBonePlugin::answer = document_;
  ui::SetHeadlessDialogScript("cancel");
  // Cancelling counts as handled and returns 1, unlike the runs without a usable document, which
  // return 0. What tells it from a finished export is the missing out.fbx and an error.log that
  // stops after the first step with empty error and warning sections.
  EXPECT_EQ(ExportBoneFBX::Instance().ExportFile(0, "out.fbx", HostDocument()), 1);
  EXPECT_EQ(Descriptions(), (std::vector<std::string>{"CreateXSDocument", "DeleteXSDocument"}));
  EXPECT_TRUE(test::FileExists("error.log"));
  EXPECT_FALSE(test::FileExists("log.txt"));
  EXPECT_FALSE(test::FileExists("out.fbx"));
  EXPECT_EQ(test::ReadFileBytes("error.log"), std::string("Trace:\n") + texts::kStepInit + "\n\nError:\nWarning:\n");
}

TEST_F(ExportFileTest, FileNameThatCannotBeConvertedEndsTheRunAsFailed) {
  FakeBonePlugin::answer = document_;
  // A lone lead byte is not a character of the host's code page. No file
  // was written: the host hears 0, and the log says why.
  EXPECT_EQ(ExportBoneFBX::Instance().ExportFile(0, "bad\x81", HostDocument()), 0);
  EXPECT_NE(test::ReadFileBytes("error.log").find(texts::kBadFileName), std::string::npos);
  // The name fails after the bone document was created, so the document still has to be released
  // on this way out.
  EXPECT_EQ(Descriptions().back(), "DeleteXSDocument");
}

}  // namespace
}  // namespace rigloft
