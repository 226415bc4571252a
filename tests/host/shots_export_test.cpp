// Shot lists for editors (vorna analyse video --shots): timecodes, the shot
// boundaries, and EDL and OTIO files that agree with the descriptor.
#include "host/shots_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "analysis/common/DescriptorReader.h"
#include "video_clips.h"

namespace vorna::test {
namespace {

using vorna::test::runVornaWithAnalysers;

using host::ShotList;
using host::TimecodeFormat;

// Drop-frame counting skips the first two labels of each minute (four at 59.94), except every
// tenth minute. At 30, frame 1800 would read 00:01:00;00 but shows ;02, and ten minutes is 10 ×
// 1800 − 9 × 2 = 17982 frames. Drop-frame text puts ';' before the frames.
TEST(Shots, TimecodesKeepToTheDropFrameRule) {
  struct Case {
    int64_t frame;
    TimecodeFormat format;
    const char* text;
  };
  // The format's first field is the counting base. 25 × 3600 × 24 = 2160000 frames is a full day,
  // so it wraps to zero.
  const Case cases[] = {
      {0, {25, false}, "00:00:00:00"},     {50, {25, false}, "00:00:02:00"},
      {90024, {25, false}, "01:00:00:24"}, {2160000, {25, false}, "00:00:00:00"},  // hours wrap at 24
      {24, {24, false}, "00:00:01:00"},                                            // 23.976 counts frames at 24
      {1799, {30, true}, "00:00:59;29"},   {1800, {30, true}, "00:01:00;02"},      // labels ;00 and ;01 skipped
      {17982, {30, true}, "00:10:00;00"},                                          // but not at the tenth minute
      {107892, {30, true}, "01:00:00;00"}, {3600, {60, true}, "00:01:00;04"},      // 59.94 drops four
  };
  for (const Case& c : cases) EXPECT_EQ(host::timecode(c.frame, c.format), c.text) << c.frame;
}

TEST(Shots, RatesSnapToTheBroadcastRateTheyStandFor) {
  // 1e7 / 333667 is about 29.97003, a rate read back from a frame duration, and it snaps to
  // exactly 30000/1001. 12.5 is near no broadcast rate and is kept.
  EXPECT_DOUBLE_EQ(host::snappedRate(1e7 / 333667), 30000.0 / 1001);
  EXPECT_DOUBLE_EQ(host::snappedRate(1e7 / 417083), 24000.0 / 1001);
  EXPECT_DOUBLE_EQ(host::snappedRate(25.0f), 25.0);
  EXPECT_DOUBLE_EQ(host::snappedRate(12.5), 12.5);
  // Of the rates shown, only 29.97 and 59.94 count drop-frame; 23.976 and a whole 30 do not.
  EXPECT_TRUE(host::timecodeFormatFor(30000.0 / 1001).dropFrame);
  EXPECT_TRUE(host::timecodeFormatFor(60000.0 / 1001).dropFrame);
  EXPECT_FALSE(host::timecodeFormatFor(24000.0 / 1001).dropFrame);
  EXPECT_FALSE(host::timecodeFormatFor(30).dropFrame);
}

TEST(Shots, ShotsRunFromCutToCutAndTheLastEndsAfterTheLastFrame) {
  struct Case {
    const char* name;
    float fps;
    std::vector<float> cutTimes;
    std::vector<std::pair<int64_t, int64_t>> shots;  // first frame, frames
  };
  // Cut times hold the first frame's time, each cut and the last frame's time. Shot k runs from
  // entry k to entry k + 1, and the last shot ends one frame past the last frame. At 25 fps, 5.96
  // s is frame 149, so the third shot covers frames 100 to 149, 50 frames. In the 29.97 case, 149
  // + 1 − 60 = 90.
  const Case cases[] = {
      {"three shots", 25, {0.0f, 2.0f, 4.0f, 5.96f}, {{0, 50}, {50, 50}, {100, 50}}},
      {"no cut", 25, {0.0f, 1.16f}, {{0, 30}}},
      {"one frame", 25, {0.0f}, {{0, 1}}},
      {"29.97", static_cast<float>(1e7 / 333667), {0.0f, 60 / 29.97003f, 149 / 29.97003f}, {{0, 60}, {60, 90}}},
      {"nothing", 25, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ShotList list = host::shotsFromCutTimes(c.fps, c.cutTimes);
    std::vector<std::pair<int64_t, int64_t>> got;
    for (const auto& s : list.shots) got.emplace_back(s.firstFrame, s.frameCount);
    EXPECT_EQ(got, c.shots);
  }
}

// Frame index of an EDL timecode, decoded independently of the writer.
int64_t framesOf(const std::string& tc, int base, bool dropFrame) {
  // The fields sit at offsets 0, 3, 6 and 9. The nominal count loses base / 15 labels for each
  // minute not divisible by ten, so "00:01:00;02" at base 30 gives 1802 − 2 = 1800.
  const int hh = std::stoi(tc.substr(0, 2)), mm = std::stoi(tc.substr(3, 2)), ss = std::stoi(tc.substr(6, 2)),
            ff = std::stoi(tc.substr(9, 2));
  const int64_t minutes = 60 * hh + mm;
  int64_t frames = (3600LL * hh + 60LL * mm + ss) * base + ff;
  if (dropFrame) frames -= (base / 15) * (minutes - minutes / 10);
  return frames;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A 29.97 fps clip of three shots: its EDL (drop-frame) and its OTIO file
// agree with the descriptor's cut times within half a frame.
TEST(Shots, EdlAndOtioAgreeWithTheDescriptorAt2997) {
  TempDir dir;
  const std::string clip = (dir / "clip.mkv").string();
  const std::string common = "s=96x64:r=30000/1001";
  // Three segments of 1.2, 1 and 0.8 s at 29.97 fps are joined losslessly, which gives cuts near
  // 1.2 s and 2.2 s.
  ASSERT_TRUE(makeClip({"-f", "lavfi", "-i", "color=c=0x204060:" + common + ":d=1.2", "-f", "lavfi", "-i",
                        "color=c=0xE0C8B4:" + common + ":d=1", "-f", "lavfi", "-i", "testsrc2=" + common + ":d=0.8",
                        "-filter_complex", "concat=n=3:v=1:a=0", "-c:v", "ffv1", clip}));
  const double rate = 30000.0 / 1001;
  std::vector<float> cutTimes;
  // The shot-list format follows the --shots extension, so the analysis runs once per format. Each
  // run rewrites the descriptor, whose second record holds the cut times.
  for (const char* ext : {"edl", "otio"}) {
    const std::string shots = (dir / (std::string("shots.") + ext)).string();
    const RunResult r =
        runVornaWithAnalysers({"analyse", "video", clip, "-o", (dir / "clip.desc").string(), "--shots", shots});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("wrote " + shots), std::string::npos) << r.out;
    cutTimes = std::get<std::vector<float>>(readDescriptorFile((dir / "clip.desc").string()).records.at(1).payload);
  }
  ASSERT_EQ(cutTimes.size(), 4u);  // first frame, two cuts, last frame
  // Shot k starts at entry k; the last ends one frame after the last frame.
  std::vector<double> starts(cutTimes.begin(), cutTimes.end() - 1);
  const double end = cutTimes.back() + 1 / rate;
  // At 29.97 fps half a frame is about 0.0167 s; this is the tolerance for every start and end
  // below.
  const double halfFrame = 0.5 / rate;

  const std::string edl = slurp(dir / "shots.edl");
  EXPECT_NE(edl.find("FCM: DROP FRAME"), std::string::npos) << edl;
  // Each event line holds a three-digit number, reel AX, video, a cut, then source in, source out,
  // record in and record out as 11-character timecodes.
  const std::regex event(R"((\d{3})  AX       V     C        (\S{11}) (\S{11}) (\S{11}) (\S{11}))");
  std::vector<std::smatch> events;
  for (auto it = std::sregex_iterator(edl.begin(), edl.end(), event); it != std::sregex_iterator(); ++it) {
    events.push_back(*it);
  }
  ASSERT_EQ(events.size(), starts.size()) << edl;
  for (size_t k = 0; k < events.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(std::stoi(events[k][1]), static_cast<int>(k + 1));
    EXPECT_EQ(events[k][2], events[k][4]);  // source and record agree
    EXPECT_EQ(events[k][3], events[k][5]);
    // Offset 8 is the separator before the frame field, which is ';' in drop-frame text.
    EXPECT_EQ(events[k][2].str()[8], ';');
    // Timecodes are decoded by framesOf, independently of the writer, and turned back into seconds
    // to compare with the descriptor.
    EXPECT_NEAR(framesOf(events[k][2], 30, true) / rate, starts[k], halfFrame);
    const double out = k + 1 < starts.size() ? starts[k + 1] : end;
    EXPECT_NEAR(framesOf(events[k][3], 30, true) / rate, out, halfFrame);
  }
  EXPECT_NE(edl.find("* FROM CLIP NAME: clip.mkv"), std::string::npos);

  // Each OTIO clip's start and duration are rational times, each value divided by its own rate,
  // and its media reference must be a file URL.
  const auto otio = nlohmann::json::parse(slurp(dir / "shots.otio"));
  EXPECT_EQ(otio["OTIO_SCHEMA"], "Timeline.1");
  const auto& track = otio["tracks"]["children"].at(0);
  EXPECT_EQ(track["kind"], "Video");
  const auto& clips = track["children"];
  ASSERT_EQ(clips.size(), starts.size());
  for (size_t k = 0; k < clips.size(); ++k) {
    const auto& range = clips[k]["source_range"];
    const double r0 = range["start_time"]["rate"], r1 = range["duration"]["rate"];
    const double start = range["start_time"]["value"].get<double>() / r0;
    const double stop = start + range["duration"]["value"].get<double>() / r1;
    EXPECT_NEAR(start, starts[k], halfFrame);
    EXPECT_NEAR(stop, k + 1 < starts.size() ? starts[k + 1] : end, halfFrame);
    EXPECT_EQ(clips[k]["media_reference"]["target_url"].get<std::string>().rfind("file:///", 0), 0u);
  }
}

TEST(Shots, UnknownShotListFormatIsAUsageErrorBeforeAnyWork) {
  TempDir dir;
  const RunResult r = runVornaWithAnalysers({"analyse", "video", (dir / "missing.mkv").string(), "-o",
                                             (dir / "x.desc").string(), "--shots", (dir / "x.xml").string()});
  // The run exits with code 2 and names the accepted extension, so the format error is reported
  // rather than the missing input. The empty directory shows that no descriptor or shot list was
  // written.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find(".edl"), std::string::npos) << r.err;
  EXPECT_TRUE(listDir(dir.path()).empty());
}

}  // namespace
}  // namespace vorna::test
