// scripts/check-layers passes on the tree and fails on planted includes
// against the layer order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = VORNA_SOURCE_ROOT;

vorna::test::RunResult check(const fs::path& root) {
  return vorna::test::runProgram({(kRoot / "scripts" / "check-layers").string(), root.string()});
}

// Puts an include line at the top of a copied file.
void plant(const fs::path& file, const std::string& include) {
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(file) << "#include \"" << include << "\"\n" << text;
}

TEST(CheckLayers, TheTreeFollowsTheLayerOrder) {
  const auto run = check(kRoot);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(CheckLayers, PlantedIncludesAgainstTheOrderFail) {
  vorna::test::TempDir dir;
  for (const char* folder : {"platform", "analysis", "effects", "setup", "host"}) {
    fs::copy(kRoot / folder, dir / folder, fs::copy_options::recursive);
  }
  ASSERT_EQ(check(dir.path()).exitCode, 0);
  struct Case {
    const char* file;
    const char* include;
  } cases[] = {
      {"effects/film/FilmEffect.cpp", "analysis/common/StringUtil.h"},  // effects and analysis
      {"analysis/music/VnBeatExtract.cpp", "effects/common/PropertyTable.h"},
      {"analysis/common/DescriptorWriter.cpp", "analysis/music/MusicAnalyserCore.h"},  // common above a core
      {"effects/overlay/CDXTInkline.cpp", "effects/film/FilmEffect.h"},                // one effect module in another
      {"platform/com/Registry.cpp", "host/cli.h"},                                     // platform above its layer
      {"setup/prepkit.cpp", "analysis/common/StringUtil.h"},
      {"host/cmd_register.cpp", "effects/film/FilmEffect.h"},         // the host into a core
      {"host/render.cpp", "effects/common/FrameEffect.h"},            // the effects only through their modules
      {"host/demo_music.cpp", "analysis/common/DescriptorWriter.h"},  // an exception is one exact include
  };
  for (const auto& c : cases) plant(dir / c.file, c.include);
  const auto run = check(dir.path());
  EXPECT_EQ(run.exitCode, 1);
  for (const auto& c : cases) {
    EXPECT_NE(run.out.find(std::string(c.file) + ":1: includes " + c.include + ", against the layer order\n"),
              std::string::npos)
        << c.file << "\n"
        << run.out;
  }
  EXPECT_NE(run.err.find("check-layers: includes against the layer order"), std::string::npos);
}

}  // namespace
