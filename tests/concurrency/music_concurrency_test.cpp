// Two music analysers at work in one process at once.
// Under ThreadSanitizer (make tsan) every unguarded access between the
// threads is reported as well.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/common/DescriptorReader.h"
#include "analysis/music/MusicAnalyserCore.h"
#include "concurrency_support.h"
#include "support/TestSupport.h"

namespace vorna::test {
namespace {

// ---------------------------------------------------------------- music

// Two seconds of 16-bit stereo at 22050 Hz: a tone with a click every
// quarter second, fed in buffers of 2048 bytes.
void runMusic(MusicAnalyserCore& core, const std::string& out, double frequency) {
  core.setOutputName(wide(out));
  core.setSourceName(u"/nonexistent.wav");
  core.setFormat(pcmWaveFormat(2, 22050, 16));
  std::vector<uint8_t> buffer(2048);
  int64_t frame = 0;
  for (int b = 0; b < 2 * 22050 * 4 / 2048; ++b) {
    for (size_t i = 0; i < buffer.size(); i += 4, ++frame) {
      double v = 8000.0 * std::sin(2.0 * M_PI * frequency * frame / 22050.0);
      if (frame % 5512 < 40) v *= 3.5;
      const auto s = static_cast<int16_t>(v);
      buffer[i] = buffer[i + 2] = static_cast<uint8_t>(s & 0xFF);
      buffer[i + 1] = buffer[i + 3] = static_cast<uint8_t>((s >> 8) & 0xFF);
    }
    SampleTimes t{b * 1000000LL, b * 1000000LL + 100000};
    ASSERT_EQ(core.receive(buffer.data(), static_cast<int32_t>(buffer.size()), &t), S_OK);
  }
  core.endOfStream();
}

TEST(ConcurrencyMusic, TwoAnalysersStreamAtOnceWithTheirOwnStatistics) {
  TempDir dir;
  // One after the other first: the statistics do not depend on the shared
  // envelope and beat state, so they are the reference.
  MusicAnalyserCore refA, refB;
  runMusic(refA, (dir / "refA.desc").string(), 440.0);
  runMusic(refB, (dir / "refB.desc").string(), 660.0);

  MusicAnalyserCore a, b;
  EXPECT_EQ(streamTwoAtOnce(
                a, b, [&](MusicAnalyserCore& c) { runMusic(c, (dir / "a.desc").string(), 440.0); },
                [&](MusicAnalyserCore& c) { runMusic(c, (dir / "b.desc").string(), 660.0); }),
            0);
  for (auto [core, ref] : {std::pair{&a, &refA}, std::pair{&b, &refB}}) {
    EXPECT_EQ(core->totalFrames(), ref->totalFrames());
    EXPECT_EQ(core->highestSample(), ref->highestSample());
    EXPECT_EQ(core->lowestSample(), ref->lowestSample());
    EXPECT_EQ(core->bufferStatistics(), ref->bufferStatistics());
    EXPECT_FLOAT_EQ(core->durationSeconds(), ref->durationSeconds());
  }
  for (const char* name : {"a.desc", "b.desc"}) {
    Descriptor d = readDescriptorFile((dir / name).string());
    EXPECT_EQ(d.kindTag, "aud ");
    EXPECT_EQ(d.records.size(), d.recordCount);
  }
}

}  // namespace
}  // namespace vorna::test
