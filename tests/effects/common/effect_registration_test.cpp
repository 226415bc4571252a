// What each real effect module writes into a registry of its own, as a
// table, and what unregistering leaves.
#include <gtest/gtest.h>

#include <cstdlib>

#include "EffectModules.h"
#include "platform/com/Registry.h"

namespace {

using namespace vorna;
using namespace vorna::effects;

// One class that a module registers. Each module registers every effect together with its property
// page.
struct ClassRow {
  const char* module;
  CLSID clsid;
  const char* coclass;
  const char* progId;
  const char* threading;
  bool effect;  // in the image-transform category
};

// Effects are registered with ThreadingModel Both and pages with Apartment. Only effects join the
// image-transform category.
const ClassRow kRows[] = {
    {"inkline", kInklineEffectClsid, "DXTInklineEffect", "DXImageTransform.Vorna.DXTInklineEffect", "Both", true},
    {"inkline", kInklinePropPageClsid, "DXTInklinePropPage", "DXImageTransform.Vorna.DXTInklinePropPage", "Apartment",
     false},
    {"inkline", kImageOutEffectClsid, "DXTImageOutEffect", "DXImageTransform.Vorna.DXTImageOutEffect", "Both", true},
    {"inkline", kImageOutPropPageClsid, "DXTImageOutPropPage", "DXImageTransform.Vorna.DXTImageOutPropPage",
     "Apartment", false},
    {"flash", kFlashEffectClsid, "DXTFlashEffect", "DXImageTransform.Vorna.DXTFlashEffect", "Both", true},
    {"flash", kFlashPropPageClsid, "DXTFlashPropPage", "DXImageTransform.Vorna.DXTFlashPropPage", "Apartment", false},
};

// One type library, with the interfaces it must register by name.
struct LibRow {
  const char* module;
  GUID libid;
  const char* help;
  std::vector<std::pair<IID, const char*>> interfaces;
};

const LibRow kLibs[] = {
    {"inkline",
     kInklineLibid,
     "Inkline 1.0 Type Library",
     {{kIDXTInklineEffectIid, "IDXTInklineEffect"},
      {kIDXTImageOutEffectIid, "IDXTImageOutEffect"},
      {kIDXEffectIid, "IDXEffect"}}},
    {"flash",
     kFlashLibid,
     "Flash 1.0 Type Library",
     {{kIDXTFlashEffectIid, "IDXTFlashEffect"}, {kIDXEffectIid, "IDXEffect"}}},
};

// Reads the registry file back into a tree, and fails the test with the loader's message if it
// cannot.
com::RegistryTree load(const std::string& file) {
  com::RegistryTree tree;
  std::string error;
  EXPECT_EQ(com::loadRegistry(file, &tree, &error), S_OK) << error;
  return tree;
}

TEST(EffectRegistration, EachModuleWritesItsClassesCategoriesAndTypeLibrary) {
  test::TempDir dir;
  const std::string registry = (dir / "registry").string();
  // VORNA_REGISTRY points the modules at a registry file in the temporary directory.
  setenv("VORNA_REGISTRY", registry.c_str(), 1);
  for (const char* module : {"inkline", "flash"}) {
    ASSERT_EQ(test::effectModule(module).registerServer(), S_OK) << module;
  }
  const com::RegistryTree first = load(registry);
  // Registering a second time must give a tree equal to the first one.
  for (const char* module : {"inkline", "flash"}) ASSERT_EQ(test::effectModule(module).registerServer(), S_OK);
  const com::RegistryTree tree = load(registry);
  EXPECT_TRUE(tree == first) << "registering twice gives the same keys";

  const std::string category = com::formatGuid(kImageTransformCategory);
  for (const ClassRow& row : kRows) {
    SCOPED_TRACE(row.coclass);
    const std::string id = com::formatGuid(row.clsid);
    // The versioned ProgID is the version-independent ProgID plus ".1", and CurVer points to it.
    const std::string current = std::string(row.progId) + ".1";
    const std::string key = "CLSID\\" + id;
    EXPECT_EQ(tree.value(key), row.coclass);
    EXPECT_EQ(tree.value(key + "\\ProgID"), current);
    EXPECT_EQ(tree.value(key + "\\VersionIndependentProgID"), row.progId);
    EXPECT_NE(tree.find(key + "\\Programmable"), nullptr);
    // The server path is stored in canonical form, so it is compared against the canonical module
    // path.
    EXPECT_EQ(tree.value(key + "\\InprocServer32"), std::filesystem::canonical(test::modulePath(row.module)).string());
    EXPECT_EQ(tree.value(key + "\\InprocServer32", "ThreadingModel"), row.threading);
    EXPECT_EQ(tree.value(current), row.coclass);
    EXPECT_EQ(tree.value(current + "\\CLSID"), id);
    EXPECT_EQ(tree.value(row.progId), row.coclass);
    EXPECT_EQ(tree.value(std::string(row.progId) + "\\CurVer"), current);
    EXPECT_EQ(tree.value(std::string(row.progId) + "\\CLSID"), id);
    // The category key is present only for rows marked as effects.
    EXPECT_EQ(tree.find(key + "\\Implemented Categories\\" + category) != nullptr, row.effect);
  }
  for (const LibRow& lib : kLibs) {
    SCOPED_TRACE(lib.module);
    const std::string base = "TypeLib\\" + com::formatGuid(lib.libid) + "\\1.0";
    EXPECT_EQ(tree.value(base), lib.help);
    // The library path is kept under locale 409 and platform key "linux".
    EXPECT_EQ(tree.value(base + "\\409\\linux"), std::filesystem::canonical(test::modulePath(lib.module)).string());
    EXPECT_EQ(tree.value(base + "\\HELPDIR"), test::libDir().string());
    for (const auto& [iid, name] : lib.interfaces) {
      EXPECT_EQ(tree.value("Interface\\" + com::formatGuid(iid)), name);
      EXPECT_EQ(tree.value("Interface\\" + com::formatGuid(iid) + "\\TypeLib", "Version"), "1.0");
    }
  }

  // Unregistering removes every CLSID and ProgID key, but leaves the TypeLib keys in place, as the
  // checks below expect.
  for (const char* module : {"inkline", "flash"}) ASSERT_EQ(test::effectModule(module).unregisterServer(), S_OK);
  const com::RegistryTree after = load(registry);
  for (const ClassRow& row : kRows) {
    EXPECT_EQ(after.find("CLSID\\" + com::formatGuid(row.clsid)), nullptr) << row.coclass;
    EXPECT_EQ(after.find(row.progId), nullptr) << row.coclass;
  }
  for (const LibRow& lib : kLibs) EXPECT_NE(after.find("TypeLib\\" + com::formatGuid(lib.libid)), nullptr);
}

// Each module must export exactly these four functions, in this order, and nothing else.
TEST(EffectRegistration, ModulesExportExactlyTheFourFunctions) {
  for (const char* module : {"inkline", "flash"}) {
    EXPECT_EQ(
        test::exportedFunctions(test::modulePath(module)),
        (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"}))
        << module;
  }
}

}  // namespace
