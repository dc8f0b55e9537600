// The rigloft program: one command per first argument.
//
//   rigloft demo [--ascii] OUT.fbx   the file of a new scene
//   rigloft dump [--full] FILE.fbx   the record tree of a file
//   rigloft verify FILE.fbx          checks a file
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tools/rigloft/Commands.h"
#include "tools/rigloft/DemoCommand.h"

int main(int argc, char** argv) {
  // Paths arrive as UTF-8 on every platform.
  std::vector<std::string> args = rigloft::platform::CommandLineArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(&a[0]);
  pointers.push_back(nullptr);
  const int n = static_cast<int>(args.size());
  if (n >= 2) {
    char** commandArgs = pointers.data() + 1;
    if (std::strcmp(args[1].c_str(), "demo") == 0) return RunDemoCommand(n - 1, commandArgs);
    if (std::strcmp(args[1].c_str(), "dump") == 0) return RunDumpCommand(n - 1, commandArgs);
    if (std::strcmp(args[1].c_str(), "verify") == 0) return RunVerifyCommand(n - 1, commandArgs);
  }
  std::fprintf(stderr,
               "usage: rigloft demo [--ascii] OUT.fbx\n"
               "       rigloft dump [--full] FILE.fbx\n"
               "       rigloft verify FILE.fbx\n");
  return 2;
}
