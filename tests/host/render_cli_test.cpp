// vorna render through the program: exit codes, one clear line, no output left
// behind.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/effect_client.h"
#include "support/TestSupport.h"

namespace vorna::test {
namespace {

// Each test gets its own temporary folder, and at() builds paths inside it.
class RenderCommand : public ::testing::Test {
 protected:
  TempDir dir;
  std::string at(const std::string& name) const { return (dir / name).string(); }

  void makeClip() {
    // Five frames per second for 0.6 s gives 3 frames of 32 x 24, the count the render checks
    // below expect.
    RunResult r =
        runProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x24:rate=5:duration=0.6",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", at("clip.mp4")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // Stderr must hold exactly one newline and start with "vorna: " (rfind at 0 is a prefix test),
  // and it must contain each given part.
  void expectOneLine(const RunResult& r, const std::vector<std::string>& parts) {
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("vorna: ", 0), 0u) << r.err;
    for (const auto& p : parts) EXPECT_NE(r.err.find(p), std::string::npos) << "\"" << p << "\" not in: " << r.err;
  }
};

// Usage errors exit 2. The folder afterwards holds only the clip, so not even a partial output was
// written.
TEST_F(RenderCommand, UsageErrorsExitTwoAndWriteNothing) {
  makeClip();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> parts;
  } cases[] = {
      {{"render", at("clip.mp4"), "-o", at("out.mp4"), "--effect", "nosuch"},
       {"--effect nosuch: no effect of that name is registered", "known: text"}},
      {{"render", at("clip.mp4"), "-o", at("out.mp4"), "--effect", "flim"},
       {"no effect of that name", "did you mean \"film\"?"}},
      {{"page", "flim"}, {"flim: no effect of that name", "did you mean \"film\"?"}},
      {{"render", at("clip.mp4"), "-o", at("out.mp4")}, {"--effect"}},
      {{"render", at("clip.mp4"), "--effect", "film"}, {"-o OUTPUT"}},
      {{"render", "-o", at("out.mp4"), "--effect", "film"}, {"INPUT"}},
  };
  for (const auto& c : cases) {
    // The last argument of each case tells the cases apart in failure output.
    SCOPED_TRACE(c.args.back());
    RunResult r = runVorna(c.args);
    EXPECT_EQ(r.exitCode, 2);
    expectOneLine(r, c.parts);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"clip.mp4"});
  }
}

// The unknown property from --set and the one from a bag are usage errors (2). A missing input is
// a failure (1).
TEST_F(RenderCommand, UnknownPropertyAndMissingInputLeaveNoOutput) {
  makeClip();
  RunResult r =
      runVorna({"render", at("clip.mp4"), "-o", at("out.mp4"), "--effect", "text", "--set", "NoSuchProperty=7"});
  EXPECT_EQ(r.exitCode, 2);
  expectOneLine(r, {"NoSuchProperty", "\"7\"", "unknown property"});

  writeText(dir / "bad.bag", "No Such Name = 1\n");
  // The effect is named here by its full ProgID rather than by an alias.
  r = runVorna({"render", at("clip.mp4"), "-o", at("out.mp4"), "--effect", "DXImageTransform.Vorna.DXTInklineEffect",
                "--bag", at("bad.bag")});
  EXPECT_EQ(r.exitCode, 2);
  expectOneLine(r, {"bad.bag:1", "No Such Name"});

  r = runVorna({"render", at("missing.mp4"), "-o", at("out.mp4"), "--effect", "text"});
  EXPECT_EQ(r.exitCode, 1);
  expectOneLine(r, {"missing.mp4"});

  // Only the bag and the clip remain, so none of the three runs left an output.
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"bad.bag", "clip.mp4"}));
}

TEST_F(RenderCommand, BagLoadedThroughTheModuleNamesTheRefusedEntry) {
  makeClip();
  // "Flash Width" comes second in the film effect's property map: the look is
  // applied before it, nothing after it, and the run stops before any output.
  writeText(dir / "film.bag", "Flash Width = -1\nEffect Type = 3\nBrightness = 0.5\n");
  RunResult r = runVorna({"render", at("clip.mp4"), "-o", at("out.mp4"), "--effect", "film", "--bag", at("film.bag")});
  EXPECT_EQ(r.exitCode, 2);
  // The bag writes "Flash Width", but the message names the property "FlashWidth", together with
  // the refused value and the accepted range.
  expectOneLine(r, {"film.bag:1", "FlashWidth: value -1 refused", "accepts 0.0 or more"});

  writeText(dir / "film.bag", "Effect Type = 3\nFlash Width = wide\n");
  r = runVorna({"render", at("clip.mp4"), "-o", at("out.mp4"), "--effect", "film", "--bag", at("film.bag")});
  EXPECT_EQ(r.exitCode, 2);
  expectOneLine(r, {"film.bag:2", "FlashWidth", "\"wide\" is not a number"});

  writeText(dir / "film.bag", "Effect Type = 3\nFlash Width = 0.25\n");
  // The %02d pattern numbers the three frames of the clip from 01 to 03.
  r = runVorna({"render", at("clip.mp4"), "-o", at("out_%02d.png"), "--effect", "film", "--bag", at("film.bag")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(listDir(dir.path()),
            (std::vector<std::string>{"clip.mp4", "film.bag", "out_01.png", "out_02.png", "out_03.png"}));
}

// With an unregistered effect, the error names the registry and the exact register command with
// the same --registry path. The registry file itself is never created.
TEST_F(RenderCommand, AModuleNotRegisteredIsOneLineNamingTheCommandThatRegistersIt) {
  makeClip();
  const std::string registry = at("empty-registry");
  RunResult r = runVorna({"--registry", registry, "render", at("clip.mp4"), "-o", at("out.mp4"), "--effect", "film"});
  EXPECT_EQ(r.exitCode, 1);
  expectOneLine(r, {"not registered in " + registry, "vorna --registry " + registry + " register ", "libflash.so"});
  // Listing effects still succeeds with nothing registered, and prints the same register hint.
  RunResult list = runVorna({"--registry", registry, "render", "--list-effects"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("register it with: vorna --registry " + registry + " register "), std::string::npos)
      << list.out;
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"clip.mp4"});
}

TEST_F(RenderCommand, RendersWithEveryEffectAndListsThem) {
  RunResult list = runVorna({"render", "--list-effects"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  makeClip();
  // The picture overlay's initial picture c:\temp\vornaBug.png is looked for in the temporary folder;
  // on 32 x 24 frames its automatic size is 32 x 24 / 640 x 480 of the picture's, here 16 x 12.
  ASSERT_EQ(setenv("TMPDIR", dir.path().c_str(), 1), 0);
  RunResult logo = runProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=red:size=320x240",
                               "-frames:v", "1", at("vornaBug.png")});
  ASSERT_EQ(logo.exitCode, 0) << logo.err;
  // What the listing says comes from each module's type information.
  for (const char* part : {"\"Effect Type\"", "0 to 16", "\"Vertizal Shadow\"", "ImagePath", "0x307F7F"})
    EXPECT_NE(list.out.find(part), std::string::npos) << part << "\n" << list.out;
  // If "not available" is absent, every module listed could be loaded.
  EXPECT_EQ(list.out.find("not available"), std::string::npos) << list.out;
  // Every alias renders the 3-frame clip with empty stderr, and its third numbered picture must
  // exist.
  for (const auto& effect : host::EffectClient::aliases()) {
    SCOPED_TRACE(effect.alias);
    EXPECT_NE(list.out.find(effect.progId), std::string::npos);
    const std::string out = at(std::string(effect.alias) + "_%02d.png");
    RunResult r = runVorna({"render", at("clip.mp4"), "-o", out, "--effect", effect.alias});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress off a terminal, no FFmpeg chatter
    EXPECT_NE(r.out.find("rendered 3 frames of 32x24"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(at(std::string(effect.alias) + "_03.png")));
  }
}

// Each of the 17 looks, 0 to 16, must render both the video clip and a numbered picture sequence
// made from it.
TEST_F(RenderCommand, EveryFilmLookRendersAClipAndASequence) {
  makeClip();
  // The clip is split into in_001.png to in_003.png as the sequence input.
  RunResult seq = runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", at("clip.mp4"), at("in_%03d.png")});
  ASSERT_EQ(seq.exitCode, 0) << seq.err;
  for (int look = 0; look <= 16; ++look) {
    SCOPED_TRACE("EffectType " + std::to_string(look));
    const std::string type = "EffectType=" + std::to_string(look);
    const std::string video = at("look" + std::to_string(look) + ".mp4");
    RunResult r = runVorna({"render", at("clip.mp4"), "-o", video, "--effect", "film", "--set", type});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // ffprobe counts the decoded frames, so "32,24,3" confirms size and frame count of each
    // rendered video.
    RunResult probe = runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                  "stream=width,height,nb_read_frames", "-of", "csv=p=0", video});
    EXPECT_EQ(probe.out, "32,24,3\n");

    const std::string pattern = at("look" + std::to_string(look) + "_%03d.png");
    r = runVorna({"render", at("in_%03d.png"), "-o", pattern, "--effect", "film", "--set", type});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("rendered 3 frames of 32x24"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(at("look" + std::to_string(look) + "_003.png")));
    // No fourth picture exists, so exactly three frames were written.
    EXPECT_FALSE(std::filesystem::exists(at("look" + std::to_string(look) + "_004.png")));
  }

  // 17 is one past the accepted 0 to 16, so it is a usage error, and no file is written.
  RunResult refused =
      runVorna({"render", at("clip.mp4"), "-o", at("refused.mp4"), "--effect", "film", "--set", "EffectType=17"});
  EXPECT_EQ(refused.exitCode, 2);
  expectOneLine(refused, {"EffectType", "17", "0 to 16"});
  EXPECT_FALSE(std::filesystem::exists(at("refused.mp4")));
}

}  // namespace
}  // namespace vorna::test
