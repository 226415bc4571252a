// Effect objects made by the real modules (libinkline, libflash) loaded as a
// host loads them, without a registry.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "effects/common/EffectInterfaces.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Module.h"
#include "platform/com/Variant.h"
#include "platform/dxt/Surface.h"
#include "platform/dxt/Transform.h"
#include "support/TestSupport.h"

namespace vorna::test {

inline std::string modulePath(const char* name) { return (libDir() / (std::string("lib") + name + ".so")).string(); }

inline const com::LoadedModule& effectModule(const char* name) {
  const com::LoadedModule* module = nullptr;
  std::string error;
  EXPECT_EQ(com::processModules().load(modulePath(name), &module, &error), S_OK) << error;
  return *module;
}

// The module holding the class.
inline const char* moduleOf(const CLSID& clsid) {
  return clsid == effects::kFlashEffectClsid || clsid == effects::kFlashPropPageClsid ? "flash" : "inkline";
}

template <class T>
com::ComPtr<T> makeEffect(const CLSID& clsid) {
  com::ComPtr<IClassFactory> factory;
  EXPECT_EQ(effectModule(moduleOf(clsid)).getClassObject(clsid, IClassFactory::iid, factory.outVoid()), S_OK);
  com::ComPtr<T> object;
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(nullptr, T::iid, object.outVoid()), S_OK);
  }
  return object;
}

template <class T, class From>
com::ComPtr<T> as(const com::ComPtr<From>& from) {
  com::ComPtr<T> to;
  if (from) from->QueryInterface(T::iid, to.outVoid());
  return to;
}

// A w x h frame (both at least 2) whose red runs across, green down, and blue
// is their exclusive or: every look changes it visibly.
inline dxt::Image gradientFrame(int w, int h) {
  dxt::Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t r = static_cast<uint32_t>(x * 255 / (w - 1)), g = static_cast<uint32_t>(y * 255 / (h - 1));
      img.at(x, y) = 0xFF000000u | r << 16 | g << 8 | ((r ^ g) & 0xFF);
    }
  }
  return img;
}

}  // namespace vorna::test
