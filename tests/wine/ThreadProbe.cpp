// threadprobe: eight threads at once, each taking and freeing memory, then
// the count of those that ran. Nothing of the plug-in: scripts/wine-test.sh
// runs it first under each Wine loader, so that an emulator that cannot run
// a program's threads side by side (qemu-user before 10 cannot, for 32-bit
// Wine) is named as the cause rather than the plug-in's helper threads.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {
LONG gRan = 0;

DWORD WINAPI Work(LPVOID) {
  for (int i = 0; i < 1000; ++i) std::free(std::malloc(1000 + i));
  Sleep(50);
  InterlockedIncrement(&gRan);
  return 0;
}
}  // namespace

int main() {
  constexpr int kThreads = 8;
  HANDLE threads[kThreads];
  for (HANDLE& thread : threads) {
    thread = CreateThread(nullptr, 0, &Work, nullptr, 0, nullptr);
    if (!thread) return 2;
  }
  WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
  std::printf("%ld threads ran\n", gRan);
  return gRan == kThreads ? 0 : 1;
}
