// The FBX inspection commands of the rigloft program.
//
//   rigloft dump [--full] FILE.fbx   prints the record tree, one record a line
//   rigloft verify FILE.fbx          checks the file; prints "ok" or the fault
//
// argv[0] is the command name. Exit codes: 0 success, 1 a faulty file (or,
// for dump, one that cannot be read to the end), 2 wrong usage. The stream
// overloads write to the given files instead of stdout and stderr.
#pragma once

#include <cstdio>

int RunDumpCommand(int argc, char** argv);
int RunVerifyCommand(int argc, char** argv);

int RunDumpCommand(int argc, char** argv, std::FILE* out, std::FILE* err);
int RunVerifyCommand(int argc, char** argv, std::FILE* out, std::FILE* err);
