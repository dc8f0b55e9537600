#include "convert/NameRegistry.h"

namespace rigloft {

std::string NameRegistry::MakeUniqueName(const std::string& name) {
  if (given_.insert(name).second) return name;
  // Counters only grow for a given request: every candidate below the stored
  // counter has already been taken, so starting there returns the same name
  // the plain search from 1 would, without retrying taken candidates.
  unsigned long long& counter = nextCounter_[name];
  for (;;) {
    ++counter;
    std::string candidate = name + "_" + std::to_string(counter);
    if (given_.insert(candidate).second) return candidate;
  }
}

}  // namespace rigloft
