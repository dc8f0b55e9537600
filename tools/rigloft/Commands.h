// The commands of the rigloft program. Each takes the arguments after the
// program name (argv[0] is the command name itself) and returns the exit
// status: 0 success, 1 the export failed (or the file is faulty), 2 wrong
// usage or a bad input file, 3 the export was cancelled (nothing written).
#pragma once

#include <cstdio>

namespace rigloft::tools {

constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 3;

// rigloft export SCENE.json OUT.fbx [options]   (ExportCommand.cpp)
int RunExportCommand(int argc, char** argv);
// rigloft demo [OUT.fbx]                        (DemoCommand.cpp)
int RunDemoCommand(int argc, char** argv);

}  // namespace rigloft::tools

// The FBX inspection commands (DumpCommand.cpp, VerifyCommand.cpp in the
// library rigloft_fbx_commands; the program links them when that library
// exists, see tools/rigloft/CMakeLists.txt).
//
//   rigloft dump [--full] FILE.fbx   prints the record tree, one record a line
//   rigloft verify FILE.fbx          checks the file; prints "ok" or the fault
//
// The stream overloads write to the given files instead of stdout and stderr.
int RunDumpCommand(int argc, char** argv);
int RunVerifyCommand(int argc, char** argv);

int RunDumpCommand(int argc, char** argv, std::FILE* out, std::FILE* err);
int RunVerifyCommand(int argc, char** argv, std::FILE* out, std::FILE* err);
