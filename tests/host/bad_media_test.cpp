// Bad media and failing outputs through the vorna program: every case ends
// with exit status 1 (2 for usage), one line on stderr naming the file, no
// file left behind and no crash; a file whose name lies about a content that
// is fine still works.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host/video_clips.h"
#include "support/TestSupport.h"

namespace vorna::test {
namespace {

// Every test starts from a fresh temporary folder that SetUp fills with good media, empty files,
// noise and a folder with a media name; expectFailure then compares each failing run against that
// folder's listing.
class BadMedia : public ::testing::Test {
 protected:
  TempDir dir;
  // Builds the full path of a file in the temporary folder as a string, the form the command lines
  // take.
  std::string at(const std::string& name) const { return (dir / name).string(); }

  void SetUp() override {
    // Good inputs made from ffmpeg's lavfi sources: half a second of tone here, then a 1 s clip of
    // 10 frames and a one-frame 8x6 picture; if any is not made, the test stops here.
    ASSERT_TRUE(makeClip({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-ar", "22050", at("tone.wav")}));
    ASSERT_TRUE(makeClip(
        {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=10:duration=1", "-pix_fmt", "yuv420p", at("clip.mp4")}));
    ASSERT_TRUE(makeClip({"-f", "lavfi", "-i", "testsrc=size=8x6", "-frames:v", "1", at("picture.png")}));
    // A video stream that holds no frame.
    ASSERT_TRUE(
        makeClip({"-f", "lavfi", "-i", "testsrc=size=96x64", "-frames:v", "0", "-c:v", "ffv1", at("noframes.mkv")}));
    // Zero-byte files under audio, video, picture and descriptor names.
    for (const char* name : {"empty.wav", "empty.mp4", "empty.png", "empty.desc"}) writeFile(dir / name, {});
    std::vector<uint8_t> noise(4000);
    uint32_t state = 15;
    // A linear congruential step fills the buffer, each byte taken from the top eight bits of the
    // new state, so the same 4000 bytes are written under every name below on every run.
    for (auto& b : noise) b = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    for (const char* name : {"noise.mp3", "noise.wav", "noise.mp4", "noise.png", "noise.jpg", "noise.desc"})
      writeFile(dir / name, noise);
    std::vector<uint8_t> png = readFile(dir / "picture.png");
    // Keeping the first half of a good PNG gives a file that starts like a picture but ends inside
    // its data.
    png.resize(png.size() / 2);
    writeFile(dir / "cut.png", png);
    // An existing folder with a media name, so opening it as an input or writing to it as an
    // output must fail.
    std::filesystem::create_directory(dir / "folder.mp4");
  }

  // Runs vorna (through sh when a shell prefix such as a ulimit is given) and
  // checks the outcome: the status, one line naming `names`, and a folder
  // left exactly as it was.
  void expectFailure(const std::vector<std::string>& args, int status, const std::string& names,
                     const std::string& shellPrefix = "") {
    // Labels each failure below with the command, since one test sends many cases through here.
    SCOPED_TRACE(shellPrefix + " vorna " + ::testing::PrintToString(args));
    // The folder must match this listing after the run, so any output or leftover temporary file
    // shows up as a difference.
    const std::vector<std::string> before = listDir(dir.path());
    RunResult r;
    if (shellPrefix.empty()) {
      r = runVorna(args);
    } else {
      // The shell runs the prefix and then execs vorna: "$0" is the binary path and "$@" the
      // arguments appended next, so the limit applies to vorna itself and the exit status seen is
      // vorna's.
      std::vector<std::string> argv = {"sh", "-c", shellPrefix + "; exec \"$0\" \"$@\"", vornaBin().string()};
      argv.insert(argv.end(), args.begin(), args.end());
      r = runProgram(argv);
    }
    EXPECT_EQ(r.exitCode, status) << r.err;
    // Exactly one newline on stderr: a single message line and nothing else.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // rfind from position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(r.err.rfind("vorna: ", 0), 0u) << r.err;
    // names is only looked for somewhere in the output; callers pass a file name or a whole
    // message line.
    EXPECT_NE(r.err.find(names), std::string::npos) << r.err;
    EXPECT_EQ(listDir(dir.path()), before);
  }
};

TEST_F(BadMedia, UnreadableInputsExitOneWithOneLineAndNoOutput) {
  const std::string out = at("out.desc");
  struct Case {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {{"analyse", "music", at("empty.wav"), "-o", out}, "empty.wav"},
      {{"analyse", "music", at("noise.mp3"), "-o", out}, "noise.mp3"},
      {{"analyse", "music", at("noise.wav"), "-o", out}, "noise.wav"},
      {{"analyse", "music", at("folder.mp4"), "-o", out}, "folder.mp4"},
      {{"analyse", "music", at("noframes.mkv"), "-o", out}, "noframes.mkv"},
      {{"analyse", "video", at("empty.mp4"), "-o", out}, "empty.mp4"},
      {{"analyse", "video", at("noise.mp4"), "-o", out}, "noise.mp4"},
      {{"analyse", "video", at("noframes.mkv"), "-o", out}, "noframes.mkv"},
      {{"analyse", "video", at("folder.mp4"), "-o", out}, "folder.mp4"},
      {{"analyse", at("noise.mp4"), "-o", out}, "noise.mp4"},
      {{"analyse", at("empty.wav"), "-o", out}, "empty.wav"},
      {{"render", at("empty.png"), "-o", at("out.png"), "--effect", "film"}, "empty.png"},
      {{"render", at("noise.png"), "-o", at("out.png"), "--effect", "film"}, "noise.png"},
      {{"render", at("noise.jpg"), "-o", at("out.png"), "--effect", "film"}, "noise.jpg"},
      {{"render", at("cut.png"), "-o", at("out.png"), "--effect", "film"}, "cut.png"},
      {{"render", at("noise.mp4"), "-o", at("out.mp4"), "--effect", "text"}, "noise.mp4"},
      {{"render", at("noframes.mkv"), "-o", at("out.mp4"), "--effect", "film"}, "noframes.mkv"},
      {{"render", at("noframes.mkv"), "-o", at("out_%03d.png"), "--effect", "film"}, "noframes.mkv"},
      {{"render", at("folder.mp4"), "-o", at("out.mp4"), "--effect", "film"}, "folder.mp4"},
      {{"inspect", at("empty.desc")}, "empty.desc"},
      {{"inspect", at("noise.desc")}, "noise.desc"},
      {{"inspect", at("folder.mp4")}, "folder.mp4"},
      {{"inspect", at("tone.wav"), "--json"}, "tone.wav"},
  };
  // Each case must fail with status 1 and a line naming its input, and no output file may appear.
  for (const auto& c : cases) expectFailure(c.args, 1, c.input);
}

// What is wrong is said in words, never as FFmpeg's bare status ("Invalid
// argument", "End of file").
TEST_F(BadMedia, UnreadableInputsSayWhatIsWrong) {
  // 100 KB of noise named .mp3 is taken for an MP3 stream without a frame.
  std::vector<uint8_t> noise(100000);
  // The same generator as in SetUp with another seed, written under a fresh name.
  uint32_t state = 7;
  for (auto& b : noise) b = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  writeFile(dir / "random.mp3", noise);
  const std::string out = at("out.desc");
  const std::string unreadable = ": is not a media file that can be read (no known format fits its contents)";
  const std::string noMedia = ": holds no media: the file ends before its first frame or sample";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"analyse", "music", at("noise.mp3"), "-o", out}, at("noise.mp3") + unreadable},
      {{"analyse", "video", at("noise.mp4"), "-o", out}, at("noise.mp4") + unreadable},
      {{"analyse", "music", at("random.mp3"), "-o", out},
       at("random.mp3") +
           ": holds no audio that can be decoded: no valid mp3 frame was found (the file is damaged or not mp3 audio)"},
      {{"analyse", "music", at("noframes.mkv"), "-o", out}, at("noframes.mkv") + noMedia},
      {{"analyse", "video", at("noframes.mkv"), "-o", out}, at("noframes.mkv") + noMedia},
      {{"analyse", "music", at("empty.wav"), "-o", out}, at("empty.wav") + ": is empty"},
  };
  // Passing the whole line, prefix and newline included, means the match must end at stderr's only
  // newline, so the message is checked up to its very end.
  for (const auto& c : cases) expectFailure(c.args, 1, "vorna: " + c.message + "\n");
}

TEST_F(BadMedia, UnwritableOutputsExitOneAndLeaveNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string output;
  } missingFolder[] = {
      {{"analyse", "music", at("tone.wav"), "-o", at("no/such/out.desc")}, "out.desc"},
      {{"analyse", "video", at("clip.mp4"), "-o", at("no/such/out.desc")}, "out.desc"},
      {{"render", at("clip.mp4"), "-o", at("no/such/out.mp4"), "--effect", "film"}, "out.mp4"},
      {{"render", at("picture.png"), "-o", at("no/such/out.png"), "--effect", "film"}, "out.png"},
      {{"render", at("clip.mp4"), "-o", at("no/such/out_%03d.png"), "--effect", "film"}, "out_%03d.png"},
      {{"render", at("clip.mp4"), "-o", at("folder.mp4"), "--effect", "film"}, "folder.mp4"},
  };
  // Outputs into a folder that does not exist, and one onto an existing folder; the name checked
  // is the output's last part, e.g. out.desc for no/such/out.desc.
  for (const auto& c : missingFolder) expectFailure(c.args, 1, c.output);

  // The file-size limit cuts every write short part-way (after 512 bytes);
  // the output is then reported and removed, never left half written.
  const std::string limit = "ulimit -f 1";
  expectFailure({"render", at("clip.mp4"), "-o", at("out.mp4"), "--effect", "film"}, 1, "out.mp4", limit);
  expectFailure({"render", at("clip.mp4"), "-o", at("out.mkv"), "--effect", "film"}, 1, "out.mkv", limit);
  // Only the prefix out_ is checked, which both the pattern and any numbered file made from it
  // begin with.
  expectFailure({"render", at("clip.mp4"), "-o", at("out_%03d.png"), "--effect", "film"}, 1, "out_", limit);
  // With a limit of 0, not one byte of the picture or descriptor can be written.
  expectFailure({"render", at("picture.png"), "-o", at("out.png"), "--effect", "film", "--set", "EffectType=15"}, 1,
                "out.png", "ulimit -f 0");
  expectFailure({"analyse", "video", at("clip.mp4"), "-o", at("out.desc")}, 1, "out.desc", "ulimit -f 0");
  expectFailure({"analyse", "music", at("tone.wav"), "-o", at("out.desc")}, 1, "out.desc", "ulimit -f 0");
}

TEST_F(BadMedia, UsageErrorsExitTwo) {
  // Exit 2 marks refusals: an unknown extension, a lone .png for a video input (the numbered
  // pattern in the test above gets as far as writing), and an EffectType value it does not take.
  expectFailure({"render", at("clip.mp4"), "-o", at("out.xyz"), "--effect", "film"}, 2, "out.xyz");
  expectFailure({"render", at("clip.mp4"), "-o", at("out.png"), "--effect", "film"}, 2, "out.png");
  expectFailure({"render", at("clip.mp4"), "-o", at("out.mp4"), "--effect", "film", "--set", "EffectType=99"}, 2,
                "EffectType");
}

TEST_F(BadMedia, NamesThatLieAboutGoodContentStillWork) {
  // Copies whose extension misleads: a WAV named .mp4, an MP4 named .wav and a PNG named .jpg;
  // each run must still succeed and write its output.
  std::filesystem::copy_file(dir / "tone.wav", dir / "tone.mp4");
  std::filesystem::copy_file(dir / "clip.mp4", dir / "clip.wav");
  std::filesystem::copy_file(dir / "picture.png", dir / "picture.jpg");
  struct Case {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{"analyse", "music", at("tone.mp4"), "-o", at("music.desc")}, "music.desc"},
      {{"analyse", "video", at("clip.wav"), "-o", at("video.desc")}, "video.desc"},
      {{"render", at("picture.jpg"), "-o", at("out.png"), "--effect", "film"}, "out.png"},
      {{"render", at("clip.wav"), "-o", at("out.mp4"), "--effect", "film"}, "out.mp4"},
  };
  for (const auto& c : cases) {
    RunResult r = runVorna(c.args);
    EXPECT_EQ(r.exitCode, 0) << ::testing::PrintToString(c.args) << r.err;
    // Besides exit 0, a regular file must exist at the output path.
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / c.output)) << c.output;
  }
}

}  // namespace
}  // namespace vorna::test
