/*
 * Checks the file helpers. mapFixedPath redirects names directly in c:\temp into TMPDIR or /tmp.
 * SafeOutputFile writes to a side path that replaces the target only on commit, and the test
 * checks the committed file's mode under umask and that umask is untouched while another thread
 * opens outputs. modificationTime is checked too, and a last test checks that the test-support
 * locations exist.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/fs/files.h"
#include "support/TestSupport.h"

namespace {

TEST(FsFiles, FixedWindowsTempPathsMapIntoTheTempFolder) {
  vorna::test::TempDir dir;
  // TMPDIR points at a fresh folder so the mapped paths are predictable; it is cleared before the
  // final check.
  setenv("TMPDIR", dir.path().c_str(), 1);
  const std::string tmp = dir.path().string();
  struct Case {
    const char* given;
    std::string mapped;
  } cases[] = {
      {"c:\\temp\\WMFDist.exe", tmp + "/WMFDist.exe"},
      {"C:\\TEMP\\logo.png", tmp + "/logo.png"},
      {"c:/temp/a b.jpg", tmp + "/a b.jpg"},
      {"c:\\temp\\sub\\x.png", "c:\\temp\\sub\\x.png"},  // only names directly in the folder
      {"c:\\temp\\", "c:\\temp\\"},
      {"d:\\temp\\x.png", "d:\\temp\\x.png"},
      {"/home/user/logo.png", "/home/user/logo.png"},
  };
  // Drive letter and folder case are ignored and both slash kinds are accepted. Subfolders, the
  // bare folder, other drives and POSIX paths come back unchanged.
  for (const auto& c : cases) EXPECT_EQ(vorna::fs::mapFixedPath(c.given), c.mapped) << c.given;
  unsetenv("TMPDIR");
  // With TMPDIR unset, mapping falls back to /tmp.
  EXPECT_EQ(vorna::fs::mapFixedPath("c:\\temp\\x"), "/tmp/x");
}

TEST(FsFiles, SafeOutputFileReplacesOnlyOnCommit) {
  vorna::test::TempDir dir;
  const std::string target = (dir / "out.bin").string();
  vorna::test::writeText(target, "old");
  {
    vorna::fs::SafeOutputFile f(target);
    // The write path differs from the target, so the old content survives until commit.
    ASSERT_NE(f.writePath(), target);
    vorna::test::writeText(f.writePath(), "new");
  }  // not committed
  // An uncommitted output leaves no temporary file behind and the target untouched.
  EXPECT_EQ(vorna::test::listDir(dir.path()), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(vorna::test::readFile(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  {
    vorna::fs::SafeOutputFile f(target);
    vorna::test::writeText(f.writePath(), "new");
    ASSERT_TRUE(f.commit()) << f.error();
  }
  EXPECT_EQ(vorna::test::listDir(dir.path()), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(vorna::test::readFile(target), (std::vector<uint8_t>{'n', 'e', 'w'}));

  // Opening under a folder that does not exist fails and leaves a non-empty error message.
  vorna::fs::SafeOutputFile missing;
  EXPECT_FALSE(missing.open((dir / "no/such/folder/x").string()));
  EXPECT_FALSE(missing.error().empty());
}

// The temporary file (and so the committed output) gets the mode of a plain
// new file under the process's umask, and opening outputs never changes the
// umask that other threads create their files under meanwhile.
TEST(FsFiles, OutputModeFollowsTheUmaskWithoutTouchingIt) {
  vorna::test::TempDir dir;
  // Keeps the caller's umask to restore at the end.
  const mode_t saved = umask(022);
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    umask(mask);
    const std::string target = (dir / ("out" + std::to_string(mask))).string();
    vorna::fs::SafeOutputFile f(target);
    // Committing without writing anything still creates the target.
    ASSERT_TRUE(f.commit()) << f.error();
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // For example, mask 077 gives 0600, 022 gives 0644 and 002 gives 0664.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
  }

  umask(022);
  std::atomic<bool> stop{false};
  std::thread opener([&] {
    // Opens outputs repeatedly; any temporary umask change would show in the files the main thread
    // creates meanwhile.
    for (int i = 0; i < 2000 && !stop; ++i) vorna::fs::SafeOutputFile f((dir / "racing").string());
  });
  int wrongModes = 0;
  for (int i = 0; i < 2000; ++i) {
    const std::string name = (dir / "plain").string();
    // With O_EXCL and mode 0666 under umask 022, every file must come out as 0644.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    struct stat st {};
    fstat(fd, &st);
    if ((st.st_mode & 0777) != 0644) ++wrongModes;
    close(fd);
    unlink(name.c_str());
  }
  // Lets the opener stop early if the main loop finishes first.
  stop = true;
  opener.join();
  umask(saved);
  EXPECT_EQ(wrongModes, 0);
}

TEST(FsFiles, ModificationTime) {
  vorna::test::TempDir dir;
  EXPECT_FALSE(vorna::fs::modificationTime((dir / "none").string()));
  // An empty path yields no time, just like a missing file.
  EXPECT_FALSE(vorna::fs::modificationTime(""));
  vorna::test::writeText(dir / "f", "x");
  auto t = vorna::fs::modificationTime((dir / "f").string());
  ASSERT_TRUE(t);
  EXPECT_GT(*t, 1600000000);
}

}  // namespace

// Checks that the program binary, library folder and data folder that the other tests rely on
// exist.
TEST(TestEnvironment, ProgramModulesAndFixturesAreFound) {
  EXPECT_TRUE(std::filesystem::is_regular_file(vorna::test::vornaBin())) << vorna::test::vornaBin();
  EXPECT_TRUE(std::filesystem::is_directory(vorna::test::libDir())) << vorna::test::libDir();
  EXPECT_TRUE(std::filesystem::is_directory(vorna::test::dataDir())) << vorna::test::dataDir();
}
