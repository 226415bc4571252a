/*
 * Resolves a class id or ProgID through the registry file to an InprocServer32 path. It loads that
 * module through a process-wide cache keyed by path and asks its DllGetClassObject for a class
 * factory that makes the object. Each lookup reads the registry file again. A module stays cached,
 * under the mutex, until freeUnusedModules sees its DllCanUnloadNow answer S_OK. The ProgID
 * overload of createInstance runs classIdOf and then the class-id overload.
 */
#include "platform/com/Activation.h"

#include <dlfcn.h>

#include "platform/com/Module.h"
#include "platform/com/Registry.h"

namespace vorna::com {

namespace {

void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string loaderError(const std::string& path) {
  // dlerror returns null when no loader error is recorded, so a fixed message is used instead.
  const char* text = dlerror();
  return text ? std::string(text) : path + ": cannot load the module";
}

}  // namespace

ModuleCache::~ModuleCache() = default;

HRESULT ModuleCache::load(const std::string& path, const LoadedModule** module, std::string* error) {
  // The lock spans the dlopen, so two threads asking for the same path load it once.
  std::lock_guard<std::mutex> guard(lock_);
  const auto it = modules_.find(path);
  // std::map nodes do not move when others are inserted, so the returned pointer stays valid until
  // freeUnusedModules erases the entry.
  if (it != modules_.end()) {
    *module = &it->second;
    return S_OK;
  }
  LoadedModule m;
  m.path = path;
  // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here instead of at a
  // later call. RTLD_LOCAL keeps the module's symbols away from other modules.
  m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m.handle) {
    // dlerror names the file and the reason.
    setError(error, loaderError(path));
    return CO_E_DLLNOTFOUND;
  }
  m.getClassObject = reinterpret_cast<decltype(m.getClassObject)>(dlsym(m.handle, "DllGetClassObject"));
  m.canUnloadNow = reinterpret_cast<decltype(m.canUnloadNow)>(dlsym(m.handle, "DllCanUnloadNow"));
  m.registerServer = reinterpret_cast<decltype(m.registerServer)>(dlsym(m.handle, "DllRegisterServer"));
  m.unregisterServer = reinterpret_cast<decltype(m.unregisterServer)>(dlsym(m.handle, "DllUnregisterServer"));
  // Only the first missing export, in this order, is named.
  const char* missing = !m.getClassObject     ? "DllGetClassObject"
                        : !m.canUnloadNow     ? "DllCanUnloadNow"
                        : !m.registerServer   ? "DllRegisterServer"
                        : !m.unregisterServer ? "DllUnregisterServer"
                                              : nullptr;
  if (missing) {
    // A rejected module is closed and not cached, so a later load tries it again.
    dlclose(m.handle);
    setError(error, path + ": not a COM module (it does not export " + missing + ")");
    return CO_E_ERRORINDLL;
  }
  *module = &modules_.emplace(path, m).first->second;
  return S_OK;
}

int ModuleCache::freeUnusedModules() {
  std::lock_guard<std::mutex> guard(lock_);
  int freed = 0;
  for (auto it = modules_.begin(); it != modules_.end();) {
    // Erased entries invalidate any LoadedModule pointer that load gave out for them, so such
    // pointers must not be used afterwards.
    if (it->second.canUnloadNow() == S_OK) {
      dlclose(it->second.handle);
      it = modules_.erase(it);
      ++freed;
    } else {
      ++it;
    }
  }
  return freed;
}

ModuleCache& processModules() {
  // Never destroyed: objects of loaded modules may outlive static destruction.
  static ModuleCache* cache = new ModuleCache;
  return *cache;
}

HRESULT classIdOf(std::string_view clsidOrProgId, const std::string& registryFile, CLSID* clsid, std::string* error) {
  if (!clsid) return E_POINTER;
  // Text that parses as a GUID is used directly, without reading the registry.
  if (const auto g = parseGuid(clsidOrProgId)) {
    *clsid = *g;
    return S_OK;
  }
  RegistryTree tree;
  const HRESULT hr = loadRegistry(registryFile, &tree, error);
  if (FAILED(hr)) return hr;
  const std::string name(clsidOrProgId);
  // Only a plain name is looked up, under NAME\CLSID. A name containing a backslash is treated as
  // unregistered.
  const auto text = name.find('\\') == std::string::npos ? tree.value(name + "\\CLSID") : std::nullopt;
  const auto g = text ? parseGuid(*text) : std::nullopt;
  if (!g) {
    setError(error, name + ": no such class registered in " + registryFile);
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  *clsid = *g;
  return S_OK;
}

HRESULT createInstance(REFCLSID clsid, IUnknown* outer, REFIID riid, void** out, const std::string& registryFile,
                       std::string* error) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Under aggregation the outer object may ask only for IUnknown.
  if (outer && !(riid == IUnknown::iid)) {
    setError(error, formatGuid(clsid) + ": aggregation asks for IUnknown only");
    return CLASS_E_NOAGGREGATION;
  }
  RegistryTree tree;
  HRESULT hr = loadRegistry(registryFile, &tree, error);
  if (FAILED(hr)) return hr;
  const auto path = tree.value("CLSID\\" + formatGuid(clsid) + "\\InprocServer32");
  if (!path || path->empty()) {
    setError(error, formatGuid(clsid) + ": class not registered in " + registryFile);
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  const LoadedModule* module = nullptr;
  hr = processModules().load(*path, &module, error);
  if (FAILED(hr)) return hr;
  IClassFactory* factory = nullptr;
  hr = module->getClassObject(clsid, IClassFactory::iid, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) {
    setError(error, *path + ": the module does not offer class " + formatGuid(clsid) + " (" + hresultName(hr) + ")");
    return hr;
  }
  hr = factory->CreateInstance(outer, riid, out);
  // The factory is released whether or not CreateInstance succeeded, and *out holds whatever it
  // produced.
  factory->Release();
  if (FAILED(hr)) setError(error, *path + ": creating " + formatGuid(clsid) + " failed (" + hresultName(hr) + ")");
  return hr;
}

HRESULT createInstance(std::string_view clsidOrProgId, IUnknown* outer, REFIID riid, void** out,
                       const std::string& registryFile, std::string* error) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CLSID clsid;
  const HRESULT hr = classIdOf(clsidOrProgId, registryFile, &clsid, error);
  if (FAILED(hr)) return hr;
  return createInstance(clsid, outer, riid, out, registryFile, error);
}

}  // namespace vorna::com
