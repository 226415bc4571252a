// The registry file and registration scripts, in-process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "effects/common/EffectInterfaces.h"
#include "platform/com/Module.h"
#include "platform/com/Registry.h"
#include "support/TestSupport.h"

namespace {

using namespace vorna::com;
using vorna::test::TempDir;

// Reads the whole file through the test support helper and turns its bytes into a string, so tests
// can compare exact file contents, including the header line and the closing "end".
std::string readText(const std::string& path) {
  const auto bytes = vorna::test::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Builds a tree by hand, serializes it, parses the text back, and checks both that the trees are
// equal and that serializing again gives byte-identical text, so the format is stable as well as
// lossless.
TEST(ComRegistry, TreeRoundTripsThroughItsFile) {
  RegistryTree tree;
  ASSERT_TRUE(tree.setValue("CLSID\\{X}\\InprocServer32", "", "/lib/a b.so"));
  ASSERT_TRUE(tree.setValue("CLSID\\{X}\\InprocServer32", "ThreadingModel", "Both"));
  // The value name and its data hold quotes, backslashes, a newline, a tab and a two-byte UTF-8
  // sequence, which the serializer must escape and the parser must restore exactly.
  ASSERT_TRUE(tree.setValue("Odd", "quote\"and\\slash", "line\nbreak\ttab \"q\" \\ \xc3\xa9"));
  // create makes a key with no values; the round trip must keep such empty keys too.
  ASSERT_TRUE(tree.create("CLSID\\{X}\\Programmable"));
  const std::string text = tree.serialize();
  std::string error;
  // "f" is the file name that the parser puts at the start of any error message.
  const auto back = RegistryTree::parse(text, "f", &error);
  ASSERT_TRUE(back) << error;
  EXPECT_TRUE(*back == tree);
  EXPECT_EQ(back->serialize(), text);
  // Key names are compared without regard to case, so a mixed-case path still finds the key
  // written as "CLSID\\{X}\\Programmable".
  EXPECT_NE(back->find("clsid\\{x}\\PROGRAMMABLE"), nullptr);  // names ignore case
  // Value names are matched without case as well, while the returned data keeps its exact bytes.
  EXPECT_EQ(back->value("Odd", "QUOTE\"AND\\SLASH"), "line\nbreak\ttab \"q\" \\ \xc3\xa9");

  // Bad paths are refused, and removing takes the whole subtree.
  EXPECT_EQ(tree.create("a\\\\b"), nullptr);
  // A path with an empty component (the doubled backslash above) or with a ']' is refused, and
  // create returns null for it.
  EXPECT_EQ(tree.create("a\\b]"), nullptr);
  // An empty key path is refused when setting a value, too.
  EXPECT_FALSE(tree.setValue("", "x", "y"));
  // remove deletes the key together with its subkeys and values and reports whether anything was
  // there, so a second call returns false; the parent "CLSID" stays.
  EXPECT_TRUE(tree.remove("CLSID\\{X}"));
  EXPECT_FALSE(tree.remove("CLSID\\{X}"));
  EXPECT_NE(tree.find("CLSID"), nullptr);
}

// Every kind of damage must come back as a single line of the form "FILE:LINE: message", where
// LINE is the line at which reading failed.
TEST(ComRegistry, DamagedFilesGiveOneLineNamingFileAndLine) {
  const std::string head = "vorna registry 1\n";
  struct Case {
    std::string text;
    std::string expected;  // the start of the message after "FILE:"
  } cases[] = {
      {"", "1: empty file"},
      {"vorna registry 2\nend\n", "1: not a registry file"},
      {"\x7f"
       "ELF\x02\x01\x01",
       "1: not a registry file"},
      {head + "[A]\n@=\"x\"\n", "3: file ends without the closing \"end\""},
      {head + "[A]\n@=\"unfinished\nend\n", "3: bad value: string not closed"},
      {head + "[A]\n@=\"x\"\nend\n[B]\n", "5: text after the closing \"end\""},
      {head + "@=\"x\"\nend\n", "2: value outside any key"},
      {head + "[A\nend\n", "2: key header is not closed"},
      {head + "[A\\\\B]\nend\n", "2: bad key path"},
      {head + "[" + std::string(256, 'k') + "]\nend\n", "2: bad key path"},
      {head + "[k" +
           [] {
             // Builds a path of 100001 one-letter components. Unlike the 256-character name above,
             // no single name here is long, yet the header must still be refused as a bad key
             // path.
             std::string deep;
             for (int i = 0; i < 100000; ++i) deep += "\\k";
             return deep;
           }() +
           "]\nend\n",
       "2: bad key path"},
      {head + "[A]\nname=\"x\"\nend\n", "3: bad value name"},
      {head + "[A]\n\"n\" \"x\"\nend\n", "3: expected '='"},
      {head + "[A]\n\"n\"=\"x\" junk\nend\n", "3: unexpected text after the value"},
      {head + "[A]\n\"n\"=\"a\\qb\"\nend\n", "3: bad value: unknown escape \\q"},
      {head + "[A]\n\"\"=\"x\"\nend\n", "3: empty value name"},
  };
  // Each case must fail, and the message must start with "reg:" followed by the expected line
  // number and text. Because rfind at position 0 checks only the prefix, text added after it, such
  // as the "(cut off?)" hint seen below, does not break the test.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(RegistryTree::parse(c.text, "reg", &error)) << c.text;
    EXPECT_EQ(error.rfind("reg:" + c.expected, 0), 0u) << error;
    // No newline may appear anywhere in the message, so callers can print it as one line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  // Through the file functions the message names the file, and nothing is written.
  TempDir dir;
  const std::string path = (dir / "registry").string();
  // The file has a header and an unclosed key but no "end", as if it had been cut off.
  vorna::test::writeText(path, head + "[A]\n");
  RegistryTree tree;
  std::string error;
  // loadRegistry maps a parse failure to REGDB_E_READREGDB. Its message starts with the full path
  // in place of the file name and carries a hint after the text.
  EXPECT_EQ(loadRegistry(path, &tree, &error), REGDB_E_READREGDB);
  EXPECT_EQ(error, path + ":2: file ends without the closing \"end\" (cut off?)");
  // A damaged file stops the update before the change's S_OK can matter, and the file is left
  // untouched, as the check that follows shows.
  EXPECT_EQ(updateRegistry(
                path, [](RegistryTree&) { return S_OK; }, &error),
            REGDB_E_READREGDB);
  EXPECT_EQ(readText(path), head + "[A]\n");
}

// updateRegistry loads the file, applies a change and writes the result. The test checks the
// written text, that a failing change writes nothing, and that a write cut short leaves the old
// file in place.
TEST(ComRegistry, UpdatesWriteWholeFilesAndAFailedWriteKeepsTheOldOne) {
  TempDir dir;
  // The "sub" directory does not exist yet, so the first update must create it along with the
  // file.
  const std::string path = (dir / "sub" / "registry").string();
  std::string error;
  ASSERT_EQ(updateRegistry(
                path, [](RegistryTree& t) { return t.setValue("K", "", "v") ? S_OK : E_FAIL; }, &error),
            S_OK)
      << error;
  const std::string before = readText(path);
  // An empty value name is written as '@', keys appear in brackets, and the file ends with "end".
  EXPECT_EQ(before, "vorna registry 1\n[K]\n@=\"v\"\nend\n");
  // A change that fails writes nothing.
  EXPECT_EQ(updateRegistry(
                path,
                [](RegistryTree& t) {
                  // The change edits the tree and then fails; its HRESULT is passed back to the
                  // caller, and the edited tree is never written.
                  t.remove("K");
                  return E_INVALIDARG;
                },
                &error),
            E_INVALIDARG);
  EXPECT_EQ(readText(path), before);

  // A write cut short by a file-size limit fails and keeps the old file whole.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // If SIGXFSZ were not ignored, going over the limit would kill the child instead of letting
    // the write fail with an error that can be reported.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit is 16 bytes above the current file size. That is far below the 100000-byte value
    // added next, so writing the new file must fail partway through.
    rlimit limit{static_cast<rlim_t>(before.size() + 16), static_cast<rlim_t>(before.size() + 16)};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string why;
    const HRESULT hr = updateRegistry(
        path, [](RegistryTree& t) { return t.setValue("K", "big", std::string(100000, 'x')) ? S_OK : E_FAIL; }, &why);
    // The child reports through its exit status, which is 0 only when the status is
    // REGDB_E_WRITEREGDB and the message starts with the path and "cannot write the registry".
    // _exit skips the test framework's cleanup in the forked copy.
    _exit(hr == REGDB_E_WRITEREGDB && why.rfind(path + ": cannot write the registry", 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The old file is still whole, and the directory holds only the file and its lock file, so no
  // partly written file is left behind.
  EXPECT_EQ(readText(path), before);
  EXPECT_EQ(vorna::test::listDir(dir / "sub"), (std::vector<std::string>{"registry", "registry.lock"}));
}

// Four processes each add 25 keys, each through its own update; an update that wrote over another
// process's change between that process's load and write would lose keys.
TEST(ComRegistry, ConcurrentWritersLoseNoUpdate) {
  TempDir dir;
  const std::string path = (dir / "registry").string();
  constexpr int kWriters = 4;
  constexpr int kEach = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        // Keys are named "W<writer>\\<index>", so each writer's keys sit under their own parent
        // and can be counted there.
        const std::string key = "W" + std::to_string(w) + "\\" + std::to_string(i);
        if (FAILED(updateRegistry(
                path, [&](RegistryTree& t) { return t.setValue(key, "", "x") ? S_OK : E_FAIL; }, nullptr))) {
          ++failures;
        }
      }
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RegistryTree tree;
  std::string error;
  ASSERT_EQ(loadRegistry(path, &tree, &error), S_OK) << error;
  for (int w = 0; w < kWriters; ++w) {
    const RegistryKey* key = tree.find("W" + std::to_string(w));
    ASSERT_NE(key, nullptr);
    // Each parent must hold all 25 subkeys, which is true only if every update kept the changes
    // made before it.
    EXPECT_EQ(key->subkeys.size(), static_cast<size_t>(kEach));
  }
}

TEST(ComRegistry, DefaultPathFollowsTheEnvironment) {
  setenv("XDG_DATA_HOME", "/data", 1);
  setenv("HOME", "/home/u", 1);
  unsetenv("VORNA_REGISTRY");
  // When XDG_DATA_HOME is set, the registry is "vorna/registry" under it.
  EXPECT_EQ(registryPath(), "/data/vorna/registry");
  // An empty XDG_DATA_HOME counts as unset, so the path falls back to ".local/share" under HOME.
  setenv("XDG_DATA_HOME", "", 1);
  EXPECT_EQ(registryPath(), "/home/u/.local/share/vorna/registry");
  setenv("VORNA_REGISTRY", "/tmp/chosen", 1);
  // VORNA_REGISTRY overrides both of them, but defaultRegistryPath ignores it and still gives the
  // HOME-based path.
  EXPECT_EQ(registryPath(), "/tmp/chosen");
  EXPECT_EQ(defaultRegistryPath(), "/home/u/.local/share/vorna/registry");
}

// A module description like the effects': two classes, a category, a type library.
constexpr CLSID kEffect = vorna::effects::kFlashEffectClsid;
constexpr CLSID kPage = vorna::effects::kFlashPropPageClsid;
constexpr CATID kCategory = vorna::effects::kImageTransformCategory;
constexpr GUID kLib = vorna::effects::kFlashLibid;
constexpr CATID kCategories[] = {kCategory};
// Registration needs a factory in each table row but no objects, so this one only returns
// E_NOTIMPL.
HRESULT noCreate(IUnknown*, REFIID, void**) { return E_NOTIMPL; }
// The first class uses the "Both" threading model and lists one category; the second uses
// "Apartment" and lists none.
const ModuleClass kClasses[] = {
    {kEffect, "DXTFlashEffect", "DXImageTransform.Vorna.DXTFlashEffect.1", "DXImageTransform.Vorna.DXTFlashEffect",
     "Both", noCreate, true, kCategories, nullptr},
    {kPage,
     "DXTFlashPropPage",
     "DXImageTransform.Vorna.DXTFlashPropPage.1",
     "DXImageTransform.Vorna.DXTFlashPropPage",
     "Apartment",
     noCreate,
     true,
     {},
     nullptr},
};
constexpr TypeLibInterface kInterfaces[] = {{vorna::effects::kIDXTFlashEffectIid, "IDXTFlashEffect"}};
// Version 1, 0 and locale 0x409 produce the "1.0" and "409" key names that the registration test
// expects.
const TypeLibInfo kTypeLib{kLib, 1, 0, 0x409, "FLASHLib", "Flash 1.0 Type Library", kInterfaces};

// registerModule writes into an in-memory tree. The test checks each expected key, that a stale
// subkey of the class is dropped, and that an unrelated CLSID is left alone.
TEST(ComRegistry, RegistrationWritesTheScriptsCategoriesAndTypeLibrary) {
  const ModuleInfo module{kClasses, &kTypeLib, true};
  RegistryTree tree;
  // This is a leftover subkey under the effect's class key, which registration must remove by
  // rewriting that key.
  ASSERT_TRUE(tree.setValue("CLSID\\{A83362E3-941E-4D36-8A4C-AC6EE5FB0D7B}\\Stale", "", "old"));
  // This is another component's class, which neither registering nor unregistering may touch.
  ASSERT_TRUE(tree.setValue("CLSID\\{00000000-0000-0000-0000-000000000001}", "", "someone else"));
  ASSERT_EQ(registerModule(module, "/opt/v/libflash.so", tree), S_OK);

  // The braced, upper-case text of kEffect; the keys below depend on the GUID being formatted in
  // exactly this form.
  const std::string cls = "CLSID\\{A83362E3-941E-4D36-8A4C-AC6EE5FB0D7B}";
  const std::string vi = "DXImageTransform.Vorna.DXTFlashEffect";
  struct Expect {
    std::string key, name, value;
  } expected[] = {
      {vi + ".1", "", "DXTFlashEffect"},
      {vi + ".1\\CLSID", "", "{A83362E3-941E-4D36-8A4C-AC6EE5FB0D7B}"},
      {vi, "", "DXTFlashEffect"},
      {vi + "\\CurVer", "", vi + ".1"},
      {vi + "\\CLSID", "", "{A83362E3-941E-4D36-8A4C-AC6EE5FB0D7B}"},
      {cls, "", "DXTFlashEffect"},
      {cls + "\\ProgID", "", vi + ".1"},
      {cls + "\\VersionIndependentProgID", "", vi},
      {cls + "\\InprocServer32", "", "/opt/v/libflash.so"},
      {cls + "\\InprocServer32", "ThreadingModel", "Both"},
      {"CLSID\\{3B62A8E8-A3FA-4638-94A0-184BC69F20FD}\\InprocServer32", "ThreadingModel", "Apartment"},
      {"TypeLib\\{C9FD8996-E800-487C-8445-DF8B18B0B931}\\1.0", "", "Flash 1.0 Type Library"},
      {"TypeLib\\{C9FD8996-E800-487C-8445-DF8B18B0B931}\\1.0\\409\\linux", "", "/opt/v/libflash.so"},
      {"TypeLib\\{C9FD8996-E800-487C-8445-DF8B18B0B931}\\1.0\\HELPDIR", "", "/opt/v"},
      {"Interface\\{A83362E2-941E-4D36-8A4C-AC6EE5FB0D7B}\\TypeLib", "", "{C9FD8996-E800-487C-8445-DF8B18B0B931}"},
  };
  // tree.value yields a false result when the key or name is missing (the next check relies on
  // that), so any missing entry fails here with its key and name in the message.
  for (const auto& e : expected) EXPECT_EQ(tree.value(e.key, e.name), e.value) << e.key << " " << e.name;
  EXPECT_FALSE(tree.value(vi + ".1\\CurVer"));  // CurVer only under the version-independent key
  // The effect class also gets a Programmable key.
  EXPECT_NE(tree.find(cls + "\\Programmable"), nullptr);
  EXPECT_EQ(tree.find(cls + "\\Stale"), nullptr);  // the class key is rewritten from scratch
  // The category is recorded both under the class and in the shared Component Categories list,
  // while the page class, which lists no categories, gets no Implemented Categories key.
  EXPECT_NE(tree.find(cls + "\\Implemented Categories\\{C501EDBE-9E70-11D1-9053-00C04FD9189D}"), nullptr);
  EXPECT_NE(tree.find("Component Categories\\{C501EDBE-9E70-11D1-9053-00C04FD9189D}"), nullptr);
  EXPECT_EQ(tree.find("CLSID\\{3B62A8E8-A3FA-4638-94A0-184BC69F20FD}\\Implemented Categories"), nullptr);

  // Registering again gives the same keys.
  const std::string once = tree.serialize();
  ASSERT_EQ(registerModule(module, "/opt/v/libflash.so", tree), S_OK);
  EXPECT_EQ(tree.serialize(), once);

  // Unregistering removes the class keys and ProgIDs and keeps the CLSID
  // key, other classes and the type library.
  ASSERT_EQ(unregisterModule(module, "/opt/v/libflash.so", tree), S_OK);
  EXPECT_EQ(tree.find(cls), nullptr);
  EXPECT_EQ(tree.find("CLSID\\{3B62A8E8-A3FA-4638-94A0-184BC69F20FD}"), nullptr);
  EXPECT_EQ(tree.find(vi), nullptr);
  EXPECT_EQ(tree.find(vi + ".1"), nullptr);
  EXPECT_EQ(tree.find("DXImageTransform.Vorna.DXTFlashPropPage"), nullptr);
  EXPECT_EQ(tree.value("CLSID\\{00000000-0000-0000-0000-000000000001}"), "someone else");
  EXPECT_NE(tree.find("TypeLib\\{C9FD8996-E800-487C-8445-DF8B18B0B931}\\1.0"), nullptr);
  // Unregistering what is not there is no failure.
  EXPECT_EQ(unregisterModule(module, "/opt/v/libflash.so", tree), S_OK);
}

// When the module description carries no type library, registration looks for a .tlb file with the
// module's base name in the same directory.
TEST(ComRegistry, TypeLibraryFallsBackToATlbFileBesideTheModule) {
  TempDir dir;
  const std::string modulePath = (dir / "libx.so").string();
  const ModuleInfo module{kClasses, nullptr, true};
  RegistryTree tree;
  // No type library anywhere: registration fails with that status.
  EXPECT_EQ(registerModule(module, modulePath, tree), TYPE_E_CANTLOADLIBRARY);
  // The text file gives, line by line after its version header, the library GUID, version 1.0,
  // locale 0, the names and one interface.
  vorna::test::writeText(dir / "libx.tlb",
                         "vorna type library 1\nlibrary {C9FD8996-E800-487C-8445-DF8B18B0B931}\nversion 1.0\n"
                         "lcid 0\nname FLASHLib\nhelp Flash 1.0 Type Library\n"
                         "interface {A83362E2-941E-4D36-8A4C-AC6EE5FB0D7B} IDXTFlashEffect\n");
  // A fresh tree, so the checks below see only this registration.
  tree = RegistryTree{};
  ASSERT_EQ(registerModule(module, modulePath, tree), S_OK);
  const std::string lib = "TypeLib\\{C9FD8996-E800-487C-8445-DF8B18B0B931}\\1.0";
  // Under locale 0 the recorded library path is the .tlb file itself, not the module, and HELPDIR
  // is the directory that holds it.
  EXPECT_EQ(tree.value(lib + "\\0\\linux"), (dir / "libx.tlb").string());
  EXPECT_EQ(tree.value(lib + "\\HELPDIR"), dir.path().string());
  // The interface key is named by its IID and holds the interface's name.
  EXPECT_EQ(tree.value("Interface\\{A83362E2-941E-4D36-8A4C-AC6EE5FB0D7B}"), "IDXTFlashEffect");
  // A damaged file is refused.
  vorna::test::writeText(dir / "libx.tlb", "vorna type library 1\nlibrary {nope}\n");
  // A library line whose GUID does not parse makes the whole file refused, with the same status as
  // a missing file.
  EXPECT_EQ(registerModule(module, modulePath, tree), TYPE_E_CANTLOADLIBRARY);
}

TEST(ComRegistry, RegistrationStopsAtTheFirstFailure) {
  // A ProgID that cannot be a key name fails the first class; nothing of the
  // second class is written.
  const ModuleClass bad[] = {
      {kEffect, "Bad", "Bad]Name", nullptr, "Both", noCreate, true, {}, nullptr},
      {kPage, "Page", "Page.1", nullptr, "Both", noCreate, true, {}, nullptr},
  };
  // The module has no type library, yet the expected status still names the class failure, so the
  // class error is what gets returned.
  const ModuleInfo module{bad, nullptr, false};
  RegistryTree tree;
  // "Bad]Name" contains a ']', which key names may not hold, so the first class fails with
  // SELFREG_E_CLASS.
  EXPECT_EQ(registerModule(module, "/m.so", tree), SELFREG_E_CLASS);
  // Page.1 is absent, which shows that the second class was never written.
  EXPECT_EQ(tree.find("Page.1"), nullptr);
}

}  // namespace
