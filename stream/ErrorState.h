// ErrorState: the last error of an object that reports failures by code.
//
// Each owner (the field stream, the writers, the exporter) builds one with
// its own table of default texts, indexed by code. The code is -1 while no
// error is recorded. A caller may replace the text but keeps the code.
#pragma once

#include <string>
#include <vector>

namespace rigloft {

class ErrorState {
 public:
  explicit ErrorState(std::vector<std::string> defaultTexts);

  // Records an error. An empty text takes the default text of that code
  // (the empty text when the table has none for it).
  void SetError(int code, std::string text = {});
  void ClearError();

  int Code() const { return code_; }
  const std::string& Text() const { return text_; }
  bool HasError() const { return code_ >= 0; }

  // The table's text for a code; empty when the table has none.
  const std::string& DefaultText(int code) const;

 private:
  std::vector<std::string> defaultTexts_;
  int code_ = -1;
  std::string text_;
};

}  // namespace rigloft
