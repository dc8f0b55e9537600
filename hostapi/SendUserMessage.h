// User messages to another plug-in, sent through the host.
#pragma once

#include "hostapi/MQInterface.h"

#include <cstdint>

namespace rigloft {

// Rigloft's own identity, sent as the sender of every user message.
constexpr uint32_t kRigloftProduct = 0xB8F86F5E;
constexpr uint32_t kRigloftPluginId = 0x72D1048;

// Sends a user message (code 101) through MQ_SendMessage to the plug-in
// (targetProduct, targetPlugin) and returns what that plug-in put in the result
// slot; null when it answered nothing, or when the host functions are not
// resolved. description is a zero-terminated text; message may be null.
void* SendUserMessage(MQDocument document, uint32_t targetProduct, uint32_t targetPlugin, const char* description,
                      void* message);

}  // namespace rigloft
