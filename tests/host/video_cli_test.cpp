// vorna analyse video end to end, on clips made with ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "analysis/common/DescriptorReader.h"
#include "platform/fs/files.h"
#include "video_clips.h"

namespace {

using vorna::test::hasEncoder;
using vorna::test::makeClip;
using vorna::test::runVorna;
using vorna::test::runVornaWithAnalysers;
using vorna::test::TempDir;

// Frame index -> seconds as the descriptor holds it.
std::vector<float> timesOf(const std::vector<int>& frames, int64_t timePerFrame) {
  // Times are in 100 ns units, so 1e7 / timePerFrame gives the frame rate: 400000 gives 25 fps,
  // and frame 50 then maps to 2.0 s. The tests compare these floats with EXPECT_EQ, so they must
  // equal the descriptor's values exactly, with no tolerance.
  const float fps = static_cast<float>(1e7 / static_cast<double>(timePerFrame));
  std::vector<float> times;
  for (int f : frames) times.push_back(static_cast<float>(f) / fps);
  return times;
}

// The descriptor must hold three records, and record 1's payload must be the vector<float>
// alternative; otherwise std::get throws, and at(1) throws if that record is absent.
std::vector<float> cutTimesIn(const std::filesystem::path& descriptor) {
  const Descriptor d = readDescriptorFile(descriptor.string());
  EXPECT_EQ(d.recordCount, 3);
  return std::get<std::vector<float>>(d.records.at(1).payload);
}

// Three shots of 2 s, 1.6 s and 1.4 s, joined with hard cuts.
std::vector<std::string> threeShots(const std::string& size, const std::string& rate) {
  // All three inputs share one size and rate so that the concat filter can join them into a single
  // video stream with no audio (a=0). Callers append the codec arguments and the output path.
  const std::string common = "s=" + size + ":r=" + rate;
  return {"-f",
          "lavfi",
          "-i",
          "color=c=0x204060:" + common + ":d=2",  //
          "-f",
          "lavfi",
          "-i",
          "color=c=0xE0C8B4:" + common + ":d=1.6",  //
          "-f",
          "lavfi",
          "-i",
          "testsrc2=" + common + ":d=1.4",  //
          "-filter_complex",
          "concat=n=3:v=1:a=0"};
}

// One lossless encoding to check: its ffmpeg codec arguments, the rate string given to threeShots,
// and the matching frame duration in 100 ns units.
struct Lossless {
  const char* name;
  const char* file;
  std::vector<std::string> codec;
  const char* rate;
  int64_t timePerFrame;
  std::vector<int> cutFrames;  // with frame 0 and the last frame
};

// An analyser whose module is not registered is one line naming the command
// that registers it, and nothing is written.
TEST(VideoCli, AnAnalyserNotRegisteredIsOneLineNamingTheCommandThatRegistersIt) {
  // The registry path names a file that is never created, so no analyser module is registered for
  // either kind.
  TempDir dir;
  std::string error;
  ASSERT_TRUE(makeClip({"-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=0.4", (dir / "clip.mp4").string()}, &error))
      << error;
  ASSERT_TRUE(makeClip({"-f", "lavfi", "-i", "sine=d=0.4", (dir / "tone.wav").string()}, &error)) << error;
  const std::string registry = (dir / "empty-registry").string();
  // Each row is the analysis kind, its input file, and the module library that the expected
  // register command must name.
  for (const auto& c : {std::vector<std::string>{"music", "tone.wav", "libsonvex.so"},
                        std::vector<std::string>{"video", "clip.mp4", "liboptrix.so"}}) {
    SCOPED_TRACE(c[0]);
    const auto r =
        runVorna({"--registry", registry, "analyse", c[0], (dir / c[1]).string(), "-o", (dir / "out.desc").string()});
    EXPECT_EQ(r.exitCode, 1);
    // Exactly one newline means the whole error is a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    for (const std::string& part :
         {"not registered in " + registry, "vorna --registry " + registry + " register ", "/lib/" + c[2]}) {
      EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    }
    // The refusal comes before any output is written.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.desc"));
  }
}

TEST(VideoCli, CutsOfLosslessClips) {
  // The expected cuts follow from the shot lengths. At 25 fps, 2 s is 50 frames and 1.6 s is 40
  // (cut at 90), and 1.4 s is 35, so the last frame is 124. At 30000/1001 fps the same boundaries
  // round to 60 and 108, and the last frame is 149.
  const Lossless cases[] = {
      {"ffv1 at 25 fps", "clip.mkv", {"-c:v", "ffv1"}, "25", 400000, {0, 50, 90, 124}},
      {"rawvideo at 29.97 fps",
       "clip.nut",
       {"-c:v", "rawvideo", "-pix_fmt", "bgr24"},
       "30000/1001",
       333667,
       {0, 60, 108, 149}},
  };
  for (const Lossless& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> args = threeShots("160x120", c.rate);
    args.insert(args.end(), c.codec.begin(), c.codec.end());
    args.push_back((dir / c.file).string());
    ASSERT_TRUE(makeClip(args));
    const auto out = dir / "clip.desc";
    const auto r = runVornaWithAnalysers({"analyse", "video", (dir / c.file).string(), "-o", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(cutTimesIn(out), timesOf(c.cutFrames, c.timePerFrame));
    // The frame count on stdout is the last frame's index plus one, which is 125 for the ffv1
    // case.
    EXPECT_NE(r.out.find("frames: " + std::to_string(c.cutFrames.back() + 1)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frames per second"), std::string::npos) << r.out;
    const Descriptor d = readDescriptorFile(out.string());
    // The descriptor records the input's modification time; value() throws if the input's time
    // cannot be read.
    EXPECT_EQ(d.modificationTime, vorna::fs::modificationTime((dir / c.file).string()).value());
  }
}

// H.264 with reordered frames: cuts from a moving pattern to a colour and on
// to colour bars, found at their frames.
TEST(VideoCli, CutsOfH264Clip) {
  // The clip needs the libx264 encoder, so without it the test is skipped rather than failed.
  if (!vorna::test::hasEncoder("libx264")) GTEST_SKIP() << "ffmpeg has no libx264 encoder";
  TempDir dir;
  const auto clip = dir / "clip.mp4";
  // -bf 2 allows B-frames, so frames are decoded out of display order. The cuts must still land on
  // display frames 40 (1.6 s at 25 fps) and 75 (a further 1.4 s), with 100 frames in all.
  ASSERT_TRUE(makeClip({"-f",
                        "lavfi",
                        "-i",
                        "testsrc2=s=192x108:r=25:d=1.6",  //
                        "-f",
                        "lavfi",
                        "-i",
                        "color=c=0xC02020:s=192x108:r=25:d=1.4",  //
                        "-f",
                        "lavfi",
                        "-i",
                        "smptebars=s=192x108:r=25:d=1",  //
                        "-filter_complex",
                        "concat=n=3:v=1:a=0",
                        "-c:v",
                        "libx264",
                        "-preset",
                        "ultrafast",
                        "-bf",
                        "2",
                        "-pix_fmt",
                        "yuv420p",
                        clip.string()}));
  const auto out = dir / "clip.desc";
  const auto r = runVornaWithAnalysers({"analyse", "video", clip.string(), "-o", out.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(cutTimesIn(out), timesOf({0, 40, 75, 99}, 400000));
}

// vorna analyse INPUT picks the video analysis for a file with video.
TEST(VideoCli, AnalyseWithoutKindPicksVideo) {
  TempDir dir;
  const auto clip = dir / "clip.mkv";
  // The clip holds both an ffv1 video stream and a PCM audio stream, so picking video is a choice
  // between the two.
  ASSERT_TRUE(makeClip({"-f", "lavfi", "-i", "color=c=0x204060:s=96x64:r=25:d=0.6", "-f", "lavfi", "-i", "sine=d=0.6",
                        "-c:v", "ffv1", "-c:a", "pcm_s16le", clip.string()}));
  const auto r = runVornaWithAnalysers({"analyse", clip.string(), "-o", (dir / "auto.desc").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The kind tag is four characters, trailing space included.
  EXPECT_EQ(readDescriptorFile((dir / "auto.desc").string()).kindTag, "vid ");
}

// Inputs and outputs that cannot be used: exit 1, one line naming the file
// and the reason, and no output file.
TEST(VideoCli, Failures) {
  TempDir dir;
  const std::string tone = (dir / "tone.wav").string();
  const std::string tiny = (dir / "tiny.mkv").string();
  const std::string slow = (dir / "slow.mkv").string();
  const std::string good = (dir / "good.mkv").string();
  // The inputs are audio only, frames too small, a frame rate too low, and one good clip for the
  // unwritable-output case.
  ASSERT_TRUE(makeClip({"-f", "lavfi", "-i", "sine=d=0.2", tone}));
  ASSERT_TRUE(makeClip({"-f", "lavfi", "-i", "color=s=32x24:r=25:d=0.4", "-c:v", "ffv1", tiny}));
  ASSERT_TRUE(makeClip({"-f", "lavfi", "-i", "color=s=96x64:r=2:d=3", "-c:v", "ffv1", slow}));
  ASSERT_TRUE(makeClip({"-f", "lavfi", "-i", "color=s=96x64:r=25:d=0.4", "-c:v", "ffv1", good}));
  const std::string out = (dir / "out.desc").string();
  // The missing folder is never created, so writing there fails.
  const std::string unwritable = (dir / "missing" / "out.desc").string();
  struct Case {
    std::string input, output, message;
  } cases[] = {
      {tone, out, tone + ": has no video stream"},
      // The analyser's reason crosses into the host's message.
      {tiny, out,
       tiny + ": the video analyser refused the format (32 x 24 pixels at 25 fps): frames of 32 x 24 pixels are too "
              "small (at least 80 x 48 are needed)"},
      {slow, out,
       slow + ": the video analyser refused the format (96 x 64 pixels at 2 fps): unsupported frame rate 2 fps (at "
              "least 4 fps is needed)"},
      {good, unwritable, unwritable + ": Couldn't write descriptor file"},
      {(dir / "none.mkv").string(), out, (dir / "none.mkv").string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto r = runVornaWithAnalysers({"analyse", "video", c.input, "-o", c.output});
    EXPECT_EQ(r.exitCode, 1);
    // rfind with position 0 matches only at the start, so the error must begin with the program
    // prefix followed by the whole message.
    EXPECT_EQ(r.err.rfind("vorna: " + c.message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(std::filesystem::exists(c.output));
  }
  // Afterwards the folder holds only the four inputs, so no failing case left a descriptor behind;
  // none.mkv is never created.
  EXPECT_EQ(vorna::test::listDir(dir.path()),
            (std::vector<std::string>{"good.mkv", "slow.mkv", "tiny.mkv", "tone.wav"}));
}

}  // namespace
