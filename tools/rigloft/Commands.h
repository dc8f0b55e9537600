// The commands of the rigloft program. Each takes the arguments after the
// command name (argv[0] is the command name itself) and returns the exit
// status: 0 success, 1 the export (or check) failed, 2 bad usage or a bad
// input file.
#pragma once

namespace rigloft::tools {

constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// rigloft export SCENE.json OUT.fbx [options]   (ExportCommand.cpp)
int RunExportCommand(int argc, char** argv);
// rigloft demo [OUT.fbx]                        (DemoCommand.cpp)
int RunDemoCommand(int argc, char** argv);
// rigloft dump / rigloft verify (DumpCommand.cpp, VerifyCommand.cpp in the
// library rigloft_fbx_commands; the program links them when that library
// exists, see tools/rigloft/CMakeLists.txt).
int RunDumpCommand(int argc, char** argv);
int RunVerifyCommand(int argc, char** argv);

}  // namespace rigloft::tools
