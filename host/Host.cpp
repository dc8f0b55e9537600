/*
 * Holds a non-owning pointer, so a host must outlive being current.
 */
#include "host/Host.h"

namespace rigloft::host {

namespace {
Host* g_current = nullptr;
}

Host* Host::Current() { return g_current; }

void Host::SetCurrent(Host* host) { g_current = host; }

}  // namespace rigloft::host
