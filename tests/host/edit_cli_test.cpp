// vorna edit end to end, on media the tests make: a click track at a known
// tempo and clips of solid colours with known cuts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "host/edit/desc_cache.h"
#include "support/TestSupport.h"
#include "video_clips.h"

namespace vorna::test {
namespace {

// Frame size in pixels shared by the test clips, the default output and the raw-frame indexing
// below; a whole rgb24 frame is 80 × 48 × 3 = 11520 bytes.
constexpr int kW = 80, kH = 48;

// One pixel's expected red, green and blue, each 0 to 255.
struct Colour {
  int r, g, b;
};

// A clip of solid-colour shots, each `seconds` long, at 25 fps.
bool makeShots(const std::filesystem::path& path, const std::vector<std::pair<std::string, double>>& shots,
               const std::string& size = "80x48") {
  // Each shot becomes its own lavfi colour input, and the filter graph joins them in order, e.g.
  // two shots give "[0][1]concat=n=2:v=1".
  std::vector<std::string> args;
  std::string graph;
  for (size_t i = 0; i < shots.size(); ++i) {
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             "color=" + shots[i].first + ":s=" + size + ":r=25:d=" + std::to_string(shots[i].second)});
    graph += "[" + std::to_string(i) + "]";
  }
  graph += "concat=n=" + std::to_string(shots.size()) + ":v=1";
  // "-g 25" sets a keyframe every 25 frames, one a second at 25 fps.
  args.insert(args.end(), {"-filter_complex", graph, "-pix_fmt", "yuv420p", "-g", "25", path.string()});
  return makeClip(args);
}

// Twelve seconds of clicks at 120 bpm.
bool makeClicks(const std::filesystem::path& path, double seconds = 12) {
  // A 0.05 s tone padded by 0.45 s of silence gives a 0.5 s period, 120 bpm; aloop repeats those
  // 22050 samples (0.5 s at 44100 Hz) endlessly, and "-t" cuts the result to `seconds`.
  return makeClip({"-f", "lavfi", "-i", "sine=f=1000:d=0.05,apad=pad_dur=0.45,aloop=loop=-1:size=22050", "-t",
                   std::to_string(seconds), "-ar", "44100", "-ac", "1", path.string()});
}

// Modification time in nanoseconds, used to tell whether a descriptor was rewritten; a missing
// file gives -1 instead of failing the test here.
int64_t mtimeNs(const std::filesystem::path& p) {
  struct stat st {};
  if (stat(p.c_str(), &st) != 0) return -1;
  // Seconds and nanoseconds are joined so two writes within the same second still differ.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

class EditTest : public ::testing::Test {
 protected:
  // Every test starts with fresh media in its own temporary folder: the click track and two
  // two-shot clips whose colour at any source time is known.
  void SetUp() override {
    ASSERT_TRUE(makeClicks(dir / "clicks.wav"));
    // red 0-2 s, green 2-5 s; blue 0-4 s, yellow 4-7 s
    ASSERT_TRUE(makeShots(dir / "a.mp4", {{"red", 2}, {"green", 3}}));
    ASSERT_TRUE(makeShots(dir / "b.mp4", {{"blue", 4}, {"yellow", 3}}));
  }
  // Runs "vorna --quiet edit" with the click track as music and a.mp4 and b.mp4 as footage;
  // `extra` options follow the inputs.
  RunResult edit(std::vector<std::string> extra) {
    std::vector<std::string> args = {"--quiet", "edit", (dir / "clicks.wav").string(), (dir / "a.mp4").string(),
                                     (dir / "b.mp4").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return runVorna(args);
  }
  TempDir dir;
};

// The colour the test clips show at a time.
Colour expected(const std::string& source, double t) {
  // "green" in these lavfi colour names is 0,128,0, not full green, as in the CSS colour names.
  if (source.find("a.mp4") != std::string::npos) return t < 2 ? Colour{255, 0, 0} : Colour{0, 128, 0};
  return t < 4 ? Colour{0, 0, 255} : Colour{255, 255, 0};
}

TEST_F(EditTest, RendersThePlanWithTheMusicAndThePlannedColours) {
  const auto out = dir / "out.mp4", plan = dir / "plan.json";
  // A fixed seed keeps the plan, and so the sampled colours, the same from run to run.
  const RunResult r = edit({"-o", out.string(), "--plan", plan.string(), "--seed", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  std::ifstream in(plan);
  const nlohmann::json p = nlohmann::json::parse(in);
  EXPECT_EQ(p["format"], "vorna-edit-plan");
  EXPECT_NEAR(p["tempo"].get<double>(), 120.0, 0.5);
  const double duration = p["duration"];
  // The plan runs as long as the 12 s click track when no duration is given.
  EXPECT_NEAR(duration, 12.0, 0.05);
  ASSERT_GE(p["segments"].size(), 3u);

  // One video and one audio stream; the pictures last as planned.
  const RunResult probe = runProgram(
      {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,nb_frames", "-of", "csv=p=0", out.string()});
  ASSERT_EQ(probe.exitCode, 0);
  ASSERT_NE(probe.out.find("\naudio,"), std::string::npos) << probe.out;
  // Everything before the audio line must be exactly one video line whose frame count is the
  // planned length at 25 fps, e.g. 12.0 s gives "video,300".
  EXPECT_EQ(probe.out.substr(0, probe.out.find("audio,")),
            "video," + std::to_string(std::lround(duration * 25)) + "\n");
  // Two lines in all: no stream beyond the one video and one audio.
  EXPECT_EQ(std::count(probe.out.begin(), probe.out.end(), '\n'), 2) << probe.out;
  const RunResult audio = runProgram({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                      "stream=duration", "-of", "csv=p=0", out.string()});
  // The audio may differ from the pictures by one frame plus 30 ms.
  EXPECT_NEAR(std::stod(audio.out), duration, 1.0 / 25 + 0.03);

  // A frame from the middle of each segment has its source's colour there.
  const RunResult raw =
      runProgram({"ffmpeg", "-v", "error", "-i", out.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  ASSERT_EQ(raw.exitCode, 0);
  const size_t frameBytes = kW * kH * 3;
  // The decoded byte count proves the frame count again, independent of ffprobe's nb_frames.
  ASSERT_EQ(raw.out.size(), frameBytes * static_cast<size_t>(std::lround(duration * 25)));
  for (const auto& s : p["segments"]) {
    const double start = s["start"], end = s["end"], in = s["sourceIn"];
    const double mid = (start + end) / 2;
    // The frame holding the segment's midpoint; its time in the source is sourceIn plus how far
    // that frame lies past the segment start. Example: start 2.0, end 4.0, sourceIn 0.5 from a.mp4
    // gives frame 75, source time 1.5, so red is wanted.
    const size_t frame = static_cast<size_t>(mid * 25);
    const Colour want = expected(s["source"], in + (frame / 25.0 - start));
    const uint8_t* px =
        reinterpret_cast<const uint8_t*>(raw.out.data()) + frame * frameBytes + (kH / 2 * kW + kW / 2) * 3;
    SCOPED_TRACE("segment at " + std::to_string(start) + " from " + s["source"].get<std::string>());
    // A tolerance of 12 per channel absorbs the colour error of lossy encoding and YUV conversion.
    EXPECT_NEAR(px[0], want.r, 12);
    EXPECT_NEAR(px[1], want.g, 12);
    EXPECT_NEAR(px[2], want.b, 12);
  }
}

TEST_F(EditTest, ReusesDescriptorsAndReanalysesOnlyAChangedClip) {
  const auto out = dir / "out.mp4";
  // A dry run analyses and plans but must render nothing.
  RunResult r = edit({"--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("3 analysed, 0 reused"), std::string::npos) << r.out;
  // With no cache folder given, each descriptor is written next to its source as NAME.desc, with a
  // NAME.desc.json beside it.
  const std::vector<std::filesystem::path> descs = {dir / "clicks.wav.desc", dir / "a.mp4.desc", dir / "b.mp4.desc"};
  std::vector<int64_t> times;
  for (const auto& d : descs) {
    ASSERT_TRUE(std::filesystem::exists(d)) << d;
    ASSERT_TRUE(std::filesystem::exists(d.string() + ".json")) << d;
    times.push_back(mtimeNs(d));
  }
  EXPECT_FALSE(std::filesystem::exists(out));

  // The music descriptor is exactly what vorna analyse music writes.
  const auto own = dir / "own.desc";
  ASSERT_EQ(runVorna({"--quiet", "analyse", "music", (dir / "clicks.wav").string(), "-o", own.string()}).exitCode, 0);
  EXPECT_EQ(readFile(own), readFile(descs[0]));

  r = edit({"--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("0 analysed, 3 reused"), std::string::npos) << r.out;
  // Reuse must not rewrite the files: each modification time stays as recorded after the first
  // run.
  for (size_t i = 0; i < descs.size(); ++i) EXPECT_EQ(mtimeNs(descs[i]), times[i]) << descs[i];

  // New content in b.mp4 (same length): only b is analysed again.
  ASSERT_TRUE(makeShots(dir / "b.mp4", {{"white", 4}, {"black", 3}}));
  r = edit({"--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("1 analysed, 2 reused"), std::string::npos) << r.out;
  EXPECT_EQ(mtimeNs(descs[0]), times[0]);
  EXPECT_EQ(mtimeNs(descs[1]), times[1]);
  // Only b's descriptor is rewritten.
  EXPECT_NE(mtimeNs(descs[2]), times[2]);
}

TEST_F(EditTest, FindsDescriptorsInTheCacheFolder) {
  ASSERT_EQ(edit({"--dry-run"}).exitCode, 0);
  // Moved where a run whose source folder is read-only would have put them.
  const auto cache = dir / "cache";
  std::filesystem::create_directories(cache);
  for (const char* name : {"clicks.wav", "a.mp4", "b.mp4"}) {
    const std::string source = (dir / name).string();
    // cachedPath gives the name a source's descriptor takes inside the cache folder; the
    // descriptor and its .json are moved there under that name.
    const std::string target = host::edit::cachedPath(source, cache.string());
    std::filesystem::rename(source + ".desc", target);
    std::filesystem::rename(source + ".desc.json", target + ".json");
  }
  const RunResult r = edit({"--dry-run", "--cache", cache.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("0 analysed, 3 reused"), std::string::npos) << r.out;
  // Reusing from the cache writes nothing back beside the source.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.mp4.desc"));
}

TEST_F(EditTest, WritesIntoTheCacheFolderWhenTheSourceFolderIsReadOnly) {
  // Root ignores the folder's permissions, so the read-only case cannot be set up.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const auto ro = dir / "ro";
  std::filesystem::create_directories(ro);
  std::filesystem::copy_file(dir / "a.mp4", ro / "a.mp4");
  // 0555 lets the run read a.mp4 but not create a descriptor next to it.
  chmod(ro.c_str(), 0555);
  const auto cache = dir / "cache";
  const RunResult r = runVorna({"--quiet", "edit", (dir / "clicks.wav").string(), (ro / "a.mp4").string(), "--dry-run",
                                "--cache", cache.string()});
  // Write access comes back before the assertions, so a failing assertion, which returns at once,
  // does not leave a folder the temporary directory cannot remove.
  chmod(ro.c_str(), 0755);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(host::edit::cachedPath((ro / "a.mp4").string(), cache.string())));
}

TEST_F(EditTest, EffectsRunAndTheLengthFollowsDuration) {
  const auto out = dir / "fx.mp4";
  // With effects on the run must still succeed, and --duration, --size and --fps set the output: 5
  // s at 20 fps is 100 frames of 80 × 60.
  const RunResult r = edit({"-o", out.string(), "--look", "old movie", "--set", "SepiaGray=1", "--beat-flash",
                            "--caption", "hello", "--duration", "5", "--size", "80x60", "--fps", "20"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const RunResult probe = runProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                      "stream=width,height,nb_frames,r_frame_rate", "-of", "csv=p=0", out.string()});
  EXPECT_EQ(probe.out, "80,60,20/1,100\n");
}

// The output's rate is the exact rate the first clip's stands for (its
// descriptor keeps 30 fps as 30.00003), and a typed 29.97 is NTSC's.
TEST_F(EditTest, TheFrameRateIsTheExactRateItStandsFor) {
  struct Case {
    const char* clipRate;
    std::vector<std::string> fps;
    const char* expected;
  } cases[] = {{"30", {}, "30/1"}, {"30000/1001", {}, "30000/1001"}, {"25", {"--fps", "29.97"}, "30000/1001"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clipRate);
    // Every case writes the same two paths.
    const auto clip = dir / "rate.mp4", out = dir / "rate-edit.mp4";
    ASSERT_TRUE(makeClip({"-f", "lavfi", "-i", std::string("testsrc2=s=96x64:d=3:r=") + c.clipRate, "-pix_fmt",
                          "yuv420p", clip.string()}));
    std::vector<std::string> args = {
        "--quiet", "edit", (dir / "clicks.wav").string(), clip.string(), "-o", out.string(), "--duration", "2"};
    args.insert(args.end(), c.fps.begin(), c.fps.end());
    const RunResult r = runVorna(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const RunResult probe = runProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                        "stream=r_frame_rate", "-of", "csv=p=0", out.string()});
    EXPECT_EQ(probe.out, std::string(c.expected) + "\n");
  }
}

TEST_F(EditTest, OddSizesAreEncodedAs420PaddedToEven) {
  // With and without effects (the pictures then take another way to the encoder).
  for (const bool effects : {false, true}) {
    SCOPED_TRACE(effects ? "with effects" : "plain");
    const auto out = dir / (effects ? "odd-fx.mp4" : "odd.mp4");
    // 81 × 47 has odd sides, which 4:2:0 chroma cannot hold; each side is rounded up to even,
    // giving 82 × 48.
    std::vector<std::string> args = {"-o", out.string(), "--size", "81x47", "--duration", "2"};
    if (effects) args.insert(args.end(), {"--caption", "odd"});
    const RunResult r = edit(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The padding is reported on stderr even under --quiet.
    EXPECT_NE(r.err.find("frames of 81x47 are encoded at 82x48, the edge repeated"), std::string::npos) << r.err;
    const RunResult probe = runProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                        "stream=codec_name,pix_fmt,width,height", "-of", "csv=p=0", out.string()});
    EXPECT_EQ(probe.out, "h264,82,48,yuv420p\n");
  }
}

TEST_F(EditTest, LetterboxesAClipOfAnotherShape) {
  // 160 x 48 into 80 x 48: 80 x 24 in the middle, black above and below.
  ASSERT_TRUE(makeShots(dir / "wide.mp4", {{"magenta", 3}}, "160x48"));
  const auto out = dir / "wide-out.mp4";
  const RunResult r = runVorna({"--quiet", "edit", (dir / "clicks.wav").string(), (dir / "wide.mp4").string(), "-o",
                                out.string(), "--size", "80x48", "--duration", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const RunResult raw = runProgram(
      {"ffmpeg", "-v", "error", "-i", out.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
  ASSERT_EQ(raw.out.size(), static_cast<size_t>(kW * kH * 3));
  auto at = [&](int x, int y) { return reinterpret_cast<const uint8_t*>(raw.out.data()) + (y * kW + x) * 3; };
  // Rows 2 and 45 lie in the black bands; a channel sum under 30 allows for encoding noise.
  for (int y : {2, 45}) EXPECT_LT(at(40, y)[0] + at(40, y)[1] + at(40, y)[2], 30) << y;
  // The centre pixel must be magenta: strong red and blue, little green.
  EXPECT_GT(at(40, 24)[0], 200);
  EXPECT_LT(at(40, 24)[1], 40);
  EXPECT_GT(at(40, 24)[2], 200);
}

TEST_F(EditTest, ShowsAClipUprightByItsDisplayMatrix) {
  // Stored 160 x 96, left half red and right half blue, with a display
  // matrix turning it a quarter counter-clockwise (FFmpeg's "rotate=90"):
  // upright it is 96 x 160 with blue on top, as FFmpeg itself shows it.
  const auto plain = dir / "plain.mp4", clip = dir / "turned.mp4";
  ASSERT_TRUE(
      makeClip({"-f", "lavfi", "-i", "color=red:s=80x96:r=25:d=3", "-f", "lavfi", "-i", "color=blue:s=80x96:r=25:d=3",
                "-filter_complex", "[0][1]hstack", "-pix_fmt", "yuv420p", plain.string()}));
  // Stream copy leaves the pixels as stored and only adds the rotation tag, so only the display
  // matrix can make the clip turn.
  ASSERT_TRUE(makeClip({"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", clip.string()}));
  const auto out = dir / "turned-out.mp4";
  // Color with its white tint at brightness 1 leaves the colours as they are.
  for (const char* look : {"", "Color"}) {
    SCOPED_TRACE(look);
    std::vector<std::string> args = {
        "--quiet",    "edit", (dir / "clicks.wav").string(), clip.string(), "-o", out.string(), "--size", "80x48",
        "--duration", "2"};
    // With a look the frames take the ARGB32 road, without it the YUV one.
    if (*look) args.insert(args.end(), {"--look", look});
    const RunResult r = runVorna(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const RunResult raw = runProgram(
        {"ffmpeg", "-v", "error", "-i", out.string(), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(raw.out.size(), static_cast<size_t>(kW * kH * 3));
    auto at = [&](int x, int y) { return reinterpret_cast<const uint8_t*>(raw.out.data()) + (y * kW + x) * 3; };
    auto sum = [&](int x, int y) { return at(x, y)[0] + at(x, y)[1] + at(x, y)[2]; };
    // Row 6 is near the top of the picture, which after turning must come from the blue half.
    EXPECT_GT(at(40, 6)[2], 200);  // blue on top
    EXPECT_LT(at(40, 6)[0], 60);
    EXPECT_GT(at(40, 41)[0], 200);  // red below
    EXPECT_LT(at(40, 41)[2], 60);
    EXPECT_LT(sum(4, 24), 30);  // black beside
  }
}

TEST_F(EditTest, RefusesBadInputWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  };
  // Exit code 2 marks bad arguments, caught before any work; 1 marks failures found while working,
  // such as no shot long enough for 40 beats.
  const Case cases[] = {
      {{"-o", (dir / "x.mp4").string(), "--look", "sparkle"}, 2, "unknown look"},
      {{"-o", (dir / "x.png").string()}, 2, "video file with sound"},
      {{"--dry-run", "--min-beats", "4", "--max-beats", "2"}, 2, "--max-beats"},
      {{"-o", (dir / "x.mp4").string(), "--size", "12by7"}, 2, "WIDTHxHEIGHT"},
      {{"-o", (dir / "x.mp4").string(), "--set", "Brightness=2"}, 2, "no look"},
      {{"--dry-run", "--min-beats", "40", "--max-beats", "40"}, 1, "no usable footage"},
  };
  for (const auto& c : cases) {
    const RunResult r = edit(c.args);
    SCOPED_TRACE(c.says);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Each refusal is exactly one line on stderr.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // No refused run may leave an output file.
  EXPECT_FALSE(std::filesystem::exists(dir / "x.mp4"));
  const RunResult missing = runVorna(
      {"--quiet", "edit", (dir / "nothing.wav").string(), (dir / "a.mp4").string(), "-o", (dir / "x.mp4").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("nothing.wav"), std::string::npos) << missing.err;

  // A clip the video analyser refuses: its reason, in the analyser's words.
  ASSERT_TRUE(makeShots(dir / "tiny.mp4", {{"red", 1}}, "64x48"));
  const RunResult tiny = runVorna(
      {"--quiet", "edit", (dir / "clicks.wav").string(), (dir / "tiny.mp4").string(), "-o", (dir / "x.mp4").string()});
  EXPECT_EQ(tiny.exitCode, 1);
  EXPECT_NE(tiny.err.find("tiny.mp4: the video analyser refused the format (64 x 48 pixels): frames of 64 x 48 pixels "
                          "are too small"),
            std::string::npos)
      << tiny.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "x.mp4"));
}

TEST_F(EditTest, SkipsAClipTooShortWithAWarning) {
  // A 0.4 s clip is too short for any segment; it is skipped with a warning while a.mp4 still
  // gives a plan, so the run succeeds.
  ASSERT_TRUE(makeShots(dir / "tiny.mp4", {{"white", 0.4}}));
  const RunResult r = runVorna({"--quiet", "edit", (dir / "clicks.wav").string(), (dir / "a.mp4").string(),
                                (dir / "tiny.mp4").string(), "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("tiny.mp4: skipped"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vorna::test
