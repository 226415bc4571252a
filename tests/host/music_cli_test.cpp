// vorna analyse music end to end, on WAV files written here and on MP3 files
// made from them with the ffmpeg program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "analysis/common/DescriptorReader.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using vorna::test::runProgram;
using vorna::test::runVorna;
using vorna::test::runVornaWithAnalysers;
using vorna::test::TempDir;

// At 100 bpm a beat falls every 0.6 s, so 6 s holds ten beats.
constexpr double kSeconds = 6.0;

// A WAV file of kSeconds of music at 100 bpm: a low thump and a noise burst on
// every beat over a quiet tone.
void writeWav(const fs::path& path, int channels, int bits, int rate) {
  // For example 2 channels of 16 bits at 44100 Hz give 264600 frames and 1058400 bytes of data.
  const size_t frames = static_cast<size_t>(kSeconds * rate);
  const int bytesPerSample = bits / 8;
  std::vector<uint8_t> data;
  data.reserve(frames * channels * bytesPerSample);
  uint32_t seed = 7;
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double sinceBeat = std::fmod(t, 0.6);
    // The 32-bit state wraps on overflow; read as a signed value and divided by 2^31 it gives
    // noise in [-1, 1).
    seed = seed * 1664525u + 1013904223u;
    const double noise = static_cast<double>(static_cast<int32_t>(seed)) / 2147483648.0;
    // The tone's amplitude is 0.15 and each beat adds a 60 Hz thump and noise decaying as exp(-25
    // t) after the beat, so |v| stays under 0.15 + 0.5 + 0.3 = 0.95.
    const double v = 0.15 * std::sin(2 * M_PI * 330 * t) +
                     std::exp(-sinceBeat * 25) * (0.5 * std::sin(2 * M_PI * 60 * sinceBeat) + 0.3 * noise);
    for (int c = 0; c < channels; ++c) {
      // The first channel carries the signal at full level and any other at half level, so the
      // channels differ.
      const double s = c == 0 ? v : 0.5 * v;
      if (bits == 8) {
        // 8-bit samples are unsigned around 128; with |s| < 0.95 they stay between 14 and 242.
        data.push_back(static_cast<uint8_t>(std::lround(128 + 120 * s)));
      } else {
        // 30000 × 0.95 = 28500 fits in int16; the sample is stored low byte first.
        const int16_t x = static_cast<int16_t>(std::lround(30000 * s));
        data.push_back(static_cast<uint8_t>(x & 0xFF));
        data.push_back(static_cast<uint8_t>((x >> 8) & 0xFF));
      }
    }
  }
  std::vector<uint8_t> file;
  // Appends v as n little-endian bytes.
  auto put = [&](uint32_t v, int n) {
    for (int k = 0; k < n; ++k) file.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  auto tag = [&](const char* s) {
    for (int k = 0; k < 4; ++k) file.push_back(static_cast<uint8_t>(s[k]));
  };
  tag("RIFF");
  // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 of the fmt chunk and 8
  // of the data chunk header, which makes 36, plus the samples.
  put(static_cast<uint32_t>(36 + data.size()), 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  // A 16-byte fmt chunk with format 1, PCM.
  put(1, 2);
  put(channels, 2);
  put(rate, 4);
  // Byte rate and block align; 2 channels of 16 bits at 44100 Hz give 176400 bytes per second and
  // 4 bytes per frame.
  put(rate * channels * bytesPerSample, 4);
  put(channels * bytesPerSample, 2);
  put(bits, 2);
  tag("data");
  put(static_cast<uint32_t>(data.size()), 4);
  file.insert(file.end(), data.begin(), data.end());
  vorna::test::writeFile(path, file);
}

bool haveFfmpeg() { return runProgram({"ffmpeg", "-version"}).exitCode == 0; }

// The checks every analysed piece passes.
void expectSoundDescriptor(const fs::path& path, double duration, int lowestPossible) {
  const Descriptor d = readDescriptorFile(path.string());
  // A music descriptor holds eight records; the checks below read records 0, 1, 2, 3 and 7.
  ASSERT_EQ(d.recordCount, 8);
  ASSERT_EQ(d.records.size(), 8u);
  const float tempo = std::get<std::vector<float>>(d.records[0].payload).at(0);
  EXPECT_GE(tempo, 70.0f);
  EXPECT_LE(tempo, 140.0f);
  // The tempo must be a whole number of beats per minute.
  EXPECT_EQ(tempo, std::floor(tempo));

  const auto& full = std::get<PairsPayload>(d.records[1].payload);
  const auto& high = std::get<PairsPayload>(d.records[2].payload);
  ASSERT_GE(full.first.size(), 2u) << "no full-band beat";
  EXPECT_FALSE(high.first.empty()) << "no high-band beat";
  // The end marker carries the true duration; the beats before it are in order.
  EXPECT_NEAR(full.first.back(), duration, 0.03);
  // The loop stops before the last entry, so only the beats are checked for order and the end
  // marker is left to the check above.
  for (size_t i = 1; i + 1 < full.first.size(); ++i) EXPECT_LT(full.first[i - 1], full.first[i]) << i;
  for (size_t i = 1; i < high.first.size(); ++i) EXPECT_LT(high.first[i - 1], high.first[i]) << i;
  for (const auto* list : {&full, &high}) {
    for (float s : list->second) {
      EXPECT_GE(s, 0.0f);
      EXPECT_LE(s, 0.7f);
    }
  }
  const auto& levels = std::get<PairsPayload>(d.records[3].payload);
  // One level per whole second plus one: 6 s gives 7 entries.
  EXPECT_EQ(levels.first.size(), static_cast<size_t>(duration) + 1);
  for (float v : levels.second) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
  const auto& stats = std::get<StatisticsPayload>(d.records[7].payload);
  // The lowest sample cannot go below what the format can hold: 0 for unsigned 8-bit, -32768 for
  // 16-bit.
  EXPECT_GE(stats.shorts[0], lowestPossible);
  EXPECT_LT(stats.shorts[0], stats.shorts[1]);
  EXPECT_FALSE(std::isnan(stats.doubles[0]));
  EXPECT_GT(stats.doubles[1], 0.0);
}

struct WavCase {
  int channels, bits, rate;
};

class MusicCliWav : public ::testing::TestWithParam<WavCase> {};

TEST_P(MusicCliWav, WritesACompleteDescriptor) {
  const WavCase c = GetParam();
  TempDir dir;
  const fs::path wav = dir / "in.wav", desc = dir / "out.desc";
  writeWav(wav, c.channels, c.bits, c.rate);
  const auto r = runVornaWithAnalysers({"analyse", "music", wav.string(), "-o", desc.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The report is one line: the length, tempo and beat counts, then the time taken, all with two
  // decimals where shown.
  EXPECT_TRUE(std::regex_match(r.out, std::regex(".*: [0-9]+\\.[0-9]{2} s of music, tempo [0-9]+ bpm, beats: [0-9]+ "
                                                 "full-band, [0-9]+ high-band; took [0-9]+\\.[0-9]{2} s\n")))
      << r.out;
  expectSoundDescriptor(desc, kSeconds, c.bits == 8 ? 0 : -32768);
  // The folder holds only the input and the descriptor after the run.
  EXPECT_EQ(vorna::test::listDir(dir.path()), (std::vector<std::string>{"in.wav", "out.desc"}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, MusicCliWav,
                         ::testing::Values(WavCase{1, 16, 44100}, WavCase{2, 16, 48000}, WavCase{1, 8, 22050},
                                           WavCase{2, 8, 44100}, WavCase{2, 16, 22050}, WavCase{1, 8, 48000}),
                         [](const auto& info) {
                           // Names each case by its layout, for example 1ch16bit44100.
                           return std::to_string(info.param.channels) + "ch" + std::to_string(info.param.bits) + "bit" +
                                  std::to_string(info.param.rate);
                         });

TEST(MusicCli, BufferSizeChangesOnlyTheStatistics) {
  TempDir dir;
  writeWav(dir / "in.wav", 2, 16, 44100);
  ASSERT_EQ(
      runVornaWithAnalysers({"analyse", "music", (dir / "in.wav").string(), "-o", (dir / "a.desc").string()}).exitCode,
      0);
  ASSERT_EQ(runVornaWithAnalysers({"analyse", "music", (dir / "in.wav").string(), "-o", (dir / "b.desc").string(),
                                   "--buffer-frames", "1000"})
                .exitCode,
            0);
  const auto a = vorna::test::readFile(dir / "a.desc");
  const auto b = vorna::test::readFile(dir / "b.desc");
  // Only the buffer size differs between the two runs, so both files must be the same length.
  ASSERT_EQ(a.size(), b.size());
  // Everything up to the statistics record (the last 34 bytes) is the same.
  EXPECT_TRUE(std::equal(a.begin(), a.end() - 34, b.begin()));
  // The statistics must differ, or the comparison above would not show that the buffer size has
  // any effect.
  EXPECT_NE(a, b);
}

TEST(MusicCli, Mp3WithAndWithoutCoverArt) {
  if (!haveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is not installed";
  TempDir dir;
  const fs::path wav = dir / "in.wav", mp3 = dir / "in.mp3", art = dir / "art.mp3";
  writeWav(wav, 2, 16, 44100);
  ASSERT_EQ(runProgram({"ffmpeg", "-v", "error", "-i", wav.string(), "-b:a", "128k", mp3.string()}).exitCode, 0);
  auto r = runVornaWithAnalysers({"analyse", "music", mp3.string(), "-o", (dir / "mp3.desc").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The encoder's padding makes the decoded piece slightly longer.
  expectSoundDescriptor(dir / "mp3.desc", kSeconds, -32768);

  // Cover art is no video stream: the analyse command picks music.
  auto made = runProgram({"ffmpeg",
                          "-v",
                          "error",
                          "-i",
                          mp3.string(),
                          "-f",
                          "lavfi",
                          "-i",
                          "color=c=red:s=16x16:d=0.1",
                          "-map",
                          "0:a",
                          "-map",
                          "1:v",
                          "-frames:v",
                          "1",
                          "-c:a",
                          "copy",
                          "-c:v",
                          "png",
                          "-disposition:v",
                          "attached_pic",
                          art.string()});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  // Without a kind or -o the command must choose music and write the descriptor beside the input
  // as art.mp3.desc.
  r = runVornaWithAnalysers({"analyse", art.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Descriptor d = readDescriptorFile((dir / "art.mp3.desc").string());
  EXPECT_EQ(d.kindTag, "aud ");
}

TEST(MusicCli, FailuresExitOneWithALineAndLeaveNoFile) {
  TempDir dir;
  vorna::test::writeText(dir / "junk.wav", "this is not a media file, only some text\n");
  writeWav(dir / "good.wav", 1, 16, 8000);
  fs::create_directory(dir / "taken.desc");  // in the way of the descriptor, found only when writing it
  // Each case is input, output and the path the error message must name: a file that is not media,
  // a missing input, an output taken by a folder, and an output whose folder does not exist.
  std::vector<std::vector<std::string>> cases = {
      {(dir / "junk.wav").string(), (dir / "junk.desc").string(), (dir / "junk.wav").string()},
      {(dir / "absent.wav").string(), (dir / "absent.desc").string(), (dir / "absent.wav").string()},
      {(dir / "good.wav").string(), (dir / "taken.desc").string(), (dir / "taken.desc").string()},
      {(dir / "good.wav").string(), (dir / "no" / "such" / "out.desc").string(),
       (dir / "no" / "such" / "out.desc").string()},
  };
  if (haveFfmpeg()) {
    ASSERT_EQ(runProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=blue:s=32x32:d=0.5", "-c:v", "mpeg4",
                          (dir / "silent.avi").string()})
                  .exitCode,
              0);
    cases.push_back({(dir / "silent.avi").string(), (dir / "silent.desc").string(), (dir / "silent.avi").string()});
  }
  // The listing is taken after every input exists, so any file a failed run leaves behind shows up
  // as a difference.
  const auto before = vorna::test::listDir(dir.path());
  for (const auto& c : cases) {
    const auto r = runVornaWithAnalysers({"analyse", "music", c[0], "-o", c[1]});
    EXPECT_EQ(r.exitCode, 1) << c[0];
    EXPECT_NE(r.err.find("vorna: " + c[2] + ": "), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(vorna::test::listDir(dir.path()), before) << c[0];
  }
  if (haveFfmpeg()) {
    const auto r =
        runVornaWithAnalysers({"analyse", "music", (dir / "silent.avi").string(), "-o", (dir / "x.desc").string()});
    // A file with a picture and no sound must name the missing audio in its message.
    EXPECT_NE(r.err.find("no audio"), std::string::npos) << r.err;
  }
}

TEST(MusicCli, AFailedRunKeepsTheOldDescriptor) {
  TempDir dir;
  vorna::test::writeText(dir / "junk.wav", "RIFF....WAVEjunk");
  vorna::test::writeText(dir / "out.desc", "old");
  const auto r =
      runVornaWithAnalysers({"analyse", "music", (dir / "junk.wav").string(), "-o", (dir / "out.desc").string()});
  EXPECT_EQ(r.exitCode, 1);
  // The failed run must leave the existing descriptor's bytes unchanged.
  EXPECT_EQ(vorna::test::readFile(dir / "out.desc"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

}  // namespace
