// The test module loaded as a host loads modules: its exports, class
// factories, aggregation across the module boundary, registration into a
// registry file and creation by ProgID.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Marshal.h"
#include "platform/com/Module.h"
#include "support/TestSupport.h"
#include "test_module/TestModuleIds.h"

namespace {

using namespace vorna::com;
using namespace vorna::testmodule;
using vorna::test::TempDir;

// The test module library lives in the test library folder, and every test here loads it by this
// path.
std::string testModulePath() { return (vorna::test::libDir() / "libvornatestcom.so").string(); }

// Loads through the process-wide module table. A later test checks that loading the same path
// again yields the same LoadedModule, so all tests share one loaded copy.
const LoadedModule& testModule() {
  const LoadedModule* module = nullptr;
  std::string error;
  EXPECT_EQ(processModules().load(testModulePath(), &module, &error), S_OK) << error;
  return *module;
}

// Asks the module for the class object of a class as IClassFactory, expecting success.
ComPtr<IClassFactory> factoryOf(const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(testModule().getClassObject(clsid, IClassFactory::iid, factory.outVoid()), S_OK);
  return factory;
}

TEST(ComModule, ExportsExactlyTheFourModuleFunctions) {
  // The export list is compared whole, so an extra exported symbol fails the test just as a
  // missing one does.
  EXPECT_EQ(
      vorna::test::exportedFunctions(testModulePath()),
      (std::vector<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"}));
}

TEST(ComModule, ClassObjectsAreMadeOnceAndUnknownClassesRefused) {
  const LoadedModule& m = testModule();
  // A null out pointer is refused with E_POINTER.
  EXPECT_EQ(m.getClassObject(kCounterClsid, IClassFactory::iid, nullptr), E_POINTER);
  // The out pointer starts as a non-null sentinel so the next check shows that a refusal clears
  // it.
  void* p = reinterpret_cast<void*>(1);
  // The library id is not a class id, so no class object is available for it.
  EXPECT_EQ(m.getClassObject(kTestLibid, IClassFactory::iid, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(p, nullptr);
  ComPtr<IClassFactory> first = factoryOf(kCounterClsid);
  ComPtr<IClassFactory> second = factoryOf(kCounterClsid);
  ASSERT_TRUE(first);
  // Repeated requests for the same class return the same factory object, and a different class
  // gets a different one.
  EXPECT_EQ(first.get(), second.get());
  EXPECT_NE(factoryOf(kGreeterClsid).get(), first.get());
  ComPtr<IUnknown> asUnknown;
  EXPECT_EQ(m.getClassObject(kCounterClsid, IUnknown::iid, asUnknown.outVoid()), S_OK);
  // Asking for IUnknown returns the same object as the factory interface.
  EXPECT_EQ(static_cast<void*>(asUnknown.get()), static_cast<void*>(first.get()));
  // The factory does not implement IDispatch.
  EXPECT_EQ(m.getClassObject(kCounterClsid, IDispatch::iid, &p), E_NOINTERFACE);
}

TEST(ComModule, ThreadsAskingAtOnceShareOneFactoryAndOneLoadedModule) {
  const LoadedModule* first = &testModule();
  // Eight threads race to load the module and ask for factories: even indices ask for the Counter
  // factory, odd indices for the Greeter.
  constexpr int kThreads = 8;
  std::vector<void*> factories(kThreads);
  std::vector<const LoadedModule*> modules(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      std::string error;
      processModules().load(testModulePath(), &modules[i], &error);
      // Each thread writes only its own slot, and the join below orders every read after all the
      // writes.
      first->getClassObject(i % 2 ? kGreeterClsid : kCounterClsid, IClassFactory::iid, &factories[i]);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(modules[i], first);
    ASSERT_NE(factories[i], nullptr);
    // factories[0] and factories[1] are the first of each class, so every slot must match the slot
    // of its own class.
    EXPECT_EQ(factories[i], factories[i % 2]);
  }
  EXPECT_NE(factories[0], factories[1]);
  // Each raw out pointer holds a reference from getClassObject and is released here by hand, since
  // no ComPtr owns it.
  for (void* f : factories) static_cast<IClassFactory*>(f)->Release();
}

TEST(ComModule, CanUnloadNowFollowsObjectsAndServerLocks) {
  const LoadedModule& m = testModule();
  ComPtr<IClassFactory> factory = factoryOf(kCounterClsid);
  EXPECT_EQ(m.canUnloadNow(), S_OK);  // holding a factory does not lock
  ComPtr<IDispatch> a, b;
  ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, a.outVoid()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IDispatch::iid, b.outVoid()), S_OK);
  // Two live objects block unloading.
  EXPECT_EQ(m.canUnloadNow(), S_FALSE);
  a.reset();
  // One object still remains after releasing a.
  EXPECT_EQ(m.canUnloadNow(), S_FALSE);
  // An interface the object hands out through its marshaler keeps it alive too.
  ComPtr<IMarshal> marshal = b.as<IMarshal>();
  ASSERT_TRUE(marshal);
  b.reset();
  // Only the marshaler interface now keeps the object alive.
  EXPECT_EQ(m.canUnloadNow(), S_FALSE);
  marshal.reset();
  EXPECT_EQ(m.canUnloadNow(), S_OK);
  // A server lock counts like an object: LockServer(1) adds one and LockServer(0) removes it.
  ASSERT_EQ(factory->LockServer(1), S_OK);
  EXPECT_EQ(m.canUnloadNow(), S_FALSE);
  ASSERT_EQ(factory->LockServer(0), S_OK);
  EXPECT_EQ(m.canUnloadNow(), S_OK);
}

// A host-side object that aggregates a module's object.
class Holder final : public CUnknown {
 public:
  // Given no outer, the Holder is its own controlling unknown.
  Holder() : CUnknown(nullptr) {}
  ~Holder() override {
    if (inner) inner->Release();
  }
  // Every interface except IUnknown is tried on the inner object first. IUnknown always goes to
  // the base, so the Holder's identity stays the outer's. A failure on the inner also falls
  // through to the base.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out && inner && !(iid == IUnknown::iid)) {
      const HRESULT hr = inner->QueryInterface(iid, out);
      if (SUCCEEDED(hr)) return hr;
    }
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  // The inner's non-delegating IUnknown, owned by the Holder and released in its destructor.
  IUnknown* inner = nullptr;
};

TEST(ComModule, AggregationAcrossTheModuleBoundary) {
  auto* holder = new Holder;
  holder->NonDelegatingAddRef();
  // outer takes over the reference made by NonDelegatingAddRef, so resetting it later destroys the
  // Holder along with its inner object.
  ComPtr<IUnknown> outer(holder->nonDelegating());
  ComPtr<IClassFactory> counter = factoryOf(kCounterClsid);
  void* p = reinterpret_cast<void*>(1);
  // Aggregation must ask for IUnknown, so asking for IDispatch is refused and the sentinel is
  // cleared.
  EXPECT_EQ(counter->CreateInstance(outer.get(), IDispatch::iid, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  // The Greeter refuses aggregation even when IUnknown is asked for.
  EXPECT_EQ(factoryOf(kGreeterClsid)->CreateInstance(outer.get(), IUnknown::iid, &p), CLASS_E_NOAGGREGATION);
  // The Counter's inner IUnknown is written straight into the Holder's field.
  ASSERT_EQ(counter->CreateInstance(outer.get(), IUnknown::iid, reinterpret_cast<void**>(&holder->inner)), S_OK);

  ComPtr<IDispatch> dispatch;
  // The Counter's interface is reached only through the outer's forwarding query, and is held as
  // IDispatch.
  ASSERT_EQ(outer->QueryInterface(ITestCounter::iid, dispatch.outVoid()), S_OK);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(dispatch->QueryInterface(IUnknown::iid, identity.outVoid()), S_OK);
  // Querying that interface for IUnknown returns the outer, so identity holds across the module
  // boundary.
  EXPECT_EQ(identity.get(), outer.get());
  EXPECT_EQ(dispatchPut(dispatch.get(), "Count", *Variant::i4(4)), S_OK);
  Variant v;
  ASSERT_EQ(dispatchGet(dispatch.get(), "Total", v.get()), S_OK);
  // A Count of 4 gives a Total of 4.0.
  EXPECT_EQ(v->dblVal, 4.0);
  dispatch.reset();
  identity.reset();
  outer.reset();
  // With every reference released, the module has no live objects or locks left.
  EXPECT_EQ(testModule().canUnloadNow(), S_OK);
}

TEST(ComModule, RegisteredClassesAreCreatedByProgIdAndGoneAfterUnregistering) {
  TempDir dir;
  const std::string registry = (dir / "registry").string();
  // registerServer takes no path, so the environment variable is set first to name this test's
  // registry file.
  setenv("VORNA_REGISTRY", registry.c_str(), 1);
  const LoadedModule& m = testModule();
  ASSERT_EQ(m.registerServer(), S_OK);
  std::string error;
  {
    ComPtr<IDispatch> counter, greeter;
    ASSERT_EQ(createInstance(kCounterViProgId, nullptr, IDispatch::iid, counter.outVoid(), registry, &error), S_OK)
        << error;
    ASSERT_EQ(createInstance(kGreeterProgId, nullptr, IDispatch::iid, greeter.outVoid(), registry, &error), S_OK)
        << error;
    // Count is given as text and converted; together with a Scale of 0.5, the Total read below is
    // 3.0.
    EXPECT_EQ(dispatchPut(counter.get(), "Count", *Variant::utf8("6")), S_OK);
    EXPECT_EQ(dispatchPut(counter.get(), "Scale", *Variant::r8(0.5)), S_OK);
    // An empty Label is refused, and the earlier label, counter, stays.
    EXPECT_EQ(dispatchPut(counter.get(), "Label", *Variant::utf8("")), E_INVALIDARG);
    Variant v;
    ASSERT_EQ(dispatchGet(counter.get(), "Total", v.get()), S_OK);
    EXPECT_EQ(v->dblVal, 3.0);
    ASSERT_EQ(dispatchGet(counter.get(), "Label", v.get()), S_OK);
    EXPECT_EQ(variantText(*v), "counter");
    EXPECT_EQ(dispatchPut(greeter.get(), "Name", *Variant::utf8("vorna")), S_OK);
    EXPECT_EQ(dispatchPut(greeter.get(), "Times", *Variant::i4(2)), S_OK);
    ASSERT_EQ(dispatchGet(greeter.get(), "Greeting", v.get()), S_OK);
    // A Times of 2 repeats the greeting twice, joined by a space.
    EXPECT_EQ(variantText(*v), "Hello, vorna Hello, vorna");
    // Aggregation asking for another interface is refused before any module is asked.
    void* p = nullptr;
    EXPECT_EQ(createInstance(kCounterClsid, counter.get(), IDispatch::iid, &p, registry, &error),
              CLASS_E_NOAGGREGATION);
    // While counter and greeter are alive, no module can be freed.
    EXPECT_EQ(processModules().freeUnusedModules(), 0);  // objects still live
  }
  ASSERT_EQ(m.unregisterServer(), S_OK);
  void* p = nullptr;
  // After unregistering, the ProgID no longer resolves, and the error names both the ProgID and
  // the registry file.
  EXPECT_EQ(createInstance(kCounterProgId, nullptr, IDispatch::iid, &p, registry, &error), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(error, std::string(kCounterProgId) + ": no such class registered in " + registry);
  // Creation by class id fails in the same way.
  EXPECT_EQ(createInstance(kGreeterClsid, nullptr, IDispatch::iid, &p, registry, &error), CLASS_E_CLASSNOTAVAILABLE);
  // The type library stays registered.
  RegistryTree tree;
  ASSERT_EQ(loadRegistry(registry, &tree, &error), S_OK);
  EXPECT_NE(tree.find("TypeLib\\" + formatGuid(kTestLibid)), nullptr);
  // Once the block's objects are released, the test module is the one module freed.
  EXPECT_EQ(processModules().freeUnusedModules(), 1);
}

TEST(ComModule, ModulesThatFailToLoadAreNamed) {
  TempDir dir;
  const std::string registry = (dir / "registry").string();
  const std::string notAModule = (dir / "text.so").string();
  // A file that holds text rather than a shared library.
  vorna::test::writeText(notAModule, "not a shared library");
  // A real library that lacks the class-object export.
  const std::string prepkit = (vorna::test::libDir() / "libprepkit.so").string();
  struct Case {
    std::string path;
    HRESULT expected;
    std::string message;  // a part of the message
  } cases[] = {
      {(dir / "missing.so").string(), CO_E_DLLNOTFOUND, (dir / "missing.so").string()},
      {notAModule, CO_E_DLLNOTFOUND, notAModule},
      {prepkit, CO_E_ERRORINDLL, prepkit + ": not a COM module (it does not export DllGetClassObject)"},
  };
  for (const auto& c : cases) {
    const CLSID clsid = kCounterClsid;
    // Each case points the Counter's in-process server entry at its own path, overwriting the
    // previous case's value in the same registry file.
    ASSERT_EQ(updateRegistry(
                  registry,
                  [&](RegistryTree& t) {
                    return t.setValue("CLSID\\" + formatGuid(clsid) + "\\InprocServer32", "", c.path) ? S_OK : E_FAIL;
                  },
                  nullptr),
              S_OK);
    std::string error;
    void* p = nullptr;
    // Missing and unloadable files both give CO_E_DLLNOTFOUND, while a loadable library without
    // the export gives CO_E_ERRORINDLL.
    EXPECT_EQ(createInstance(clsid, nullptr, IDispatch::iid, &p, registry, &error), c.expected) << c.path;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // A damaged registry file is a clear failure too.
  vorna::test::writeText(registry, "vorna registry 1\n[A]\n");
  std::string error;
  void* p = nullptr;
  // The file has a header and a section but never reaches its end marker, so reading fails and the
  // message carries the file and line.
  EXPECT_EQ(createInstance(kCounterProgId, nullptr, IDispatch::iid, &p, registry, &error), REGDB_E_READREGDB);
  EXPECT_EQ(error, registry + ":2: file ends without the closing \"end\" (cut off?)");
}

}  // namespace
