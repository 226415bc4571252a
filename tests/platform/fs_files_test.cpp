#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/fs/files.h"
#include "support/TestSupport.h"

namespace {

TEST(FsFiles, FixedWindowsTempPathsMapIntoTheTempFolder) {
  vorna::test::TempDir dir;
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
  for (const auto& c : cases) EXPECT_EQ(vorna::fs::mapFixedPath(c.given), c.mapped) << c.given;
  unsetenv("TMPDIR");
  EXPECT_EQ(vorna::fs::mapFixedPath("c:\\temp\\x"), "/tmp/x");
}

TEST(FsFiles, SafeOutputFileReplacesOnlyOnCommit) {
  vorna::test::TempDir dir;
  const std::string target = (dir / "out.bin").string();
  vorna::test::writeText(target, "old");
  {
    vorna::fs::SafeOutputFile f(target);
    ASSERT_NE(f.writePath(), target);
    vorna::test::writeText(f.writePath(), "new");
  }  // not committed
  EXPECT_EQ(vorna::test::listDir(dir.path()), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(vorna::test::readFile(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  {
    vorna::fs::SafeOutputFile f(target);
    vorna::test::writeText(f.writePath(), "new");
    ASSERT_TRUE(f.commit()) << f.error();
  }
  EXPECT_EQ(vorna::test::listDir(dir.path()), std::vector<std::string>{"out.bin"});
  EXPECT_EQ(vorna::test::readFile(target), (std::vector<uint8_t>{'n', 'e', 'w'}));

  vorna::fs::SafeOutputFile missing;
  EXPECT_FALSE(missing.open((dir / "no/such/folder/x").string()));
  EXPECT_FALSE(missing.error().empty());
}

TEST(FsFiles, ModificationTime) {
  vorna::test::TempDir dir;
  EXPECT_FALSE(vorna::fs::modificationTime((dir / "none").string()));
  EXPECT_FALSE(vorna::fs::modificationTime(""));
  vorna::test::writeText(dir / "f", "x");
  auto t = vorna::fs::modificationTime((dir / "f").string());
  ASSERT_TRUE(t);
  EXPECT_GT(*t, 1600000000);
}

}  // namespace

TEST(TestEnvironment, ProgramModulesAndFixturesAreFound) {
  EXPECT_TRUE(std::filesystem::is_regular_file(vorna::test::vornaBin())) << vorna::test::vornaBin();
  EXPECT_TRUE(std::filesystem::is_directory(vorna::test::libDir())) << vorna::test::libDir();
  EXPECT_TRUE(std::filesystem::is_directory(vorna::test::dataDir())) << vorna::test::dataDir();
}
