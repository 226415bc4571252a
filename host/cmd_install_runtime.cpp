// vorna install-runtime [--no-wait]: loads prepkit and starts the media runtime
// package through it, as the application's setup program does; when it waits,
// it also says how the package ended and fails when the package did.
#include <dlfcn.h>
#include <string.h>

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "host/cli.h"
#include "platform/fs/files.h"

namespace vorna::host {

namespace {

std::string loaderError() {
  const char* text = dlerror();
  return text ? text : "cannot load the module";
}

// prepkit sits in the lib folder beside the bin folder of this program:
// build/bin/vorna loads build/lib/libprepkit.so.
std::string prepkitPath() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw CommandError("/proc/self/exe", ec.message());
  return (exe.parent_path().parent_path() / "lib" / "libprepkit.so").string();
}

void installRuntime(bool noWait) {
  const std::string library = prepkitPath();
  void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) throw CommandError("", loaderError());
  // GoInstallWMRedist's twin that also passes on how the package ended.
  using Entry = int32_t (*)(int32_t, int32_t*, int32_t*);
  auto entry = reinterpret_cast<Entry>(dlsym(module, "GoInstallWMRedistWithStatus"));
  if (!entry) {
    std::string reason = loaderError();
    dlclose(module);
    throw CommandError(library, reason);
  }
  const std::string package = vorna::fs::mapFixedPath("c:\\temp\\WMFDist.exe");
  std::fflush(stdout);  // the package shares our standard output
  int32_t exitCode = -1, exitSignal = 0;
  const int32_t result = entry(noWait ? 0 : 1, &exitCode, &exitSignal);
  dlclose(module);
  if (result != 1) throw CommandError(package, "the runtime package could not be started");
  if (noWait) {
    std::printf("runtime package started, not waited for: %s\n", package.c_str());
    return;
  }
  if (exitSignal > 0) {
    const char* name = strsignal(exitSignal);
    throw CommandError(package, "the runtime package was ended by signal " + std::to_string(exitSignal) +
                                    (name ? std::string(" (") + name + ")" : std::string()));
  }
  if (exitCode > 0) {
    throw CommandError(package, "the runtime package failed with exit status " + std::to_string(exitCode));
  }
  std::printf("runtime package started and waited for (30 minutes at most): %s, %s\n", package.c_str(),
              exitCode == 0 ? "exit status 0" : "exit status unknown");
}

}  // namespace

void addInstallRuntimeCommand(CLI::App& app, GlobalOptions&) {
  auto* cmd = app.add_subcommand(
      "install-runtime", "Start the media runtime package (WMFDist.exe in the temporary folder) through prepkit");
  auto noWait = std::make_shared<bool>(false);
  cmd->add_flag("--no-wait", *noWait, "Return as soon as the package has started");
  cmd->callback([noWait] { installRuntime(*noWait); });
}

}  // namespace vorna::host
