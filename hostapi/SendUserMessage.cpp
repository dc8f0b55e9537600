/*
 * Packs a message to another plug-in into name/value pairs, hands them to the host and returns
 * whatever pointer the result slot then holds.
 */
#include "hostapi/SendUserMessage.h"

#include "hostapi/HostFunctions.h"

namespace rigloft {

void* SendUserMessage(MQDocument document, uint32_t targetProduct, uint32_t targetPlugin, const char* description,
                      void* message) {
  if (!hostfn::MQ_SendMessage) return nullptr;
  void* result = nullptr;
  // The two target numbers and the result slot go by address, so they are valid only until this
  // function returns.
  MQSendMessageValue values[] = {
      {"document", document},       {"target_product", &targetProduct},
      {"target_id", &targetPlugin}, {"description", const_cast<char*>(description)},
      {"message", message},         {"result", &result},
      {nullptr, nullptr},
  };
  MQSendMessageInfo info{kRigloftProduct, kRigloftPluginId, 0, values};
  hostfn::MQ_SendMessage(kMQMessageUserMessage, &info);
  return result;
}

}  // namespace rigloft
