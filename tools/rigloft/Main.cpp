// rigloft: the command-line front end. The command table below is the only
// place that knows every command.
#include <cstring>
#include <iostream>

#include "tools/rigloft/Commands.h"

namespace {

using rigloft::tools::kExitSuccess;
using rigloft::tools::kExitUsage;

struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

const Command kCommands[] = {
    {"export", rigloft::tools::RunExportCommand, "export a scene file to FBX through the plug-in"},
    {"demo", rigloft::tools::RunDemoCommand, "export the built-in sample scene"},
// Slots of the FBX inspection commands, present when rigloft_fbx_commands is built.
#if defined(RIGLOFT_HAVE_FBX_COMMANDS)
    {"dump", rigloft::tools::RunDumpCommand, "print the records of an FBX file"},
    {"verify", rigloft::tools::RunVerifyCommand, "check an FBX file"},
#endif
};

void PrintUsage(std::ostream& out) {
  out << "usage: rigloft COMMAND [ARGS...]\n\ncommands:\n";
  for (const Command& c : kCommands) out << "  " << c.name << std::string(10 - std::strlen(c.name), ' ') << c.summary << "\n";
  out << "\nrun 'rigloft COMMAND --help' for the arguments of a command\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(std::cerr);
    return kExitUsage;
  }
  const char* name = argv[1];
  if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 || std::strcmp(name, "help") == 0) {
    PrintUsage(std::cout);
    return kExitSuccess;
  }
  for (const Command& c : kCommands)
    if (std::strcmp(name, c.name) == 0) return c.run(argc - 1, argv + 1);
  std::cerr << "rigloft: unknown command '" << name << "'\n\n";
  PrintUsage(std::cerr);
  return kExitUsage;
}
