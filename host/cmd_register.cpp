// vorna register MODULE... / vorna unregister MODULE...: loads each module and
// calls its DllRegisterServer or DllUnregisterServer, which write into the
// registry file (--registry FILE, else the default place).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>

#include "host/cli.h"
#include "platform/com/Activation.h"
#include "platform/com/Registry.h"

namespace vorna::host {

// Modules run in the given order and the first failure throws, leaving modules already handled
// changed in the registry file; freeUnusedModules is reached only when every module succeeds.
void registerModules(const std::vector<std::string>& modules, bool install, bool quiet) {
  const std::string registry = com::registryPath();
  // A damaged registry is reported here, with its line, before any module runs.
  com::RegistryTree tree;
  std::string error;
  if (FAILED(com::loadRegistry(registry, &tree, &error))) throw CommandError("", error);
  for (const std::string& given : modules) {
    std::error_code ec;
    // Relative names are made absolute against the working directory, and a missing or non-regular
    // file stops the command before that module is loaded.
    const std::filesystem::path path = std::filesystem::absolute(given, ec);
    if (ec || !std::filesystem::is_regular_file(path, ec)) throw CommandError(given, "no such module file");
    // The canonical path is the one loaded and printed, so symlinks and .. parts are resolved.
    const std::string full = std::filesystem::canonical(path, ec).string();
    const com::LoadedModule* module = nullptr;
    if (FAILED(com::processModules().load(full, &module, &error))) throw CommandError("", error);
    const HRESULT hr = install ? module->registerServer() : module->unregisterServer();
    if (FAILED(hr)) {
      throw CommandError(full, std::string(install ? "registration" : "unregistration") + " failed (" +
                                   hresultName(hr) + ") in " + registry);
    }
    if (!quiet) std::printf("%s %s in %s\n", install ? "registered" : "unregistered", full.c_str(), registry.c_str());
  }
  com::processModules().freeUnusedModules();
}

std::string programPath() {
  std::error_code ec;
  // Resolves the running executable through the Linux /proc link, so this works only where /proc
  // is mounted.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw CommandError("/proc/self/exe", ec.message());
  return exe.string();
}

std::string builtModulePath(const std::string& name) {
  const std::filesystem::path exe = programPath();
  // Two levels up from the executable, then lib: for /opt/vorna/bin/vorna and name film this gives
  // /opt/vorna/lib/libfilm.so.
  return (exe.parent_path().parent_path() / "lib" / ("lib" + name + ".so")).string();
}

void addRegisterCommands(CLI::App& app, GlobalOptions&) {
  // One loop builds both subcommands; install picks the name, the help text and which server entry
  // point runs.
  for (const bool install : {true, false}) {
    auto* cmd = app.add_subcommand(install ? "register" : "unregister",
                                   install ? "Register COM modules' classes in the registry file"
                                           : "Remove COM modules' classes from the registry file");
    // The vector lives in a shared_ptr so the storage CLI11 fills at parse time outlives this
    // function; the callback holds a reference to it.
    auto modules = std::make_shared<std::vector<std::string>>();
    cmd->add_option("MODULE", *modules, "Module file (lib<name>.so)")->required();
    cmd->callback([modules, install] { registerModules(*modules, install, false); });
  }
}

}  // namespace vorna::host
