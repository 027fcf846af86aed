#pragma once
// Lays out a new server directory: the system settings file, the network
// file directory, both databases with every table, starter lookup values and
// users, the print templates and the default tab settings; optionally demo
// work requests. Used by KestaInit.

#include "platform/base/Error.h"
#include "tools/DemoData.h"

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kesta::tools {

// Exit codes of KestaInit.
namespace exitcode {
inline constexpr int Ok = 0;
inline constexpr int Failed = 1;        // something went wrong; nothing was left behind
inline constexpr int Usage = 2;         // bad command line
inline constexpr int AlreadyThere = 3;  // the directory already holds a server directory
}  // namespace exitcode

// A failure of KestaInit; its code is the program's exit code.
class InitError : public Error {
 public:
  InitError(int exitCode, const std::string& message) : Error(exitCode, message) {}
  int exitCode() const { return code(); }
};

// The names of the files and directories a server directory is made of.
namespace layout {
inline constexpr const char* SettingsFile = "KestaSys.ini";
inline constexpr const char* LogDir = "Log";
inline constexpr const char* LookupsDir = "Lookups";
inline constexpr const char* NetDir = "Net";
inline constexpr const char* TemplateDir = "Template";
inline constexpr const char* PrintTemplateDir = "Template/Print";
inline constexpr const char* TabSettingsFile = "Default.zkp";
inline constexpr const char* HelpFile = "Kesta.htm";
inline constexpr const char* ReadMeFile = "ReadMe.HTM";
// The list template of tables other than the work requests.
inline constexpr const char* TableTemplateFile = "Table.htm";
}  // namespace layout

struct InitOptions {
  std::string directory;
  bool demo = false;     // demo passwords and demo work requests
  int demoRequests = 0;  // with demo: how many work requests
};

struct InitResult {
  std::string directory;  // absolute
  std::vector<StarterUser> users;
  DemoSummary demo;
};

// Makes the server directory. Throws InitError; on any failure the
// directory is as it was before (a directory made for it is removed again).
InitResult makeServerDirectory(const InitOptions& options);

// The command line of KestaInit: DIR [--demo N]. Writes the report to out and
// messages to err; returns the exit code.
int runKestaInit(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kesta::tools
