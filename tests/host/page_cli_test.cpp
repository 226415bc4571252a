// vorna page: the film page filled from a bag, a look button pressed and
// applied, the result saved as a bag that a later render reads back.
#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace vorna::test {
namespace {

TEST(PageCli, FilmPageAppliesAndItsBagRoundTripsThroughRender) {
  TempDir dir;
  auto at = [&](const std::string& name) { return (dir / name).string(); };
  const std::string reg = at("registry");
  for (const char* module : {"libflash.so", "libinkline.so"}) {
    ASSERT_EQ(runVorna({"--registry", reg, "register", (libDir() / module).string()}).exitCode, 0);
  }
  writeText(dir / "b.txt", "Flash X Position = 0.456\nEffect Type = 1\n");
  RunResult r = runVorna({"--registry", reg, "page", "film", "--bag", at("b.txt"), "--set", "225=1", "--apply",
                          "--save-bag", at("out.txt")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("After Apply:"), std::string::npos);
  const std::vector<uint8_t> bag = readFile(dir / "out.txt");
  const std::string saved(bag.begin(), bag.end());
  EXPECT_NE(saved.find("Effect Type = 4\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Flash X Position = 0.46\n"), std::string::npos) << saved;  // rounded by the page
  EXPECT_EQ(saved.find("Duration"), std::string::npos);                            // in no map

  // The saved bag is one a render takes (look 4 draws at random, so the
  // frames themselves are not compared).
  ASSERT_EQ(runProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=1",
                        "-frames:v", "1", at("in.png")})
                .exitCode,
            0);
  for (const char* name : {"out"}) {
    r = runVorna({"--registry", reg, "render", at("in.png"), "-o", at(std::string(name) + ".png"), "--effect", "film",
                  "--bag", at(std::string(name) + ".txt")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_FALSE(readFile(dir / "out.png").empty());

  // Input a control cannot take is a usage error.
  r = runVorna({"--registry", reg, "page", "film", "--set", "999=1"});
  EXPECT_EQ(r.exitCode, 2);

  // A bag is read as render reads it: a misspelled entry names its line and
  // the nearest name, and nothing is saved.
  writeText(dir / "typo.txt", "Effect Type = 1\nFlash Colr = 0xFF0000\n");
  r = runVorna({"--registry", reg, "page", "film", "--bag", at("typo.txt"), "--save-bag", at("typo-out.txt")});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("typo.txt:2: unknown property \"Flash Colr\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("did you mean \"Flash Color\"?"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "typo-out.txt"));
}

}  // namespace
}  // namespace vorna::test
