#include "stream/ErrorState.h"

#include <utility>

namespace rigloft {

ErrorState::ErrorState(std::vector<std::string> defaultTexts) : defaultTexts_(std::move(defaultTexts)) {}

void ErrorState::SetError(int code, std::string text) {
  code_ = code;
  text_ = text.empty() ? DefaultText(code) : std::move(text);
}

void ErrorState::ClearError() {
  code_ = -1;
  text_.clear();
}

const std::string& ErrorState::DefaultText(int code) const {
  static const std::string kNone;
  if (code < 0 || static_cast<size_t>(code) >= defaultTexts_.size()) return kNone;
  return defaultTexts_[static_cast<size_t>(code)];
}

}  // namespace rigloft
