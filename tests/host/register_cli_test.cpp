// vorna register / unregister on the test module, and creation of its classes
// by ProgID from the registry file the program wrote.
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Registry.h"
#include "support/TestSupport.h"
#include "test_module/TestModuleIds.h"

namespace {

using namespace vorna::com;
using namespace vorna::testmodule;
using vorna::test::runVorna;
using vorna::test::TempDir;

std::string testModule() { return (vorna::test::libDir() / "libvornatestcom.so").string(); }

// Reads the whole file as bytes and turns them into one string, so registry contents can be
// compared exactly, byte for byte.
std::string readText(const std::filesystem::path& path) {
  const auto bytes = vorna::test::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Covers the full cycle: register writes the registry file, createInstance finds the classes by
// ProgID through that file, and unregister removes the class entries again.
TEST(RegisterCli, RegisterCreateByProgIdUnregister) {
  TempDir dir;
  const std::string registry = (dir / "registry").string();
  // The global option stands before or after the command.
  auto run = runVorna({"register", testModule(), "--registry", registry});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The module is reported by its canonical path, while the registry is reported as it was given.
  EXPECT_EQ(run.out, "registered " + std::filesystem::canonical(testModule()).string() + " in " + registry + "\n");

  std::string error;
  {
    // These pointers live in their own block so both objects are released before freeUnusedModules
    // below, which expects exactly one module to unload.
    ComPtr<IDispatch> counter, greeter;
    ASSERT_EQ(createInstance(kCounterProgId, nullptr, IDispatch::iid, counter.outVoid(), registry, &error), S_OK)
        << error;
    ASSERT_EQ(createInstance(kGreeterViProgId, nullptr, IDispatch::iid, greeter.outVoid(), registry, &error), S_OK)
        << error;
    // Scale is accepted as the text "1.5" but refused at 101. Total then reads 7.5, which is 5 ×
    // 1.5, so the refused put left Scale unchanged.
    EXPECT_EQ(dispatchPut(counter.get(), "count", *Variant::i4(5)), S_OK);
    EXPECT_EQ(dispatchPut(counter.get(), "Scale", *Variant::utf8("1.5")), S_OK);
    EXPECT_EQ(dispatchPut(counter.get(), "Scale", *Variant::r4(101.0f)), E_INVALIDARG);
    Variant v;
    ASSERT_EQ(dispatchGet(counter.get(), "Total", v.get()), S_OK);
    EXPECT_EQ(v->dblVal, 7.5);
    EXPECT_EQ(dispatchPut(greeter.get(), "Name", *Variant::utf8("registry")), S_OK);
    // A Times of 0 is refused, while the name set just before is kept and shows in the greeting.
    EXPECT_EQ(dispatchPut(greeter.get(), "Times", *Variant::i4(0)), E_INVALIDARG);
    ASSERT_EQ(dispatchGet(greeter.get(), "Greeting", v.get()), S_OK);
    EXPECT_EQ(variantText(*v), "Hello, registry");
  }
  EXPECT_EQ(processModules().freeUnusedModules(), 1);

  // Here the option stands before the command, the other order from the registration above.
  run = runVorna({"--registry", registry, "unregister", testModule()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  RegistryTree tree;
  // The file is loaded directly, so the entries are checked as absent in the tree itself and not
  // only through failed creation.
  ASSERT_EQ(loadRegistry(registry, &tree, &error), S_OK) << error;
  // All four ProgIDs must be gone, both from the tree and for createInstance. Lookup by CLSID then
  // fails the same way.
  for (const char* progId : {kCounterProgId, kCounterViProgId, kGreeterProgId, kGreeterViProgId}) {
    EXPECT_EQ(tree.find(progId), nullptr) << progId;
    void* p = nullptr;
    EXPECT_EQ(createInstance(progId, nullptr, IDispatch::iid, &p, registry, &error), CLASS_E_CLASSNOTAVAILABLE);
  }
  void* p = nullptr;
  EXPECT_EQ(createInstance(kCounterClsid, nullptr, IDispatch::iid, &p, registry, &error), CLASS_E_CLASSNOTAVAILABLE);
  // The type library key is expected to remain after unregister.
  EXPECT_NE(tree.find("TypeLib\\" + formatGuid(kTestLibid)), nullptr);
}

TEST(RegisterCli, WithoutTheOptionTheRegistryIsInTheUsersDataFolder) {
  TempDir dir;
  // VORNA_REGISTRY is removed first so no value from the caller's environment decides where the
  // registry goes.
  unsetenv("VORNA_REGISTRY");
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  auto run = runVorna({"register", testModule()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // With XDG_DATA_HOME set, the default registry is $XDG_DATA_HOME/vorna/registry. classIdOf
  // resolves a ProgID from that file.
  const std::string registry = (dir / "data" / "vorna" / "registry").string();
  std::string error;
  CLSID clsid;
  EXPECT_EQ(classIdOf(kGreeterProgId, registry, &clsid, &error), S_OK) << error;
  EXPECT_EQ(clsid, kGreeterClsid);
  // Without XDG_DATA_HOME, the fallback is $HOME/.local/share/vorna/registry.
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", (dir / "home").c_str(), 1);
  run = runVorna({"register", testModule()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "home" / ".local" / "share" / "vorna" / "registry"));
}

// Each case checks the exit code and a fragment of stderr. Afterwards, none of them may have
// created the registry file.
TEST(RegisterCli, FailuresNameTheFile) {
  TempDir dir;
  const std::string registry = (dir / "registry").string();
  const std::string prepkit = std::filesystem::canonical(vorna::test::libDir() / "libprepkit.so").string();
  vorna::test::writeText(dir / "garbage.so", "garbage");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // a part of the message
  } cases[] = {
      {{"register", (dir / "none.so").string()}, 1, "vorna: " + (dir / "none.so").string() + ": no such module file\n"},
      {{"register", prepkit}, 1, "vorna: " + prepkit + ": not a COM module (it does not export DllGetClassObject)\n"},
      {{"unregister", (dir / "garbage.so").string()}, 1, (dir / "garbage.so").string()},
      {{"register"}, 2, "MODULE is required"},
  };
  for (auto& c : cases) {
    // --registry is appended after the command's own arguments, so the option also works in the
    // trailing position.
    c.args.insert(c.args.end(), {"--registry", registry});
    const auto run = runVorna(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args[1] << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  // Not even the unregister of the garbage file may create the registry.
  EXPECT_FALSE(std::filesystem::exists(registry));

  // A garbled registry file is one clear line, and it stays as it was.
  vorna::test::writeText(registry, "vorna registry 1\n[CLSID]\n@=\"x\n");
  const auto run = runVorna({"register", testModule(), "--registry", registry});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "vorna: " + registry + ":3: bad value: string not closed\n");
  EXPECT_EQ(readText(registry), "vorna registry 1\n[CLSID]\n@=\"x\n");
}

// In each of three rounds, two processes register the same module into a new file at once. The
// result must equal the file from one lone registration, so neither write is lost or mixed, and
// registering twice gives the same content as once.
TEST(RegisterCli, TwoProcessesRegisteringAtOnceLeaveAConsistentFile) {
  TempDir dir;
  const std::string alone = (dir / "alone").string();
  ASSERT_EQ(runVorna({"register", testModule(), "--registry", alone}).exitCode, 0);
  const std::string expected = readText(alone);
  for (int round = 0; round < 3; ++round) {
    const std::string registry = (dir / ("registry" + std::to_string(round))).string();
    vorna::test::RunResult a, b;
    std::thread first([&] { a = runVorna({"register", testModule(), "--registry", registry}); });
    // The two runs put the option on different sides of the command.
    std::thread second([&] { b = runVorna({"--registry", registry, "register", testModule()}); });
    first.join();
    second.join();
    EXPECT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(b.exitCode, 0) << b.err;
    EXPECT_EQ(readText(registry), expected);
  }
}

}  // namespace
