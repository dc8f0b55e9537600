// rigloft_sceneload: times the command line's scene-file load alone.
//   rigloft_sceneload SCENE.json [REPEAT]
// Prints the file size, the best wall time of REPEAT loads (default 1), the
// rate, and the process's peak resident size as a multiple of the file.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "input/SceneFile.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: rigloft_sceneload SCENE.json [REPEAT]\n");
    return 2;
  }
  const int repeat = argc == 3 ? std::atoi(argv[2]) : 1;
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f || std::fseek(f, 0, SEEK_END) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const double bytes = static_cast<double>(std::ftell(f));
  std::fclose(f);
  double best = 1e30;
  for (int i = 0; i < (repeat < 1 ? 1 : repeat); ++i) {
    rigloft::input::HostScene scene;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    if (!rigloft::input::SceneFile::Load(argv[1], scene, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) best = seconds;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;  // Linux: kilobytes
  std::printf("file %.1f MB  load %.3f s  %.1f MB/s  peak %.1f MB (%.2fx the file)\n", bytes / 1e6, best,
              bytes / 1e6 / best, peak / 1e6, peak / bytes);
  return 0;
}
