// The vorna program's commands: each command file adds its subcommand to the
// application; failures are reported by throwing CommandError.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace vorna::host {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // unreadable input, unwritable output, analysis or effect failure
constexpr int kExitUsage = 2;    // bad command line, refused property value

// Options every command sees.
struct GlobalOptions {
  bool quiet = false;  // no progress display
};

// A command's failure: printed as one line "vorna: WHAT: REASON" and turned into
// the exit status.
class CommandError : public std::runtime_error {
 public:
  CommandError(const std::string& what, const std::string& reason, int exitCode = kExitFailure)
      : std::runtime_error(what.empty() ? reason : what + ": " + reason), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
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

}  // namespace vorna::host
