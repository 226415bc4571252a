// How the host reads and writes media as people use it: variable frame rates,
// rotated phone clips, damaged files, outputs that play everywhere, numbered
// sequences, and outputs that would replace their input. Media are made with
// ffmpeg in each test's folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "analysis/common/DescriptorReader.h"
#include "host/cli.h"
#include "host/media/frame_reader.h"
#include "host/media/packet_count.h"
#include "host/media/video_source.h"
#include "host/render.h"
#include "render_test_effect.h"
#include "video_clips.h"

namespace vorna::test {
namespace {

using host::media::FrameReader;

// Each test gets a fresh TempDir, which holds the clips made with ffmpeg and every output written
// from them.
class MediaRules : public ::testing::Test {
 protected:
  TempDir dir;
  std::string at(const std::string& name) const { return (dir / name).string(); }

  // ASSERT_TRUE inside this void helper ends only the helper on failure, with the failure recorded
  // for the test.
  void make(const std::vector<std::string>& args) {
    std::string error;
    ASSERT_TRUE(makeClip(args, &error)) << error;
  }
  // Values of one ffprobe entry (stream=codec_name, ...), one per line.
  std::vector<std::string> probe(const std::string& file, const std::string& entries,
                                 const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // With csv=p=0 ffprobe prints bare values, one line per stream or packet; extra options such
    // as -select_streams go before -show_entries.
    argv.insert(argv.end(), {"-show_entries", entries, "-of", "csv=p=0", file});
    const RunResult r = runProgram(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }
  // Packet times are read as ffprobe lists the packets, which is decode order and need not be time
  // order, so they are sorted before being compared.
  std::vector<double> videoTimes(const std::string& file) {
    std::vector<double> times;
    for (const auto& t : probe(file, "packet=pts_time", {"-select_streams", "v"}))
      times.push_back(std::atof(t.c_str()));
    std::sort(times.begin(), times.end());
    return times;
  }
};

// Three shots cut at 2.04 s and 3.6 s, every frame kept for the first second
// and every third one after: the frame rate changes mid-way.
// With sound, a 5 s tone goes beside them as AAC.
std::vector<std::string> variableRateShots(const std::string& size, bool sound) {
  // The three shots last 2.04 + 1.56 + 1.4 = 5.0 s at 25 fps, so the cuts fall at 2.04 s and 3.6
  // s.
  const std::string common = "s=" + size + ":r=25";
  std::vector<std::string> args = {"-f", "lavfi", "-i", "color=c=0x204060:" + common + ":d=2.04",
                                   "-f", "lavfi", "-i", "color=c=0xE0C8B4:" + common + ":d=1.56",
                                   "-f", "lavfi", "-i", "testsrc2=" + common + ":d=1.4"};
  if (sound) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=d=5", "-c:a", "aac"});
  // The select keeps every frame with t < 1 and after that only frames whose index n is a multiple
  // of 3; -fps_mode vfr keeps the selected frames' own times instead of filling the gaps.
  args.insert(args.end(),
              {"-filter_complex", "concat=n=3:v=1:a=0,select='if(lt(t\\,1)\\,1\\,not(mod(n\\,3)))'[v]", "-map", "[v]",
               "-fps_mode", "vfr", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "10", "-pix_fmt", "yuv420p"});
  // Input 3 is the sine source, so the tone is mapped beside the filtered picture.
  if (sound) args.insert(args.end(), {"-map", "3:a"});
  return args;
}

TEST_F(MediaRules, VariableRateCutsAreTimedWithinOneFrame) {
  std::vector<std::string> args = variableRateShots("160x120", false);
  args.push_back(at("vfr.mp4"));
  make(args);
  const RunResult r = runVorna({"analyse", "video", at("vfr.mp4"), "-o", at("vfr.desc")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  host::media::VideoSource source(at("vfr.mp4"));
  // averageTimePerFrame is in 100 ns units, so dividing by 1e7 gives seconds; 400000 units would
  // be 0.04 s, one frame at 25 fps.
  const double frame = static_cast<double>(source.averageTimePerFrame()) / 1e7;
  const Descriptor d = readDescriptorFile(at("vfr.desc"));
  const auto cuts = std::get<std::vector<float>>(d.records.at(1).payload);
  ASSERT_EQ(cuts.size(), 4u) << r.out;  // with the first and the last frame
  EXPECT_NEAR(cuts[1], 2.04, frame + 1e-3) << r.out;
  EXPECT_NEAR(cuts[2], 3.6, frame + 1e-3) << r.out;
  // The last entry marks the last frame, which starts about one frame before the 5 s end, so it
  // gets a two-frame tolerance.
  EXPECT_NEAR(cuts[3], 5.0 - frame, 2 * frame + 1e-3) << r.out;

  // Slots of the nominal rate, each stamped with its own time.
  host::media::AnalysisFrame f;
  int64_t n = 0;
  while (source.next(f)) {
    // Frames come out at the nominal rate even though the file's frame rate changes: frame n
    // starts at n slot lengths and lasts exactly one slot.
    ASSERT_EQ(f.start, n * source.averageTimePerFrame());
    ASSERT_EQ(f.stop, f.start + source.averageTimePerFrame());
    ++n;
  }
  // The number of slots times the slot length must cover the 5 s clip to within one frame.
  EXPECT_NEAR(static_cast<double>(n) * frame, 5.0, frame);
}

TEST_F(MediaRules, VariableRateRenderKeepsEveryFrameTimeAndTheSound) {
  std::vector<std::string> args = variableRateShots("64x48", true);
  args.push_back(at("vfr.mp4"));
  make(args);
  InvertEffect effect;
  host::renderFrames(effect, at("vfr.mp4"), at("out.mp4"), true);
  const std::vector<double> in = videoTimes(at("vfr.mp4"));
  const std::vector<double> out = videoTimes(at("out.mp4"));
  // Rendering must keep one output frame per input frame, each within 2 ms of its input time.
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 0.002) << "frame " << i;
  // The picture ends with the sound as in the input, within one frame of the nominal rate.
  auto endOffset = [&](const std::string& file) {
    // Each line reads "codec_type,duration"; the part after the comma is the duration, and the
    // first line's duration minus the second's is how far one stream's end lies from the other's.
    const auto durations = probe(file, "stream=codec_type,duration");
    EXPECT_EQ(durations.size(), 2u);
    if (durations.size() != 2) return 0.0;
    return std::atof(durations[0].substr(durations[0].find(',') + 1).c_str()) -
           std::atof(durations[1].substr(durations[1].find(',') + 1).c_str());
  };
  const double frame = static_cast<double>(host::media::VideoSource(at("vfr.mp4")).averageTimePerFrame()) / 1e7;
  EXPECT_NEAR(endOffset(at("out.mp4")), endOffset(at("vfr.mp4")), frame);
}

// The clip's track header gets a display matrix that turns it a quarter
// clockwise, as phones write it.
void turnQuarterClockwise(const std::filesystem::path& file) {
  // Finds the first "tkhd" tag in the file and overwrites that track header's display matrix in
  // place.
  std::vector<uint8_t> bytes = readFile(file);
  const std::string tag = "tkhd";
  auto it = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
  ASSERT_NE(it, bytes.end());
  const size_t at = static_cast<size_t>(it - bytes.begin());
  // In a version 0 header the times are 32 bits wide, which fixes the offset of the matrix
  // computed next.
  ASSERT_EQ(bytes[at + 4], 0);  // version 0: 32-bit times
  // Skips the tag, the version-and-flags word and the fixed-size fields of a version 0 track
  // header to reach the nine 32-bit matrix entries.
  const size_t matrix = at + 4 + 4 + 20 + 8 + 8;
  const uint32_t values[9] = {0, 0x10000, 0, 0xFFFF0000u, 0, 0, 0, 0, 0x40000000};
  for (int i = 0; i < 9; ++i) {
    // Each entry is written big-endian: b = 0 shifts by 24 and stores the most significant byte
    // first.
    for (int b = 0; b < 4; ++b) bytes[matrix + 4 * i + b] = static_cast<uint8_t>(values[i] >> (24 - 8 * b));
  }
  writeFile(file, bytes);
}

TEST_F(MediaRules, RotatedClipIsReadAndRenderedUpright) {
  // Red, with a blue mark in the top-left corner of the stored picture.
  make({"-f", "lavfi", "-i", "color=c=red:s=96x64:r=10:d=0.3,drawbox=x=0:y=0:w=16:h=16:c=blue:t=fill", "-c:v",
        "libx264", "-pix_fmt", "yuv420p", at("phone.mp4")});
  turnQuarterClockwise(dir / "phone.mp4");
  // The edited header must read as a -90 rotation, or the checks below would not be testing
  // rotation at all.
  ASSERT_EQ(probe(at("phone.mp4"), "stream_side_data=rotation"), std::vector<std::string>{"-90"});

  // Shown upright, the mark is in the top-right corner of a 64 x 96 picture.
  auto blue = [](uint32_t p) { return (p & 0xFF) > 200 && ((p >> 16) & 0xFF) < 60; };
  FrameReader reader(at("phone.mp4"));
  ASSERT_EQ(reader.width(), 64);
  ASSERT_EQ(reader.height(), 96);
  dxt::Image frame;
  ASSERT_TRUE(reader.read(frame));
  // The mark is checked at the top right, and checked absent at the top left and bottom right, so
  // a wrong turn or a flip fails.
  EXPECT_TRUE(blue(frame.at(60, 3)));
  EXPECT_FALSE(blue(frame.at(3, 3)));
  EXPECT_FALSE(blue(frame.at(60, 92)));

  host::media::VideoSource source(at("phone.mp4"));
  ASSERT_EQ(source.width(), 64);
  ASSERT_EQ(source.height(), 96);
  host::media::AnalysisFrame f;
  ASSERT_TRUE(source.next(f));
  // Rows run bottom-up, so row 95 of 96 is the top row; column 60 with 3 bytes per pixel gives the
  // byte offset, and byte 0 is blue and byte 2 red.
  const uint8_t* topRight = f.data + (95 * 64 + 60) * 3;  // bottom-up BGR
  EXPECT_GT(topRight[0], 200);
  EXPECT_LT(topRight[2], 60);

  InvertEffect effect;
  host::applySet(effect, "Amount=0");  // pass the picture through
  host::renderFrames(effect, at("phone.mp4"), at("upright.mp4"), true);
  // The rendered file stores the picture already upright, with no rotation left in its side data.
  EXPECT_TRUE(probe(at("upright.mp4"), "stream_side_data=rotation").empty());
  FrameReader written(at("upright.mp4"));
  ASSERT_EQ(written.width(), 64);
  ASSERT_EQ(written.height(), 96);
  ASSERT_TRUE(written.read(frame));
  EXPECT_TRUE(blue(frame.at(60, 3)));
  EXPECT_FALSE(blue(frame.at(3, 3)));
}

TEST_F(MediaRules, TruncatedClipGivesItsFramesUpToTheCut) {
  // Keyframes every 10 frames and per-frame noise spread the bytes over all 50 frames, and
  // +faststart puts the index at the front, so a file cut short keeps its index and a readable
  // prefix of frames.
  make({"-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=2,noise=alls=40:allf=t", "-c:v", "libx264", "-g", "10",
        "-pix_fmt", "yuv420p", "-movflags", "+faststart", at("whole.mp4")});
  std::vector<uint8_t> bytes = readFile(dir / "whole.mp4");
  bytes.resize(bytes.size() * 6 / 10);
  writeFile(dir / "cut.mp4", bytes);
  const std::vector<std::string> counted = probe(at("cut.mp4"), "stream=nb_read_frames", {"-count_frames"});
  ASSERT_EQ(counted.size(), 1u);
  const int decodable = std::atoi(counted[0].c_str());
  // The cut must leave more than one keyframe interval decodable and yet lose some frames, or the
  // counts below would prove nothing.
  ASSERT_GT(decodable, 10);
  ASSERT_LT(decodable, 40);

  RunResult r = runVorna({"analyse", "video", at("cut.mp4"), "-o", at("cut.desc")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("frames: " + std::to_string(decodable) + " "), std::string::npos) << r.out;
  // The damaged count is what is left of the clip's 50 frames, 2 s at 25 fps, after the decodable
  // ones.
  EXPECT_NE(r.err.find("damaged: " + std::to_string(50 - decodable) + " frames"), std::string::npos) << r.err;
  EXPECT_EQ(readDescriptorFile(at("cut.desc")).recordCount, 3);

  r = runVorna({"-q", "render", at("cut.mp4"), "-o", at("out.mp4"), "--effect", "film"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("rendered " + std::to_string(decodable) + " frames"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;

  // Nothing decodable at all is still a failure, with no output.
  bytes.resize(bytes.size() / 8);
  writeFile(dir / "stub.mp4", bytes);
  r = runVorna({"analyse", "video", at("stub.mp4"), "-o", at("stub.desc")});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "stub.desc"));
}

// A NUT file's frames counted from their headers alone are the frames read
// whole: frames larger than the reading buffer and smaller, with sound
// between them, whole and cut short in the middle of a frame.
TEST_F(MediaRules, NutFramesCountedFromTheirHeadersAreTheFramesReadWhole) {
  // Raw BGRA frames at 320x240 are large and have PCM sound between them, while the FFV1 frames at
  // 32x24 are small; both files hold 1.2 s at 25 fps, 30 frames.
  make({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=1.2", "-f", "lavfi", "-i", "sine=d=1.2", "-c:v", "rawvideo",
        "-pix_fmt", "bgra", "-c:a", "pcm_s16le", at("large.nut")});
  make({"-f", "lavfi", "-i", "testsrc2=s=32x24:r=25:d=1.2", "-c:v", "ffv1", at("small.nut")});
  std::vector<uint8_t> bytes = readFile(dir / "large.nut");
  // Cutting at 70% stops the file partway through its frames, so some are incomplete.
  bytes.resize(bytes.size() * 7 / 10);
  writeFile(dir / "cut.nut", bytes);
  // A flag that stays false for the whole count.
  const std::atomic<bool> never{false};
  using host::media::CountReading;
  for (const char* name : {"large.nut", "small.nut", "cut.nut"}) {
    SCOPED_TRACE(name);
    const int index = std::atoi(probe(at(name), "stream=index", {"-select_streams", "v"}).at(0).c_str());
    const int64_t whole = host::media::countPackets(at(name), index, never, CountReading::Everything);
    // Counting from the packet headers alone must give the same number as reading every packet
    // whole, for all three files.
    EXPECT_EQ(host::media::countPackets(at(name), index, never, CountReading::HeadersOnly), whole);
    if (name == std::string("cut.nut")) {
      EXPECT_GT(whole, 10);
      EXPECT_LT(whole, 30);
    } else {
      EXPECT_EQ(whole, 30);
    }
  }
}

TEST_F(MediaRules, AudioTheContainerPlaysBadlyIsTranscodedAndEveryTrackKept) {
  // Opus and Vorbis tracks beside the picture.
  make({"-f",         "lavfi",   "-i",     "testsrc=s=32x24:r=10:d=1",
        "-f",         "lavfi",   "-i",     "sine=f=440:d=1",
        "-f",         "lavfi",   "-i",     "sine=f=880:d=1",
        "-map",       "0",       "-map",   "1",
        "-map",       "2",       "-c:v",   "libx264",
        "-c:a:0",     "libopus", "-c:a:1", "libvorbis",
        at("two.mkv")});
  struct Case {
    const char* output;
    std::vector<std::string> audio;
  } cases[] = {
      {"out.mp4", {"aac", "aac"}},
      {"out.mov", {"aac", "aac"}},
      {"out.mkv", {"opus", "vorbis"}},  // Matroska plays both as they are
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    InvertEffect effect;
    host::renderFrames(effect, at("two.mkv"), at(c.output), true);
    EXPECT_EQ(probe(at(c.output), "stream=codec_name", {"-select_streams", "a"}), c.audio);
    EXPECT_EQ(probe(at(c.output), "stream=pix_fmt", {"-select_streams", "v"}), std::vector<std::string>{"yuv420p"});
    // Every stream decodes from start to end.
    const RunResult play =
        runProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", at(c.output), "-map", "0", "-f", "null", "-"});
    EXPECT_EQ(play.exitCode, 0) << play.err;
    EXPECT_EQ(play.err, "");
  }
}

TEST_F(MediaRules, SequencesStartAtTheirLowestNumberAndKeepItAndWarnAtAGap) {
  // At 5 fps for 1 s ffmpeg writes five pictures, numbered 1001 to 1005.
  make({"-f", "lavfi", "-i", "testsrc=s=16x8:r=5:d=1", "-start_number", "1001", at("in_%04d.png")});
  InvertEffect effect;
  host::RenderSummary s = host::renderFrames(effect, at("in_%04d.png"), at("out_%04d.png"), true);
  EXPECT_EQ(s.frames, 5);
  std::vector<std::string> names = listDir(dir.path());
  // The listing keeps only what the render wrote, by dropping the names starting with "in_".
  std::erase_if(names, [](const std::string& n) { return n.rfind("in_", 0) == 0; });
  EXPECT_EQ(names,
            (std::vector<std::string>{"out_1001.png", "out_1002.png", "out_1003.png", "out_1004.png", "out_1005.png"}));

  EXPECT_EQ(host::renderFrames(effect, at("in_%04d.png"), at("seq.mp4"), true).frames, 5);

  // A gap ends the sequence, with a warning naming the missing file.
  std::filesystem::remove(dir / "in_1004.png");
  RunResult r = runVorna({"render", at("in_%04d.png"), "-o", at("gap_%04d.png"), "--effect", "film", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("rendered 3 frames"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("in_1004.png is missing"), std::string::npos) << r.err;

  // Starting at 1002, frames 1002 and 1003 are read before the gap, and the output keeps their
  // numbers even with %d.
  r = runVorna({"render", at("in_%04d.png"), "--start-number", "1002", "-o", at("part_%d.png"), "--effect", "film"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("rendered 2 frames"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "part_1002.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "part_1003.png"));

  // Other inputs number from 1; one frame is "1 frame".
  make({"-f", "lavfi", "-i", "testsrc=s=16x8", "-frames:v", "1", at("one.png")});
  // A single picture is numbered 1, written as single_01.png, and the count reads "1 frame" in the
  // singular.
  r = runVorna({"render", at("one.png"), "-o", at("single_%02d.png"), "--effect", "film"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("rendered 1 frame of"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::exists(dir / "single_01.png"));
}

TEST_F(MediaRules, AnOutputThatIsAnInputIsRefusedAndTheInputSurvives) {
  make({"-f", "lavfi", "-i", "sine=d=0.5", at("c.wav")});
  make({"-f", "lavfi", "-i", "testsrc=s=96x64:r=10:d=0.5", "-c:v", "libx264", at("a.mp4")});
  make({"-f", "lavfi", "-i", "testsrc=s=16x8:r=5:d=0.6", at("in_%03d.png")});
  // The link points at a.mp4 by a relative name, so writing to link.mp4 would replace a.mp4.
  std::filesystem::create_symlink("a.mp4", dir / "link.mp4");
  const std::vector<std::string> inputs = {"c.wav", "a.mp4", "in_001.png", "in_002.png", "in_003.png"};
  std::vector<std::vector<uint8_t>> before;
  for (const auto& f : inputs) before.push_back(readFile(dir / f));
  const std::string sub = (dir / "sub").string();
  std::filesystem::create_directory(sub);

  // Each run names an input as its output in a different way: the same path, a path through
  // sub/.., a symbolic link, and a sequence pattern that matches the input files.
  const std::vector<std::vector<std::string>> runs = {
      {"analyse", "music", at("c.wav"), "-o", at("c.wav")},
      {"analyse", at("c.wav"), "-o", sub + "/../c.wav"},
      {"analyse", "video", at("a.mp4"), "-o", at("link.mp4")},
      {"render", at("a.mp4"), "-o", at("a.mp4"), "--effect", "film"},
      {"render", at("link.mp4"), "-o", at("a.mp4"), "--effect", "film"},
      {"render", at("in_%03d.png"), "-o", at("in_%03d.png"), "--effect", "film"},
      {"render", at("in_%03d.png"), "-o", sub + "/../in_%03d.png", "--effect", "film"},
  };
  for (const auto& args : runs) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    SCOPED_TRACE(line);
    const RunResult r = runVorna(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("would replace the input"), std::string::npos) << r.err;
    // After each refused run every input must still hold the bytes read before any run.
    for (size_t i = 0; i < inputs.size(); ++i) ASSERT_EQ(readFile(dir / inputs[i]), before[i]) << inputs[i];
  }
}

}  // namespace
}  // namespace vorna::test
