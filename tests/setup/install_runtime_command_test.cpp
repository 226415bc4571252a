// vorna install-runtime: loads prepkit and starts WMFDist.exe from the
// temporary folder through GoInstallWMRedist.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "tests/platform/proc_watch.h"

namespace {

using namespace vorna::test;

// Reads a whole file back as text, so the arguments a fake package wrote can be compared as one
// string.
std::string text(const std::filesystem::path& path) {
  auto bytes = readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

class InstallRuntimeCommand : public ::testing::Test {
 protected:
  // TMPDIR points at this test's own folder, so vorna looks for WMFDist.exe there and each test
  // gets a fresh, empty folder.
  void SetUp() override { setenv("TMPDIR", dir_.path().c_str(), 1); }
  void writePackage() {
    // The fake package writes its arguments one per line to args.tmp and then renames it to args,
    // so anyone who sees args sees it complete.
    writeScript(dir_ / "WMFDist.exe", "printf '%s\\n' \"$@\" > '" + (dir_ / "args.tmp").string() + "'\n" + "mv '" +
                                          (dir_ / "args.tmp").string() + "' '" + (dir_ / "args").string() + "'\n");
  }
  TempDir dir_;
};

TEST_F(InstallRuntimeCommand, StartsThePackageAndWaitsForIt) {
  writePackage();
  auto r = runVorna({"install-runtime"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "runtime package started and waited for (30 minutes at most): " + (dir_ / "WMFDist.exe").string() +
                       ", exit status 0\n");
  EXPECT_EQ(text(dir_ / "args"), "/Q:A\n/R:N\n");  // there already: it was waited for
}

TEST_F(InstallRuntimeCommand, APackageThatFailsFailsTheCommand) {
  const std::string package = (dir_ / "WMFDist.exe").string();
  struct Case {
    const char* body;
    std::string err;
  };
  const Case cases[] = {
      {"exit 3\n", "vorna: " + package + ": the runtime package failed with exit status 3\n"},
      {"kill -KILL $$\n", "vorna: " + package + ": the runtime package was ended by signal 9 (Killed)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Each case rewrites the script, and both the waiting and the --no-wait run below use that
    // same body.
    writeScript(dir_ / "WMFDist.exe", c.body);
    auto r = runVorna({"install-runtime"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // Not waited for, its end is not known: the start is all that counts.
    r = runVorna({"install-runtime", "--no-wait"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
}

TEST_F(InstallRuntimeCommand, NoWaitStartsThePackageOnly) {
  writePackage();
  auto r = runVorna({"install-runtime", "--no-wait"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "runtime package started, not waited for: " + (dir_ / "WMFDist.exe").string() + "\n");
  // With --no-wait the command can return before the package has run, so the test waits for the
  // file instead of reading it at once.
  ASSERT_TRUE(waitForFile(dir_ / "args"));
  EXPECT_EQ(text(dir_ / "args"), "/Q:A\n/R:N\n");
}

TEST_F(InstallRuntimeCommand, AMissingPackageFails) {
  for (const char* flag : {"", "--no-wait"}) {
    std::vector<std::string> args{"install-runtime"};
    // The empty string stands for running with no flag, since *flag is false for "".
    if (*flag) args.push_back(flag);
    auto r = runVorna(args);
    EXPECT_EQ(r.exitCode, 1) << flag;
    EXPECT_EQ(r.out, "");
    // Nothing was written to the folder, so in both modes the package is missing and the start
    // itself fails.
    EXPECT_EQ(r.err, "vorna: " + (dir_ / "WMFDist.exe").string() + ": the runtime package could not be started\n");
  }
}

TEST(Prepkit, ExportsGoInstallWMRedistAndItsTwinOnly) {
  // build/bin/vorna beside build/lib/libprepkit.so
  const char* vorna = std::getenv("VORNA_BIN");
  ASSERT_NE(vorna, nullptr);
  // VORNA_BIN is build/bin/vorna; two parent_path() calls give build, so the library is
  // build/lib/libprepkit.so.
  const auto library = std::filesystem::path(vorna).parent_path().parent_path() / "lib" / "libprepkit.so";
  auto r = runProgram({"nm", "-D", "--defined-only", library.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> names;
  std::istringstream lines(r.out);
  std::string address, kind, name;
  while (lines >> address >> kind >> name) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"GoInstallWMRedist", "GoInstallWMRedistWithStatus"})) << r.out;
}

}  // namespace
