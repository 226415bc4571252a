// The per-stream core: format acceptance, frame counting, conversion,
// statistics, time stamps, and the end of the stream.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "analysis/common/DescriptorReader.h"
#include "analysis/common/InvalidDescriptorFilesError.h"
#include "analysis/music/MusicAnalyserCore.h"
#include "analysis/music/MusicProcessState.h"
#include "support/TestSupport.h"

namespace {

using vorna::test::TempDir;

// Starts from pcmWaveFormat and then overwrites only formatTag, so the tests can build formats
// that differ from plain PCM in nothing but the tag.
WaveFormatEx pcm(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t tag = 1) {
  WaveFormatEx f = pcmWaveFormat(channels, rate, bits);
  f.formatTag = tag;
  return f;
}

// Interleaves left then right for each frame, each sample little-endian with the low byte first;
// for example, 1000 (0x03E8) becomes the bytes 0xE8, 0x03.
std::vector<uint8_t> stereo16(size_t frames, int16_t left, int16_t right) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i < frames; ++i) {
    for (int16_t v : {left, right}) {
      b.push_back(static_cast<uint8_t>(v & 0xFF));
      b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
  }
  return b;
}

class CoreTest : public ::testing::Test {
 protected:
  // The envelope memory, sample counter and last-beat positions live in process-wide state, so
  // each test starts from a reset; otherwise results would depend on test order.
  void SetUp() override { resetMusicProcessStateForTesting(); }

  // A core with both names set, writing into the temp folder.
  MusicAnalyserCore& named(const WaveFormatEx& f) {
    core.setFormat(f);
    core.setOutputName(out().u16string());
    core.setSourceName(source().u16string());
    return core;
  }
  std::filesystem::path out() const { return dir / "music.desc"; }
  std::filesystem::path source() const { return dir / "source.wav"; }

  TempDir dir;
  MusicAnalyserCore core;
};

// Acceptance goes by the tag alone: a zero rate and zero bit depth still pass with tag 1, while
// the same fields with tag 3 or 0xFFFE are refused, and so is a null pointer.
TEST_F(CoreTest, AcceptsExactlyPcm) {
  EXPECT_FALSE(core.acceptFormat(nullptr));
  const WaveFormatEx formats[] = {pcm(2, 44100, 16), pcm(1, 8000, 8), pcm(6, 48000, 24), pcm(1, 0, 0)};
  for (const WaveFormatEx& f : formats) EXPECT_TRUE(core.acceptFormat(&f));
  const WaveFormatEx floatFormat = pcm(2, 44100, 32, 3), extensible = pcm(2, 44100, 16, 0xFFFE);
  EXPECT_FALSE(core.acceptFormat(&floatFormat));
  EXPECT_FALSE(core.acceptFormat(&extensible));
}

// Frames are the whole frames in the buffer; for example, 7 bytes of mono 16-bit give 3 frames
// with one byte left over. Layouts other than 8- or 16-bit at one or two channels add no
// statistics entry.
TEST_F(CoreTest, FramesAndSamplesPerLayout) {
  struct Row {
    uint16_t channels, bits;
    int32_t bytes;
    uint32_t frames;    // counted
    size_t statistics;  // entries: 1 when samples were converted
  } rows[] = {
      {2, 16, 10, 2, 1},  // trailing 2 bytes ignored
      {1, 16, 7, 3, 1},  {2, 8, 5, 2, 1},   {1, 8, 5, 5, 1},
      {1, 12, 6, 0, 1},  // converted as 8-bit data, but no frames
      {2, 24, 12, 0, 0}, {6, 16, 24, 0, 0}, {1, 16, 1, 0, 0},
  };
  for (const Row& r : rows) {
    // A fresh core and a reset state for each row keep the frame counts from adding up across
    // rows.
    resetMusicProcessStateForTesting();
    MusicAnalyserCore c;
    c.setFormat(pcm(r.channels, 44100, r.bits));
    std::vector<uint8_t> data(r.bytes, 0x40);
    EXPECT_EQ(c.receive(data.data(), r.bytes), S_OK);
    EXPECT_EQ(c.totalFrames(), r.frames) << r.channels << "ch " << r.bits << "bit";
    EXPECT_EQ(c.bufferStatistics().size(), r.statistics) << r.channels << "ch " << r.bits << "bit";
  }
}

// The right channel holds -5000 but never shows up in the mean, highest or lowest values, which
// come only from the first channel.
TEST_F(CoreTest, StatisticsUseTheFirstChannelOnly) {
  core.setFormat(pcm(2, 44100, 16));
  std::vector<uint8_t> data = stereo16(100, 1000, -5000);
  ASSERT_EQ(core.receive(data.data(), static_cast<int32_t>(data.size())), S_OK);
  ASSERT_EQ(core.bufferStatistics().size(), 1u);
  EXPECT_EQ(core.bufferStatistics()[0].first, 1000.0);
  EXPECT_EQ(core.bufferStatistics()[0].second, 0.0);
  EXPECT_EQ(core.highestSample(), 1000);
  EXPECT_EQ(core.lowestSample(), 1000);

  // Population variance of a second buffer.
  std::vector<uint8_t> more = stereo16(1, 0, 0);
  // The second buffer's left samples are 0 and 2000: mean 1000, population variance ((-1000)² +
  // 1000²) / 2 = 1e6. Highest and lowest carry over across buffers and widen to 2000 and 0.
  std::vector<uint8_t> two = stereo16(1, 2000, 0);
  more.insert(more.end(), two.begin(), two.end());
  core.receive(more.data(), static_cast<int32_t>(more.size()));
  EXPECT_EQ(core.bufferStatistics()[1].first, 1000.0);
  EXPECT_EQ(core.bufferStatistics()[1].second, 1e6);
  EXPECT_EQ(core.highestSample(), 2000);
  EXPECT_EQ(core.lowestSample(), 0);
}

// Unsigned 8-bit silence is kept as 128 and is not recentred around 0.
TEST_F(CoreTest, EightBitSilenceIs128) {
  core.setFormat(pcm(1, 8000, 8));
  std::vector<uint8_t> data(800, 128);
  core.receive(data.data(), 800);
  EXPECT_EQ(core.highestSample(), 128);
  EXPECT_EQ(core.lowestSample(), 128);
  EXPECT_EQ(core.bufferStatistics()[0].first, 128.0);
  // 8-bit data is positive: the full band follows it.
  EXPECT_EQ(core.beatExtract().fullBandEnvelope().back(), 128);
}

// Mono 16-bit: 200 bytes are 100 frames. Two buffers give 200 frames, and the null-data call adds
// 100 more, giving 300.
TEST_F(CoreTest, TimeStampsAndMissingData) {
  core.setFormat(pcm(1, 44100, 16));
  EXPECT_EQ(core.sampleTimes().start, 0);
  EXPECT_EQ(core.sampleTimes().stop, 0);
  std::vector<uint8_t> data(200, 0);
  const SampleTimes t{1000, 2000};
  core.receive(data.data(), 200, &t);
  core.receive(data.data(), 200);  // unstamped: keeps the last stamps
  EXPECT_EQ(core.sampleTimes().start, 1000);
  EXPECT_EQ(core.sampleTimes().stop, 2000);

  // Data that cannot be had: the frames and stamps count, nothing else.
  const SampleTimes t2{3000, 4000};
  // A null pointer still advances the frame count and the stamps but adds no statistics entry, and
  // it returns an error code.
  EXPECT_EQ(core.receive(nullptr, 200, &t2), E_POINTER);
  EXPECT_EQ(core.totalFrames(), 300u);
  EXPECT_EQ(core.sampleTimes().stop, 4000);
  EXPECT_EQ(core.bufferStatistics().size(), 2u);

  // A negative length is refused before anything is counted.
  EXPECT_EQ(core.receive(data.data(), -4), E_INVALIDARG);
  EXPECT_EQ(core.totalFrames(), 300u);
}

// 110250 samples at 44100 Hz last 2.5 s. Each half second (22050 samples) opens with a 300-sample
// click alternating between +20000 and -20000. The data is fed in 8820-byte chunks of 4410 frames
// (0.1 s), 25 of them.
TEST_F(CoreTest, CompleteDescriptorLayout) {
  vorna::test::writeText(source(), "source");
  named(pcm(1, 44100, 16));
  // 2.5 s of clicks every half second.
  std::vector<uint8_t> data;
  for (int i = 0; i < 110250; ++i) {
    const int16_t v = (i % 22050) < 300 ? static_cast<int16_t>((i % 2 ? 1 : -1) * 20000) : 0;
    data.push_back(static_cast<uint8_t>(v & 0xFF));
    data.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  for (size_t off = 0; off < data.size(); off += 8820) {
    const size_t n = std::min<size_t>(8820, data.size() - off);
    ASSERT_EQ(core.receive(data.data() + off, static_cast<int32_t>(n)), S_OK);
  }
  core.endOfStream();

  const Descriptor d = readDescriptorFile(out().string());
  EXPECT_EQ(d.version, "zeph v 2.2");
  EXPECT_EQ(d.kindTag, "aud ");
  EXPECT_EQ(d.recordCount, 8);
  EXPECT_EQ(d.extraInfoFlag, 1);
  struct stat st {};
  ASSERT_EQ(stat(source().c_str(), &st), 0);
  // The header's modification time is the source file's st_mtime cut to 32 bits.
  EXPECT_EQ(d.modificationTime, static_cast<int32_t>(st.st_mtime));

  ASSERT_EQ(d.records.size(), 8u);
  // Record order: a2 is the tempo (type 1), a3 to a8 are pair lists (type 2), and a9 is the
  // statistics (type 4).
  const char* names[] = {"a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9"};
  const int16_t types[] = {1, 2, 2, 2, 2, 2, 2, 4};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(d.records[k].name, names[k]);
    EXPECT_EQ(d.records[k].type, types[k]);
  }
  // A pair-list record with length 6 takes 14 bytes in the file; records a6 to a8 stay empty in
  // this path.
  for (int k = 4; k < 7; ++k) EXPECT_EQ(d.records[k].length, 6);
  EXPECT_EQ(d.records[7].length, 26);
  // The first record starts right after the 43-byte header.
  EXPECT_EQ(d.records[0].offset, 43u);

  const auto& tempo = std::get<std::vector<float>>(d.records[0].payload);
  EXPECT_EQ(tempo, std::vector<float>{static_cast<float>(core.beatExtract().tempo())});
  const auto& full = std::get<PairsPayload>(d.records[1].payload);
  const auto& high = std::get<PairsPayload>(d.records[2].payload);
  const auto& levels = std::get<PairsPayload>(d.records[3].payload);
  ASSERT_FALSE(full.first.empty());
  EXPECT_FLOAT_EQ(full.first.back(), 2.5f);  // the end marker carries the duration
  // There is one level per second of envelope plus a final one at the end of the stream. The
  // tolerance allows one envelope step of 0.01 s on the last time.
  EXPECT_EQ(levels.first.size(), 3u);
  EXPECT_EQ(levels.first[0], 0.0f);
  EXPECT_EQ(levels.first[1], 1.0f);
  EXPECT_NEAR(levels.first[2], 2.5f, 0.011f);
  // Beat strengths end rescaled into [0, 0.7].
  for (const auto* list : {&full, &high}) {
    for (float s : list->second) {
      EXPECT_GE(s, 0.0f);
      EXPECT_LE(s, 0.7f);
    }
  }
  const auto& stats = std::get<StatisticsPayload>(d.records[7].payload);
  EXPECT_EQ(stats.shorts[0], -20000);  // lowest first
  EXPECT_EQ(stats.shorts[1], 20000);

  // Header 43 + tempo 18, then each pair list 14 bytes plus 8 per pair (two floats), three empty
  // 14-byte records and a 34-byte statistics record.
  const size_t expectedSize = 43 + 18 + (14 + 8 * full.first.size()) + (14 + 8 * high.first.size()) +
                              (14 + 8 * levels.first.size()) + 3 * 14 + 34;
  EXPECT_EQ(std::filesystem::file_size(out()), expectedSize);
}

// With no usable samples, the tempo falls back to 70 and the full band holds only the end marker.
// The statistics doubles come out as 0, not NaN.
TEST_F(CoreTest, UnusableLayoutStillWritesADescriptorWithoutNaN) {
  // 24-bit audio contributes nothing: no frames, no samples, no statistics.
  named(pcm(2, 48000, 24));
  std::vector<uint8_t> data(600, 7);
  core.receive(data.data(), 600);
  core.endOfStream();
  const Descriptor d = readDescriptorFile(out().string());
  ASSERT_EQ(d.records.size(), 8u);
  EXPECT_EQ(std::get<std::vector<float>>(d.records[0].payload), std::vector<float>{70.0f});
  const auto& full = std::get<PairsPayload>(d.records[1].payload);
  EXPECT_EQ(full.first, std::vector<float>{0.0f});   // only the end marker, at 0 s
  EXPECT_EQ(full.second, std::vector<float>{0.7f});  // at the top of the range
  EXPECT_EQ(d.records[2].length, 6);
  const auto& stats = std::get<StatisticsPayload>(d.records[7].payload);
  EXPECT_EQ(stats.doubles[0], 0.0);
  EXPECT_EQ(stats.doubles[1], 0.0);
  // The source was never created: its time is unknown.
  EXPECT_EQ(d.modificationTime, -1);
  EXPECT_EQ(d.extraInfoFlag, 1);
}

// Names are checked in endOfStream before any analysis: first the output name, then the source
// name, whose message mentions "source". No file or descriptor is left, and levels stay
// uncomputed.
TEST_F(CoreTest, MissingNamesFailBeforeAnythingIsAnalysed) {
  core.setFormat(pcm(1, 44100, 16));
  std::vector<uint8_t> data(882, 0);
  core.receive(data.data(), 882);
  EXPECT_THROW(core.endOfStream(), InvalidDescriptorFilesError);
  core.setOutputName(out().u16string());
  try {
    core.endOfStream();
    FAIL() << "no source name";
  } catch (const InvalidDescriptorFilesError& e) {
    EXPECT_NE(std::string(e.what()).find("source"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(out()));
  EXPECT_EQ(core.descriptor(), nullptr);
  EXPECT_TRUE(core.beatExtract().levels().empty());
}

// When the output folder does not exist, endOfStream throws, and the temp folder stays empty, with
// no partial file.
TEST_F(CoreTest, UnwritableOutputThrowsAndLeavesNoFile) {
  named(pcm(1, 44100, 16));
  core.setOutputName((dir / "missing" / "music.desc").u16string());
  std::vector<uint8_t> data(882, 0);
  core.receive(data.data(), 882);
  EXPECT_THROW(core.endOfStream(), InvalidDescriptorFilesError);
  EXPECT_TRUE(vorna::test::listDir(dir.path()).empty());
}

}  // namespace
