// rigloft demo [--ascii] OUT.fbx: writes the file of a new scene (its
// standing objects only: camera switcher, seven default cameras, global
// settings) through the exporter, binary unless --ascii.
//
// argv[0] is the command name. Exit codes: 0 written, 1 the export failed
// (the exporter's code and text on err), 2 wrong usage.
#pragma once

#include <cstdio>

int RunDemoCommand(int argc, char** argv);
int RunDemoCommand(int argc, char** argv, std::FILE* out, std::FILE* err);
