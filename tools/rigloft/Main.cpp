// rigloft: the command-line front end. The command table below is the only
// place that knows every command.
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "platform/Platform.h"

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
    {"dump", [](int argc, char** argv) { return ::RunDumpCommand(argc, argv); }, "print the records of an FBX file"},
    {"verify", [](int argc, char** argv) { return ::RunVerifyCommand(argc, argv); }, "check an FBX file"},
#endif
};

void PrintUsage(std::ostream& out) {
  out << "usage: rigloft COMMAND [ARGS...]\n\ncommands:\n";
  for (const Command& c : kCommands)
    out << "  " << c.name << std::string(10 - std::strlen(c.name), ' ') << c.summary << "\n";
  out << "\nrun 'rigloft COMMAND --help' for the arguments of a command\n";
}

int Run(int rawArgc, char** rawArgv) {
  // UTF-8 arguments on every platform (Windows hands argv over in its ANSI
  // code page, which cannot hold every file name).
  std::vector<std::string> arguments = rigloft::platform::CommandLineArguments(rawArgc, rawArgv);
  std::vector<char*> pointers;
  for (std::string& a : arguments) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  const int argc = static_cast<int>(arguments.size());
  char** argv = pointers.data();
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

}  // namespace

int main(int rawArgc, char** rawArgv) {
  // Before anything is allocated: on glibc this may run the program again.
  rigloft::platform::UseBulkAllocationPolicy(rawArgv);
  // A command that runs out of memory fails (1), whichever it is; it does
  // not end the program with an abort.
  try {
    return Run(rawArgc, rawArgv);
  } catch (const std::bad_alloc&) {
    std::cerr << "rigloft: out of memory\n";
  } catch (const rigloft::platform::ConverterUnavailable& e) {
    std::cerr << "rigloft: " << e.what() << "\n";
  }
  return rigloft::tools::kExitFailed;
}
