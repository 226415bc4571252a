// The program's command line as people type it: global options anywhere,
// --version, suggestions for misspellings, encoding control, parts of the
// input, --no-overwrite, and interruption.
#include <gtest/gtest.h>

#include <filesystem>

#include "video_clips.h"

namespace vorna::test {
namespace {

// Each test works in its own temporary folder.
class CliRules : public ::testing::Test {
 protected:
  TempDir dir;
  std::string at(const std::string& name) const { return (dir / name).string(); }
  // Makes an input with makeClip and shows its error text on failure; an ASSERT inside a helper
  // ends only the helper, not the calling test.
  void make(const std::vector<std::string>& args) {
    std::string error;
    ASSERT_TRUE(vorna::test::makeClip(args, &error)) << error;
  }
  // Asks ffprobe for the given entries of the selected streams ("v" by default); csv=p=0 prints
  // each stream's values as one comma-separated line without a section name, e.g.
  // "h264,yuv420p\n".
  std::string probe(const std::string& file, const std::string& entries, const std::string& streams = "v") {
    const RunResult r = runProgram(
        {"ffprobe", "-v", "error", "-select_streams", streams, "-show_entries", entries, "-of", "csv=p=0", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
  // 2 s at 10 fps, 64 x 48, with a tone.
  void makeTestClip() {
    // Video with an audio track, so the part test below can measure the sound.
    make({"-f", "lavfi", "-i", "testsrc=s=64x48:r=10:d=2", "-f", "lavfi", "-i", "sine=d=2", "-c:v", "libx264",
          "-pix_fmt", "yuv420p", "-c:a", "aac", at("clip.mp4")});
  }
};

TEST_F(CliRules, GlobalOptionsStandAnywhereAndVersionAndMisspellingsAreAnswered) {
  make({"-f", "lavfi", "-i", "sine=d=0.5", at("c.wav")});
  // -q at the end, --quiet after the command and -q before it must all succeed; the third run also
  // leaves out music.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"analyse", "music", at("c.wav"), "-o", at("a.desc"), "-q"},
           {"analyse", "music", "--quiet", at("c.wav"), "-o", at("b.desc")},
           {"-q", "analyse", at("c.wav"), "-o", at("c.desc")},
       }) {
    const RunResult r = runVorna(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  RunResult r = runVorna({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("vorna ", 0), 0u) << r.out;

  struct Case {
    std::vector<std::string> args;
    std::string part;
  } cases[] = {
      {{"rendr", "x.mp4"}, "did you mean render?"},
      {{"-q", "analyze2", "x"}, "\"analyze2\"" /* placeholder replaced below */},
      {{"render", at("c.wav"), "-o", at("o.mp4"), "--effect", "film", "--set", "EffectTyp=1"},
       "did you mean \"EffectType\"?"},
      {{"render", at("c.wav"), "-o", at("o.mp4"), "--effect", "film", "--bag", dir.path().string()}, "is a folder"},
  };
  // The loop checks this replaced text, not the placeholder in the initializer.
  cases[1].part = "analyze2: no such command (did you mean analyze?)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    r = runVorna(c.args);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.part), std::string::npos) << r.err;
  }
  // None of the failing renders may leave an output behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "o.mp4"));
}

// Numbers out of range are answered in words, not with the bounds of a double.
TEST_F(CliRules, NumbersOutOfRangeAreAnsweredInWords) {
  struct Case {
    std::vector<std::string> args;
    std::string part;
  } cases[] = {
      {{"render", "in.mp4", "-o", at("o.mp4"), "--effect", "film", "--start", "-1"},
       "--start: must not be negative (got -1)"},
      {{"render", "in.mp4", "-o", at("o.mp4"), "--effect", "film", "--length", "0"},
       "--length: must be more than 0 (got 0)"},
      {{"edit", "m.wav", "c.mp4", "-o", at("o.mp4"), "--duration", "-2"}, "--duration: must not be negative (got -2)"},
      {{"edit", "m.wav", "c.mp4", "-o", at("o.mp4"), "--seed", "x"}, "--seed: expected a number, got \"x\""},
  };
  // The inputs named here are never made, so each case fails on its number alone; exit 2 and the
  // expected words are required, and "1797" must not appear, keeping the digits of a double's
  // bounds out of the message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    const RunResult r = runVorna(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.part), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("1797"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "o.mp4"));
}

TEST_F(CliRules, EncodingControlAndPartsOfTheInput) {
  makeTestClip();
  struct Case {
    std::vector<std::string> options;
    std::string codec;
  } cases[] = {
      {{"--codec", "h265", "--crf", "30", "--preset", "ultrafast"}, "hevc"},
      {{"--crf", "35", "--preset", "veryfast"}, "h264"},
      {{"--codec", "vp9", "--crf", "40"}, "vp9"},
  };
  // ffprobe reports its own codec names, so h265 comes back as hevc; every case must also give
  // yuv420p.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codec);
    std::vector<std::string> args = {"-q", "render", at("clip.mp4"), "-o", at("out.mp4"), "--effect", "film"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = runVorna(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(probe(at("out.mp4"), "stream=codec_name,pix_fmt"), c.codec + ",yuv420p\n");
  }
  RunResult r =
      runVorna({"-q", "render", at("clip.mp4"), "-o", at("out.mov"), "--effect", "film", "--codec", "prores"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(probe(at("out.mov"), "stream=codec_name"), "prores\n");

  // A part: 0.5 s from 0.7 s is 5 frames, the sound cut to match.
  r = runVorna(
      {"-q", "render", at("clip.mp4"), "-o", at("part.mp4"), "--effect", "film", "--start", "0.7", "--length", "0.5"});
  // From 0.7 s for 0.5 s at 10 fps is 0.5 × 10 = 5 frames; the audio stream ("a") must last 0.5 s
  // to within 0.05 s.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // -q still leaves this summary on stdout.
  EXPECT_NE(r.out.find("rendered 5 frames"), std::string::npos) << r.out;
  EXPECT_NEAR(std::atof(probe(at("part.mp4"), "stream=duration", "a").c_str()), 0.5, 0.05);

  // Refused before any work, exit 2.
  const std::vector<std::vector<std::string>> refused = {
      {"--codec", "mpeg2"}, {"--preset", "quick"}, {"--codec", "prores", "--crf", "20"},
      {"--crf", "70"},      {"--no-overwrite"},  // part.mp4 exists
  };
  // The bytes of part.mp4 before the refused runs; each refusal must leave them unchanged, and
  // --no-overwrite is refused because part.mp4 already exists.
  const std::vector<uint8_t> kept = readFile(dir / "part.mp4");
  for (const auto& options : refused) {
    SCOPED_TRACE(options[0]);
    std::vector<std::string> args = {"render", at("clip.mp4"), "-o", at("part.mp4"), "--effect", "film"};
    args.insert(args.end(), options.begin(), options.end());
    r = runVorna(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(readFile(dir / "part.mp4"), kept);
  }
  // A codec the container cannot hold names the outputs that can.
  r = runVorna({"render", at("clip.mp4"), "-o", at("part.mp4"), "--effect", "film", "--codec", "prores"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("cannot hold prores (.mov, .mkv can)"), std::string::npos) << r.err;
}

TEST_F(CliRules, InterruptedRunsExitBySignalAndLeaveNothing) {
  // Long enough to be running when the signal comes.
  make({"-f", "lavfi", "-i", "color=c=gray:s=160x120:r=50:d=120", "-c:v", "libx264", "-preset", "ultrafast", "-g",
        "250", at("long.mp4")});
  struct Case {
    const char* signal;
    int exitCode;
    std::vector<std::string> args;
  } cases[] = {
      {"INT", 130, {"render", at("long.mp4"), "-o", at("out.mp4"), "--effect", "film", "-q"}},
      {"TERM", 143, {"analyse", "video", at("long.mp4"), "-o", at("out.desc"), "-q"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    // timeout sends the signal after 0.4 s and --preserve-status makes its status the program's;
    // 128 plus the signal number gives 130 for INT (2) and 143 for TERM (15).
    std::vector<std::string> argv = {"timeout", "--preserve-status", "-s",         c.signal,
                                     "0.4",     vornaBin().string(), "--registry", analyserRegistry()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult r = runProgram(argv);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // Only the input may remain: a partly written out.mp4 or out.desc would show in the listing.
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"long.mp4"});
  }
}

}  // namespace
}  // namespace vorna::test
