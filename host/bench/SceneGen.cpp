// rigloft_scenegen: writes the reference rig (SceneGenerator.h) as a scene file for the command line.
//   rigloft_scenegen [--triangles N] [--objects K] [--bones B] [--depth D] [--frames F] OUT.json
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/bench/SceneGenerator.h"

// Returns 2 for a bad command line and 1 when the output can't be opened or written. Options left
// out keep the defaults of SceneSize, and the path may stand before, between or after them.
int main(int argc, char** argv) {
  rigloft::host::bench::SceneSize size;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    // Takes the value from the next argument by advancing the loop's own i, so the loop goes on
    // after the value.
    const auto number = [&](const char* option) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a number\n", option);
        std::exit(2);
      }
      char* end = nullptr;
      const long long value = std::strtoll(argv[++i], &end, 10);
      // Text left after the digits is refused, so "12x" fails. Zero passes: BuildRig raises zero
      // objects or bones to one, and zero frames gives tracks without keys.
      if (*end || value < 0) {
        std::fprintf(stderr, "%s: not a count: %s\n", option, argv[i]);
        std::exit(2);
      }
      return value;
    };
    if (!std::strcmp(argv[i], "--triangles")) size.triangles = static_cast<size_t>(number(argv[i]));
    else if (!std::strcmp(argv[i], "--objects")) size.objects = static_cast<int>(number(argv[i]));
    else if (!std::strcmp(argv[i], "--bones")) size.bones = static_cast<int>(number(argv[i]));
    else if (!std::strcmp(argv[i], "--depth")) size.depth = static_cast<int>(number(argv[i]));
    else if (!std::strcmp(argv[i], "--frames")) size.frames = static_cast<int>(number(argv[i]));
    else if (!path && argv[i][0] != '-') path = argv[i];
    else {
      std::fprintf(
          stderr,
          "usage: rigloft_scenegen [--triangles N] [--objects K] [--bones B] [--depth D] [--frames F] OUT.json\n");
      return 2;
    }
  }
  if (!path) {
    std::fprintf(
        stderr,
        "usage: rigloft_scenegen [--triangles N] [--objects K] [--bones B] [--depth D] [--frames F] OUT.json\n");
    return 2;
  }
  std::FILE* out = std::fopen(path, "wb");
  if (!out) {
    std::perror(path);
    return 1;
  }
  const bool ok = rigloft::host::bench::WriteScene(size, out);
  // fclose comes first so that it runs even after a failed write; it also flushes buffered data,
  // so a full disk may show only here.
  if (std::fclose(out) != 0 || !ok) {
    std::fprintf(stderr, "%s: write failed\n", path);
    return 1;
  }
  return 0;
}
