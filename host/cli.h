// The vorna program's commands: each command file adds its subcommand to the
// application; failures are reported by throwing CommandError.
#pragma once

#include <string>
#include <vector>

#include "host/error.h"

namespace CLI {
class App;
}

namespace vorna::host {

// Options every command sees.
// Registers (install) or unregisters the COM classes of module files in the
// registry the process uses; quiet prints nothing. Throws CommandError naming
// the module or the registry.
void registerModules(const std::vector<std::string>& modules, bool install, bool quiet);

// The path of a module built beside this program: <exe>/../lib/lib<name>.so.
std::string builtModulePath(const std::string& name);
// This program's file (for the modules beside it).
std::string programPath();

struct GlobalOptions {
  bool quiet = false;        // no progress display
  std::string registryPath;  // --registry FILE (empty: the default place)
};

// A command's failure: printed as one line "vorna: WHAT: REASON" and turned into
// the exit status.
class CommandError : public Error {
 public:
  using Error::Error;
};

// Prints "vorna: WHAT: TEXT" on standard error: something the user should know
// about a run that goes on (a gap in a sequence, frames lost to damage).
void printNotice(const std::string& what, const std::string& text);

// Refuses (CommandError, exit 2) an output that is the same file as one of the
// inputs, before anything is written.
void refuseOutputOverInput(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                           const std::string& outputName);

// Prints a descriptor file (text or JSON); CommandError when it is damaged.
void inspectFile(const std::string& path, bool json);

void addInspectCommand(CLI::App& app, GlobalOptions& options);
void addDemoCommand(CLI::App& app, GlobalOptions& options);
void addAnalyseCommand(CLI::App& app, GlobalOptions& options);
void addRenderCommand(CLI::App& app, GlobalOptions& options);
void addInstallRuntimeCommand(CLI::App& app, GlobalOptions& options);
void addRegisterCommands(CLI::App& app, GlobalOptions& options);
void addPageCommand(CLI::App& app, GlobalOptions& options);

}  // namespace vorna::host
