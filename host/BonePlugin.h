// The substitute bone plug-in (product 0xBD1224DB, plug-in 44).
//
// It receives the user messages the host routes to it (MQ_SendMessage, code
// 101), reads their value pairs ("document", "target_product", "target_id",
// "description", "message", "result"), ignores those for other targets, and
// answers four descriptions:
// - "CreateXSDocument": builds the bone document of the host document's scene
//   in the byte layout of plugin/BoneDocument.h (XSDocument version 512 and
//   every record it points to) in a LowArena, so every 32-bit pointer field
//   holds the whole address, and writes the XSDocument's address into the
//   result slot (null when the message names another document). While a
//   document exists, a repeated "CreateXSDocument" answers the same one:
//   pointers the plug-in already holds stay valid.
// - "DeleteXSDocument": releases the document and its arena.
// - "SetAnimationSet:N": the animation whose set number is N (the first such)
//   becomes current; no such animation makes none current.
// - "FrameMove:F": poses every bone at frame F from the current animation
//   (BonePose); with no current animation, or for bones without a track, the
//   bone returns to its rest pose.
// A malformed number leaves everything as it was. Every message received is
// recorded, so tests can tell what the plug-in sent and in what order.
//
// A null answer to "CreateXSDocument" tells the plug-in nothing of why (it
// can only say it got no document), so the substitute keeps the reason
// (LastAnswer): running out of memory while building the records (the low
// arena, or anything else) is an answer of its own, which the host reports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/HostDocument.h"
#include "host/LowArena.h"
#include "hostapi/BoneDocument.h"
#include "hostapi/MQInterface.h"

namespace rigloft::host {

struct ReceivedMessage {
  std::string description;  // as sent (code page 932 bytes)
  uint32_t targetProduct = 0;
  uint32_t targetId = 0;
  bool forBonePlugin = false;  // addressed to product 0xBD1224DB, plug-in 44
  bool knownDocument = false;  // "document" was the host's document
};

class BonePlugin {
 public:
  explicit BonePlugin(const HostDocument& document);
  ~BonePlugin();
  BonePlugin(const BonePlugin&) = delete;
  BonePlugin& operator=(const BonePlugin&) = delete;

  // Handles one user message record; true when it was addressed to this
  // plug-in. A null record, or one without target pairs, is ignored.
  bool Receive(const MQSendMessageInfo* info);
  // Builds the record the plug-in sends (its sender identity, this plug-in
  // as target, no message) for a description and delivers it directly, as
  // the host would; returns the result slot. For tests and benchmarks that
  // drive the bone plug-in without a host.
  void* Deliver(MQDocument document, const std::string& description);

  // Test behaviours of the substitute: answer "CreateXSDocument" with null,
  // as an absent or refusing bone plug-in does; build the document with
  // another version in its 16-bit version field (512 unless set).
  void SetRefuseDocument(bool refuse) { refuseDocument_ = refuse; }
  void SetDocumentVersion(uint16_t version) { documentVersion_ = version; }

  // What the last "CreateXSDocument" answered, and why a null answer was null.
  enum class Answer {
    kNotAsked,     // no "CreateXSDocument" yet
    kDocument,     // a document (of the version set)
    kRefused,      // null: the message named another document, or SetRefuseDocument
    kOutOfMemory,  // null: the records could not be built for want of memory
    kNoConverter,  // null: the names could not be converted (the system has no converter)
  };
  Answer LastAnswer() const { return lastAnswer_; }
  // For kNoConverter, the system's reason.
  const std::string& LastFailure() const { return lastFailure_; }

  const std::vector<ReceivedMessage>& Messages() const { return messages_; }
  // Forgets the messages received so far (a long-running host's record of
  // them would otherwise grow with every export).
  void ClearMessages() { messages_.clear(); }
  // Descriptions of the messages addressed to this plug-in, in order.
  std::vector<std::string> Descriptions() const;

  // The live XSDocument, null before "CreateXSDocument" or after "DeleteXSDocument".
  const void* Document() const { return document_; }
  int CurrentAnimation() const { return currentAnimation_; }  // -1: none

 private:
  void Create(const MQSendMessageInfo* info, void** result);
  void Build();
  void SetAnimationSet(int set);
  void FrameMove(double frame);

  const HostDocument& host_;
  std::vector<ReceivedMessage> messages_;
  std::unique_ptr<LowArena> arena_;
  unsigned char* document_ = nullptr;
  std::vector<unsigned char*> boneRecords_;
  int currentAnimation_ = -1;
  bool refuseDocument_ = false;
  Answer lastAnswer_ = Answer::kNotAsked;
  std::string lastFailure_;
  uint16_t documentVersion_ = bonedoc::kSupportedVersion;
};

}  // namespace rigloft::host
