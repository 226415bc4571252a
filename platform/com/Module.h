// What a module (an in-process server: a shared library) is built from: a
// table of its classes, from which the module-export helper answers the four
// exported functions DllGetClassObject, DllCanUnloadNow, DllRegisterServer
// and DllUnregisterServer.
//
// A module writes, in one source file:
//
//   const ModuleClass kClasses[] = {{.clsid = ..., .coclass = "DXTFlashEffect", ...}};
//   const ModuleInfo kModule{.classes = kClasses, .typeLib = &kTypeLib};
//   VORNA_COM_MODULE(kModule)
//
// and builds with vorna_add_module() in CMake, whose version script exports
// exactly those four functions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/Registry.h"
#include "platform/com/Unknown.h"

using BOOL = int32_t;

struct IClassFactory : IUnknown {
  static constexpr IID iid = vorna::com::guid("{00000001-0000-0000-C000-000000000046}");
  // Makes an object and asks it for riid. CLASS_E_NOAGGREGATION when outer is
  // given and riid is not IUnknown, or the class cannot be aggregated.
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) = 0;
  // Keeps the module loaded (lock true) or lets it go again (false).
  virtual HRESULT LockServer(BOOL lock) = 0;
};

namespace vorna::com {

// One registry key of a registration script: created (with its values) when
// the script is applied, deleted with everything below it when the script is
// removed. forceRemove: deleted with its subkeys before it is written.
// noRemove: kept on removal (only its listed subkeys are removed).
struct ScriptKey {
  std::string name;  // one component, or several joined by '\'
  std::optional<std::string> defaultValue;
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<ScriptKey> subkeys;
  bool forceRemove = false;
  bool noRemove = false;
};
using RegScript = std::vector<ScriptKey>;

// Applies a script at the root of the tree; false when a key path is bad.
bool applyScript(RegistryTree& tree, const RegScript& script);
// Removes what a script wrote (never failing: missing keys are passed over).
void removeScript(RegistryTree& tree, const RegScript& script);

struct ModuleClass;

// Makes an object of the class, aggregated by outer when given, and asks it
// for riid. The factory has already refused aggregation that is not allowed.
using CreateFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** out);

struct ModuleClass {
  CLSID clsid;
  const char* coclass;                   // "DXTFlashEffect": the default value of its keys
  const char* progId;                    // "DXImageTransform.Vorna.DXTFlashEffect.1"; nullptr: none
  const char* versionIndependentProgId;  // "DXImageTransform.Vorna.DXTFlashEffect"; nullptr: none
  const char* threadingModel;            // "Both", "Apartment"
  CreateFunction create;
  bool aggregatable = true;
  std::span<const CATID> categories = {};  // implemented component categories
  // The class's registration script; nullptr for the standard one
  // (standardClassScript). A module with another layout (a filter's extra
  // keys, for example) gives its own.
  RegScript (*script)(const ModuleClass& cls, const std::string& modulePath) = nullptr;
};

// The standard script: the current ProgID key (default value the coclass
// name, subkey CLSID), the version-independent ProgID key (the same, plus
// CurVer), and under CLSID (never removed) the class key, rewritten from
// scratch, with ProgID, VersionIndependentProgID, an empty Programmable and
// InprocServer32 (the module path and ThreadingModel).
RegScript standardClassScript(const ModuleClass& cls, const std::string& modulePath);

// One interface a type library describes.
struct TypeLibInterface {
  IID iid;
  const char* name;  // "IDXTFlashEffect"
};

struct TypeLibInfo {
  GUID libid;
  uint16_t major = 1;
  uint16_t minor = 0;
  uint32_t lcid = 0;
  const char* name;        // "FLASHLib"
  const char* helpString;  // "Flash 1.0 Type Library"
  std::span<const TypeLibInterface> interfaces = {};
};

struct ModuleInfo {
  std::span<const ModuleClass> classes;
  // The type library the module carries, nullptr for none.
  const TypeLibInfo* typeLib = nullptr;
  // Whether registration registers a type library: the module's own, else a
  // ".tlb" file beside the module (see readTypeLibFile); failing when neither
  // exists.
  bool registerTypeLib = false;
};

// A ".tlb" file: lines "key value" with keys library (the LIBID), version
// (MAJOR.MINOR), lcid (hexadecimal), name, help, and any number of
// "interface {IID} NAME"; the first line is "vorna type library 1".
// Nothing, with *error set, for a missing or malformed file.
struct TypeLibFile {
  TypeLibInfo info;
  std::vector<TypeLibInterface> interfaces;
  std::vector<std::string> names;  // storage for the names info points at
};
std::optional<TypeLibFile> readTypeLibFile(const std::string& path, std::string* error);

// The export helpers (the VORNA_COM_MODULE macro calls them).
HRESULT moduleGetClassObject(const ModuleInfo& module, REFCLSID clsid, REFIID riid, void** out);
HRESULT moduleCanUnloadNow();
// Registers into the tree: every class's script, its component categories,
// then the type library with the module's folder as help folder. Stops at
// the first failure and returns it.
HRESULT registerModule(const ModuleInfo& module, const std::string& modulePath, RegistryTree& tree);
// Removes the categories and runs each script in removal mode; the type
// library stays registered. Always S_OK.
HRESULT unregisterModule(const ModuleInfo& module, const std::string& modulePath, RegistryTree& tree);
// The same on the registry file (registryPath()); nothing is written when
// registration fails.
HRESULT moduleRegisterServer(const ModuleInfo& module, const void* addressInModule);
HRESULT moduleUnregisterServer(const ModuleInfo& module, const void* addressInModule);

// Full path of the shared library (or program) holding the address.
std::string modulePathOf(const void* addressInModule);

}  // namespace vorna::com

// The four exports of a module, answered from the ModuleInfo `info`.
#define VORNA_COM_MODULE(info)                                                                               \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid_, REFIID riid_, \
                                                                              void** out_) {                 \
    return ::vorna::com::moduleGetClassObject(info, clsid_, riid_, out_);                                    \
  }                                                                                                          \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {                              \
    return ::vorna::com::moduleCanUnloadNow();                                                               \
  }                                                                                                          \
  extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {                            \
    return ::vorna::com::moduleRegisterServer(info, reinterpret_cast<const void*>(&DllRegisterServer));      \
  }                                                                                                          \
  extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {                          \
    return ::vorna::com::moduleUnregisterServer(info, reinterpret_cast<const void*>(&DllUnregisterServer));  \
  }
