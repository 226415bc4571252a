// The effect objects the fuzz targets drive: made by the built modules
// (libinkline.so, libflash.so, loaded as a host loads them, without a
// registry) and reached only through their interfaces by the host's effect
// client.
#pragma once

#include <cstdlib>
#include <string>

#include "effects/common/EffectInterfaces.h"
#include "host/effect_client.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Module.h"

namespace vorna::fuzz {

constexpr int kEffectCount = 3;

// Effect `which` (0 text, 1 image, 2 film) attached to client; aborts when
// the module cannot make it (a broken build, not a finding).
inline void makeEffect(int which, host::EffectClient* client) {
  const CLSID clsids[kEffectCount] = {effects::kInklineEffectClsid, effects::kImageOutEffectClsid,
                                      effects::kFlashEffectClsid};
  const char* modules[kEffectCount] = {"libinkline.so", "libinkline.so", "libflash.so"};
  const com::LoadedModule* module = nullptr;
  std::string error;
  if (FAILED(com::processModules().load(std::string(VORNA_LIB_PATH) + "/" + modules[which], &module, &error))) abort();
  com::ComPtr<IClassFactory> factory;
  com::ComPtr<IUnknown> object;
  if (FAILED(module->getClassObject(clsids[which], IClassFactory::iid, factory.outVoid())) ||
      FAILED(factory->CreateInstance(nullptr, IUnknown::iid, object.outVoid())) || !client->attach(object.get())) {
    abort();
  }
}

}  // namespace vorna::fuzz
