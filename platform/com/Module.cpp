/*
 * Serves a module's COM classes and writes or removes their registry entries. moduleGetClassObject
 * finds a ModuleClass row by clsid and hands out a ClassFactory that is made on first request and
 * then kept; LockServer and moduleCanUnloadNow share the module lock count. Registration turns
 * each class into a RegScript (its own, or standardClassScript), which applyScript writes and
 * removeScript undoes; it also adds component categories and records the type library, taken
 * either from ModuleInfo or from a .tlb text file beside the module. moduleRegisterServer and
 * moduleUnregisterServer find the module's file with dladdr and run these steps inside
 * updateRegistry.
 */
#include "platform/com/Module.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "platform/com/ModuleLock.h"

namespace vorna::com {

namespace {

// One per class, made on first request and kept until the module unloads.
// Its references do not keep the module loaded; LockServer does.
class ClassFactory final : public IClassFactory {
 public:
  // Holds a reference to the class row, so the ModuleInfo must outlive the factory.
  explicit ClassFactory(const ModuleClass& cls) : cls_(cls) {}

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == IUnknown::iid || riid == IClassFactory::iid)
      return getInterface(static_cast<IClassFactory*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are only reported: Release never deletes, because the slot's unique_ptr in
  // factories() owns the factory.
  ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override { return refs_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Aggregation is allowed only when the outer object asks for IUnknown and the class is
    // aggregatable; otherwise CLASS_E_NOAGGREGATION is returned.
    if (outer && (!(riid == IUnknown::iid) || !cls_.aggregatable)) return CLASS_E_NOAGGREGATION;
    return cls_.create(outer, riid, out);
  }
  // Each TRUE must be paired with a FALSE, because the lock count decides moduleCanUnloadNow.
  HRESULT LockServer(BOOL lock) override {
    if (lock) {
      moduleLock();
    } else {
      moduleUnlock();
    }
    return S_OK;
  }

 private:
  const ModuleClass& cls_;
  std::atomic<ULONG> refs_{1};  // the module's own
};

// Guards factories(), so two threads asking for the same class end up with one factory.
std::mutex gFactoryLock;
struct FactorySlot {
  const ModuleClass* cls;
  std::unique_ptr<ClassFactory> factory;
};
// A function-local static, so the list is built on first use.
std::vector<FactorySlot>& factories() {
  static std::vector<FactorySlot> slots;
  return slots;
}

std::string guidText(const GUID& g) { return formatGuid(g); }

// Lowercase hexadecimal without padding: 1033 gives "409".
std::string lcidText(uint32_t lcid) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", lcid);
  return text;
}

HRESULT registerTypeLib(const TypeLibInfo& lib, const std::string& file, const std::string& helpFolder,
                        RegistryTree& tree) {
  const std::string version = std::to_string(lib.major) + "." + std::to_string(lib.minor);
  const std::string base = "TypeLib\\" + guidText(lib.libid) + "\\" + version;
  bool ok = tree.setValue(base, "", lib.helpString ? lib.helpString : "");
  ok = ok && tree.setValue(base + "\\" + lcidText(lib.lcid) + "\\linux", "", file);
  ok = ok && tree.setValue(base + "\\FLAGS", "", "0");
  ok = ok && tree.setValue(base + "\\HELPDIR", "", helpFolder);
  for (const auto& itf : lib.interfaces) {
    const std::string key = "Interface\\" + guidText(itf.iid);
    ok = ok && tree.setValue(key, "", itf.name ? itf.name : "");
    ok = ok && tree.setValue(key + "\\TypeLib", "", guidText(lib.libid));
    ok = ok && tree.setValue(key + "\\TypeLib", "Version", version);
  }
  return ok ? S_OK : SELFREG_E_TYPELIB;
}

std::string classKey(const ModuleClass& cls) { return "CLSID\\" + guidText(cls.clsid); }

}  // namespace

// Walks each key depth-first: it creates the key, then sets its default value, then its named
// values, then recurses into its subkeys.
bool applyScript(RegistryTree& tree, const RegScript& script) {
  struct Walk {
    RegistryTree& tree;
    bool apply(const std::string& parent, const ScriptKey& key) {
      const std::string path = parent.empty() ? key.name : parent + "\\" + key.name;
      // forceRemove deletes an existing key with all its subkeys first, so entries left from an
      // earlier registration do not survive.
      if (key.forceRemove) tree.remove(path);
      // Returns at the first failure; whatever earlier keys already wrote stays in the tree.
      if (!tree.create(path)) return false;
      if (key.defaultValue && !tree.setValue(path, "", *key.defaultValue)) return false;
      for (const auto& [name, value] : key.values) {
        if (!tree.setValue(path, name, value)) return false;
      }
      for (const auto& sub : key.subkeys) {
        if (!apply(path, sub)) return false;
      }
      return true;
    }
  } walk{tree};
  for (const auto& key : script) {
    if (!walk.apply("", key)) return false;
  }
  return true;
}

void removeScript(RegistryTree& tree, const RegScript& script) {
  struct Walk {
    RegistryTree& tree;
    void remove(const std::string& parent, const ScriptKey& key) {
      const std::string path = parent.empty() ? key.name : parent + "\\" + key.name;
      // A key without noRemove is deleted along with its whole subtree, so its subkeys need no
      // visit. A noRemove key stays, and only its subkeys are visited.
      if (!key.noRemove) {
        tree.remove(path);
        return;
      }
      for (const auto& sub : key.subkeys) remove(path, sub);
    }
  } walk{tree};
  for (const auto& key : script) walk.remove("", key);
}

namespace {

ScriptKey scriptKey(std::string name, std::optional<std::string> defaultValue = std::nullopt) {
  ScriptKey key;
  key.name = std::move(name);
  key.defaultValue = std::move(defaultValue);
  return key;
}

}  // namespace

// Builds ProgID and version-independent ProgID keys that point at the clsid, the latter with
// CurVer when both exist. It also builds CLSID\{clsid}, holding the ProgID names, Programmable,
// and InprocServer32 set to the module path.
RegScript standardClassScript(const ModuleClass& cls, const std::string& modulePath) {
  const std::string clsid = guidText(cls.clsid);
  RegScript script;
  if (cls.progId) {
    ScriptKey current = scriptKey(cls.progId, cls.coclass);
    current.subkeys.push_back(scriptKey("CLSID", clsid));
    script.push_back(std::move(current));
  }
  if (cls.versionIndependentProgId) {
    ScriptKey vi = scriptKey(cls.versionIndependentProgId, cls.coclass);
    if (cls.progId) vi.subkeys.push_back(scriptKey("CurVer", cls.progId));
    vi.subkeys.push_back(scriptKey("CLSID", clsid));
    script.push_back(std::move(vi));
  }
  ScriptKey key = scriptKey(clsid, cls.coclass);
  key.forceRemove = true;
  if (cls.progId) key.subkeys.push_back(scriptKey("ProgID", cls.progId));
  if (cls.versionIndependentProgId) {
    key.subkeys.push_back(scriptKey("VersionIndependentProgID", cls.versionIndependentProgId));
  }
  key.subkeys.push_back(scriptKey("Programmable"));
  ScriptKey server = scriptKey("InprocServer32", modulePath);
  // A class that names no threading model is registered as "Apartment".
  server.values.emplace_back("ThreadingModel", cls.threadingModel ? cls.threadingModel : "Apartment");
  key.subkeys.push_back(std::move(server));
  ScriptKey classes = scriptKey("CLSID");
  // The shared CLSID key is kept on unregistration; only this class's subtree is removed.
  classes.noRemove = true;
  classes.subkeys.push_back(std::move(key));
  script.push_back(std::move(classes));
  return script;
}

// Reads the header line, then "key value" lines for library, version, lcid, name, help and
// interface. Blank lines are skipped and any other key fails; a repeated key overwrites the
// earlier value, while interface lines accumulate. When error is given, failures are written there
// as "path: reason".
std::optional<TypeLibFile> readTypeLibFile(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<TypeLibFile> {
    if (error) *error = path + ": " + why;
    return std::nullopt;
  };
  std::ifstream in(path);
  if (!in) return fail("no type library file");
  std::string line;
  if (!std::getline(in, line) || line != "vorna type library 1") return fail("not a type library file");
  TypeLibFile file;
  file.names.reserve(64);
  bool haveLib = false;
  std::vector<std::pair<GUID, std::string>> interfaces;
  std::string name, help;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "library") {
      const auto g = parseGuid(rest);
      if (!g) return fail("bad library identifier: " + rest);
      file.info.libid = *g;
      haveLib = true;
    } else if (key == "version") {
      unsigned major = 0, minor = 0;
      // "1.0" gives major 1 and minor 0; a part above 0xFFFF is refused because the fields are
      // 16-bit.
      if (std::sscanf(rest.c_str(), "%u.%u", &major, &minor) != 2 || major > 0xFFFF || minor > 0xFFFF) {
        return fail("bad version: " + rest);
      }
      file.info.major = static_cast<uint16_t>(major);
      file.info.minor = static_cast<uint16_t>(minor);
    } else if (key == "lcid") {
      unsigned lcid = 0;
      // The lcid is read as hexadecimal, so "409" gives 1033.
      if (std::sscanf(rest.c_str(), "%x", &lcid) != 1) return fail("bad lcid: " + rest);
      file.info.lcid = lcid;
    } else if (key == "name") {
      name = rest;
    } else if (key == "help") {
      help = rest;
    } else if (key == "interface") {
      const size_t cut = rest.find(' ');
      const auto g = parseGuid(rest.substr(0, cut));
      if (!g) return fail("bad interface identifier: " + rest);
      // "{guid} Name" is split at the first space; a line that holds only the GUID gets an empty
      // name.
      interfaces.emplace_back(*g, cut == std::string::npos ? "" : rest.substr(cut + 1));
    } else {
      return fail("unknown line: " + line);
    }
  }
  if (!haveLib) return fail("no library identifier");
  // Names live in a list that is not resized after this point.
  file.names.clear();
  // names[0] is the library name, names[1] the help, and names[2 + i] the name of interface i.
  // interfaces[i].name stays null, for the caller to point into names.
  file.names.reserve(interfaces.size() + 2);
  file.names.push_back(name);
  file.names.push_back(help);
  for (const auto& [iid, itfName] : interfaces) {
    file.names.push_back(itfName);
    file.interfaces.push_back({iid, nullptr});
  }
  return file;
}

HRESULT moduleGetClassObject(const ModuleInfo& module, REFCLSID clsid, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const ModuleClass* cls = nullptr;
  // Scans every row without stopping, so when clsids repeat the last matching row is used.
  for (const auto& c : module.classes) {
    if (c.clsid == clsid) cls = &c;
  }
  if (!cls) return CLASS_E_CLASSNOTAVAILABLE;
  ClassFactory* factory = nullptr;
  {
    std::lock_guard<std::mutex> lock(gFactoryLock);
    for (auto& slot : factories()) {
      // Factories are matched by the address of their row, not by clsid.
      if (slot.cls == cls) factory = slot.factory.get();
    }
    if (!factory) {
      auto made = std::unique_ptr<ClassFactory>(new (std::nothrow) ClassFactory(*cls));
      if (!made) return E_OUTOFMEMORY;
      factory = made.get();
      // Pushing may reallocate the vector, but the factory itself sits behind its unique_ptr, so
      // the pointer in factory stays valid after the lock is released.
      factories().push_back({cls, std::move(made)});
    }
  }
  return factory->QueryInterface(riid, out);
}

// S_OK only when no lock is held; factory references are not counted.
HRESULT moduleCanUnloadNow() { return moduleLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT registerModule(const ModuleInfo& module, const std::string& modulePath, RegistryTree& tree) {
  for (const auto& cls : module.classes) {
    const RegScript script = cls.script ? cls.script(cls, modulePath) : standardClassScript(cls, modulePath);
    if (!applyScript(tree, script)) return SELFREG_E_CLASS;
    for (const auto& catid : cls.categories) {
      // Each category is created under Component Categories and under the class key's Implemented
      // Categories.
      if (!tree.create("Component Categories\\" + guidText(catid)) ||
          !tree.create(classKey(cls) + "\\Implemented Categories\\" + guidText(catid))) {
        return SELFREG_E_CLASS;
      }
    }
  }
  // Type library registration is optional, and a built-in TypeLibInfo takes precedence over a .tlb
  // file.
  if (!module.registerTypeLib) return S_OK;
  const std::string helpFolder = std::filesystem::path(modulePath).parent_path().string();
  if (module.typeLib) return registerTypeLib(*module.typeLib, modulePath, helpFolder, tree);
  // /lib/fx.so gives /lib/fx.tlb, while HELPDIR stays the module's folder, /lib.
  const std::string tlbPath = std::filesystem::path(modulePath).replace_extension(".tlb").string();
  auto file = readTypeLibFile(tlbPath, nullptr);
  if (!file) return TYPE_E_CANTLOADLIBRARY;
  // The c_str pointers come from names, which is not resized after reading, and they are used only
  // while file lives, through registerTypeLib below.
  file->info.name = file->names[0].c_str();
  file->info.helpString = file->names[1].c_str();
  for (size_t i = 0; i < file->interfaces.size(); ++i) file->interfaces[i].name = file->names[2 + i].c_str();
  file->info.interfaces = file->interfaces;
  return registerTypeLib(file->info, tlbPath, helpFolder, tree);
}

HRESULT unregisterModule(const ModuleInfo& module, const std::string& modulePath, RegistryTree& tree) {
  for (const auto& cls : module.classes) {
    // The shared Component Categories entries are left in place; only the class's own Implemented
    // Categories keys are removed.
    for (const auto& catid : cls.categories)
      tree.remove(classKey(cls) + "\\Implemented Categories\\" + guidText(catid));
    const RegScript script = cls.script ? cls.script(cls, modulePath) : standardClassScript(cls, modulePath);
    removeScript(tree, script);
  }
  return S_OK;
}

std::string modulePathOf(const void* addressInModule) {
  Dl_info info{};
  // Empty when the address lies in no loaded object or that object has no file name.
  if (!dladdr(addressInModule, &info) || !info.dli_fname) return {};
  std::error_code ec;
  const auto full = std::filesystem::canonical(info.dli_fname, ec);
  // Falls back to the name dladdr gave when canonicalising fails.
  return ec ? std::string(info.dli_fname) : full.string();
}

HRESULT moduleRegisterServer(const ModuleInfo& module, const void* addressInModule) {
  const std::string path = modulePathOf(addressInModule);
  // Without a module path, the InprocServer32 entry could not be written.
  if (path.empty()) return E_UNEXPECTED;
  return updateRegistry(
      registryPath(), [&](RegistryTree& tree) { return registerModule(module, path, tree); }, nullptr);
}

HRESULT moduleUnregisterServer(const ModuleInfo& module, const void* addressInModule) {
  const std::string path = modulePathOf(addressInModule);
  // The update's result is not checked; unregistration always reports S_OK.
  updateRegistry(
      registryPath(), [&](RegistryTree& tree) { return unregisterModule(module, path, tree); }, nullptr);
  return S_OK;
}

}  // namespace vorna::com
