// One substitute host: the document it holds and the bone plug-in beside it.
//
// The exported host functions (HostFunctions.cpp) are plain C functions with
// no context argument, so they find their host through a process-wide
// current host, set by whoever drives the plug-in (ScopedCurrentHost). With
// no current host every host function gives its neutral answer.
// Single-threaded, like the real host's user-interface thread.
#pragma once

#include <memory>

#include "host/BonePlugin.h"
#include "host/HostDocument.h"

namespace rigloft::host {

class Host {
 public:
  explicit Host(std::unique_ptr<HostDocument> document) : document_(std::move(document)), bonePlugin_(*document_) {}

  HostDocument& Document() { return *document_; }
  const HostDocument& Document() const { return *document_; }
  BonePlugin& Bones() { return bonePlugin_; }

  static Host* Current();
  static void SetCurrent(Host* host);

 private:
  std::unique_ptr<HostDocument> document_;
  BonePlugin bonePlugin_;
};

// Makes a host current for a scope and restores the previous one after.
class ScopedCurrentHost {
 public:
  explicit ScopedCurrentHost(Host& host) : previous_(Host::Current()) { Host::SetCurrent(&host); }
  ~ScopedCurrentHost() { Host::SetCurrent(previous_); }
  ScopedCurrentHost(const ScopedCurrentHost&) = delete;
  ScopedCurrentHost& operator=(const ScopedCurrentHost&) = delete;

 private:
  Host* previous_;
};

}  // namespace rigloft::host
