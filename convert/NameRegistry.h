// Unique names within one export run.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace rigloft {

class NameRegistry {
 public:
  // Returns name when it has not been given yet, otherwise the first of
  // name_1, name_2, ... that has not; the returned name is recorded.
  // Comparison is exact and case-sensitive. Constant time per call on average,
  // even with thousands of equal requests: each requested name remembers the
  // last counter it reached, so no candidate is tried twice.
  std::string MakeUniqueName(const std::string& name);

  bool Contains(const std::string& name) const { return given_.count(name) != 0; }
  size_t Size() const { return given_.size(); }

 private:
  std::unordered_set<std::string> given_;
  std::unordered_map<std::string, unsigned long long> nextCounter_;
};

}  // namespace rigloft
