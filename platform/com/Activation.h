// Creating objects through the registry, as a host does: the class id (or a
// ProgID's class id) leads to the InprocServer32 key, whose module is loaded
// with dlopen (once per path) and asked for the class factory through its
// DllGetClassObject. Modules stay loaded until freeUnusedModules finds that
// they can unload.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/com/Unknown.h"

namespace vorna::com {

// The exports of one loaded module.
struct LoadedModule {
  std::string path;
  void* handle = nullptr;
  HRESULT (*getClassObject)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT (*canUnloadNow)() = nullptr;
  HRESULT (*registerServer)() = nullptr;
  HRESULT (*unregisterServer)() = nullptr;
};

class ModuleCache {
 public:
  ModuleCache() = default;
  ~ModuleCache();  // leaves the modules loaded: objects may still live
  ModuleCache(const ModuleCache&) = delete;
  ModuleCache& operator=(const ModuleCache&) = delete;

  // The module at path, loaded on first use. CO_E_DLLNOTFOUND when it cannot
  // be loaded, CO_E_ERRORINDLL when it lacks one of the four exports; *error
  // then names the file and the reason.
  HRESULT load(const std::string& path, const LoadedModule** module, std::string* error);

  // Unloads every module whose DllCanUnloadNow answers S_OK; their number.
  int freeUnusedModules();

 private:
  std::mutex lock_;
  std::map<std::string, LoadedModule> modules_;
};

// The process's module cache.
ModuleCache& processModules();

// The class id of "{...}" text, or of a ProgID as the registry gives it
// (current or version-independent). REGDB_E_READREGDB for a damaged registry,
// CLASS_E_CLASSNOTAVAILABLE for an unknown ProgID; *error says which.
HRESULT classIdOf(std::string_view clsidOrProgId, const std::string& registryFile, CLSID* clsid, std::string* error);

// Makes an object of the class (aggregated by outer when given) and asks it
// for riid. CLASS_E_CLASSNOTAVAILABLE when the registry has no module for
// the class or the module does not offer it; CLASS_E_NOAGGREGATION when outer
// is given and riid is not IUnknown; the loader's statuses for a module that
// fails to load. *error (when given) says what failed, naming the file.
HRESULT createInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** out, const std::string& registryFile,
                       std::string* error);
HRESULT createInstance(std::string_view clsidOrProgId, IUnknown* outer, REFIID riid, void** out,
                       const std::string& registryFile, std::string* error);

}  // namespace vorna::com
