// The per-stream video analysis: windows, skin schedule, cut list, the
// descriptor file, and the inputs it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "analysis/common/DescriptorReader.h"
#include "analysis/video/VideoAnalyserCore.h"
#include "platform/fs/files.h"
#include "support/TestSupport.h"
#include "video_frames.h"

namespace {

using vorna::test::Rgb;
using vorna::test::TempDir;
using vorna::test::VideoFrame;

constexpr int64_t k25Fps = 400000;  // 100-ns units per frame
constexpr int64_t k30Fps = 333333;

std::u16string wide(const std::filesystem::path& path) {
  const std::string s = path.string();
  return std::u16string(s.begin(), s.end());
}

struct CoreFixture : testing::Test {
  void start(int width, int height, int64_t duration) {
    ASSERT_EQ(core.setFormat({width, height, duration}), S_OK);
    core.setOutputName(wide(output));
    core.setSourceName(wide(source));
  }
  void feed(const VideoFrame& frame, int count = 1) {
    for (int i = 0; i < count; ++i) ASSERT_EQ(core.receive(frame.data(), frame.size(), nullptr), S_OK);
  }
  // The frames of a clip with hard cuts at the given frames: alternating
  // colours far apart in every channel.
  void feedClip(int width, int height, int frames, std::vector<int> cuts) {
    const Rgb colours[] = {{20, 40, 60}, {220, 200, 180}};
    VideoFrame shots[] = {VideoFrame(width, height, colours[0]), VideoFrame(width, height, colours[1])};
    int shot = 0;
    for (int f = 0; f < frames; ++f) {
      if (std::find(cuts.begin(), cuts.end(), f) != cuts.end()) shot ^= 1;
      feed(shots[shot]);
    }
  }
  Descriptor written() { return readDescriptorFile(output.string()); }
  static const std::vector<float>& floats(const Descriptor& d, size_t i) {
    return std::get<std::vector<float>>(d.records.at(i).payload);
  }
  static const std::vector<VideoTableRow>& rows(const Descriptor& d) {
    return std::get<std::vector<VideoTableRow>>(d.records.at(2).payload);
  }

  TempDir dir;
  std::filesystem::path output = dir / "clip.desc";
  std::filesystem::path source = dir / "clip.source";
  VideoAnalyserCore core;
};

// 30 frames at 25 fps without cuts: windows of 12 frames, two rows, the
// window in progress dropped; 289 bytes in all.
TEST_F(CoreFixture, ThirtyFrameFile) {
  vorna::test::writeText(source, "x");
  start(160, 120, k25Fps);
  feedClip(160, 120, 30, {});
  ASSERT_TRUE(core.endOfStream());
  EXPECT_EQ(std::filesystem::file_size(output), 289u);
  const Descriptor d = written();
  EXPECT_EQ(d.version, "zeph v 2.1");
  EXPECT_EQ(d.kindTag, "vid ");
  EXPECT_EQ(d.recordCount, 3);
  EXPECT_EQ(d.modificationTime, vorna::fs::modificationTime(source.string()).value());
  ASSERT_EQ(d.records.size(), 3u);
  EXPECT_EQ(d.records[0].name, "v2");
  EXPECT_EQ(floats(d, 0), std::vector<float>{25.0f});
  EXPECT_EQ(d.records[1].name, "v3");
  EXPECT_EQ(floats(d, 1), (std::vector<float>{0.0f, 29.0f / 25.0f}));
  EXPECT_EQ(d.records[2].name, "v4");
  EXPECT_EQ(d.records[2].type, 6);
  EXPECT_EQ(d.records[2].length, 6 + 2 * 96);
  const auto& table = rows(d);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].startTime, 0.0f);
  EXPECT_EQ(table[1].startTime, 12.0f / 25.0f);
  for (const VideoTableRow& row : table) {
    EXPECT_EQ(row.reserved, 0.0f);
    EXPECT_NEAR(row.brightness, (0.3 * 20 + 0.59 * 40 + 0.11 * 60) / 255, 1e-5);
    EXPECT_EQ(row.activity, 0.0f);
    EXPECT_EQ(row.zoneColours[0], 20);  // zone 0 red, green, blue
    EXPECT_EQ(row.zoneColours[1], 40);
    EXPECT_EQ(row.zoneColours[2], 60);
  }
}

// 300 frames at 25 fps with cuts at 100 and 230.
TEST_F(CoreFixture, CutList) {
  start(160, 120, k25Fps);
  feedClip(160, 120, 300, {100, 230});
  ASSERT_TRUE(core.endOfStream());
  const Descriptor d = written();
  EXPECT_EQ(floats(d, 1), (std::vector<float>{0.0f, 4.0f, 9.2f, 11.96f}));
  // Rows restart at each cut: 100 frames give 8 rows (0 .. 3.36 s), then the
  // rows of the second shot start at 4.0 s.
  const auto& table = rows(d);
  ASSERT_GT(table.size(), 9u);
  EXPECT_FLOAT_EQ(table[7].startTime, 84.0f / 25.0f);
  EXPECT_FLOAT_EQ(table[8].startTime, 4.0f);
  EXPECT_EQ(table[8].zoneColours[0], 220);
  EXPECT_EQ(table.size(), 8u + 10u + 5u);
}

// Rows every 0.48 s at 25 fps; skin is scored on frame 0 and whenever the
// window holds 2 or 8 frames.
TEST_F(CoreFixture, WindowTimingAndSkinSchedule) {
  start(160, 96, k25Fps);
  EXPECT_EQ(core.windowLength(), 0u);
  const VideoFrame skinFrame(160, 96, {220, 164, 132});
  std::vector<uint32_t> scored;
  for (uint32_t f = 0; f < 50; ++f) {
    feed(skinFrame);
    if (core.skinScore() > 0) scored.push_back(f);
  }
  EXPECT_EQ(core.windowLength(), 12u);
  EXPECT_EQ(scored, (std::vector<uint32_t>{0, 2, 8, 14, 20, 26, 32, 38, 44}));
  const WindowTable& table = core.table();
  ASSERT_EQ(table.rowCount(), 4);
  EXPECT_EQ(table.startTime, (std::vector<float>{0.0f, 0.48f, 0.96f, 1.44f}));
  for (int r = 0; r < 4; ++r) {
    EXPECT_NEAR(table.skin[2 * r], 0.363, 1e-3);
    EXPECT_EQ(table.skin[2 * r + 1], 0.0f);
  }
}

// A hard change at frame windowLength is not a cut; at windowLength + 1 it is.
TEST_F(CoreFixture, FirstPossibleCut) {
  for (int at : {12, 13}) {
    SCOPED_TRACE(at);
    VideoAnalyserCore c;
    c.setFormat({160, 120, k25Fps});
    const VideoFrame a(160, 120, {10, 10, 10}), b(160, 120, {200, 200, 200});
    for (int f = 0; f < 40; ++f) {
      const VideoFrame& frame = f < at ? a : b;
      ASSERT_EQ(c.receive(frame.data(), frame.size(), nullptr), S_OK);
    }
    if (at == 12) {
      EXPECT_EQ(c.cutTimes(), std::vector<float>{0.0f});
    } else {
      EXPECT_EQ(c.cutTimes(), (std::vector<float>{0.0f, 13.0f / 25.0f}));
    }
  }
}

TEST_F(CoreFixture, ShortClips) {
  struct Case {
    int frames;
    std::vector<int> cuts;
    std::vector<float> cutTimes;
    int rows;
  } cases[] = {
      {1, {}, {0.0f}, 0},
      {12, {}, {0.0f, 11.0f / 25.0f}, 0},
      {13, {}, {0.0f, 12.0f / 25.0f}, 1},
      {21, {20}, {0.0f, 20.0f / 25.0f}, 1},  // the last frame is a cut: no extra time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    start(160, 120, k25Fps);
    feedClip(160, 120, c.frames, c.cuts);
    ASSERT_TRUE(core.endOfStream());
    const Descriptor d = written();
    EXPECT_EQ(d.recordCount, 3);
    EXPECT_EQ(floats(d, 1), c.cutTimes);
    EXPECT_EQ(d.records[2].length, 6 + 96 * c.rows);
  }
}

// Two streams through one core: the second file holds only the second
// stream, with times from 0.
TEST_F(CoreFixture, SecondStreamWritesOnlyItself) {
  start(160, 120, k25Fps);
  feedClip(160, 120, 60, {30});
  ASSERT_TRUE(core.endOfStream());
  feedClip(160, 120, 20, {});  // same format, new stream
  ASSERT_TRUE(core.endOfStream());
  Descriptor d = written();
  EXPECT_EQ(d.recordCount, 3);
  EXPECT_EQ(floats(d, 1), (std::vector<float>{0.0f, 19.0f / 25.0f}));
  EXPECT_EQ(rows(d).size(), 1u);

  start(160, 120, k30Fps);  // a new format starts a new stream too
  feedClip(160, 120, 16, {});
  ASSERT_TRUE(core.endOfStream());
  d = written();
  EXPECT_EQ(d.recordCount, 3);
  EXPECT_NEAR(floats(d, 0).at(0), 30.0f, 1e-3);
  EXPECT_EQ(rows(d).size(), 1u);
  EXPECT_EQ(rows(d)[0].startTime, 0.0f);
}

// An end of stream with no frame since the stream began writes nothing and
// keeps the previous results.
TEST_F(CoreFixture, EndOfStreamWithoutFrames) {
  start(160, 120, k25Fps);
  EXPECT_FALSE(core.endOfStream());
  EXPECT_FALSE(std::filesystem::exists(output));
  EXPECT_EQ(core.descriptor().fps, -1.0f);

  feedClip(160, 120, 5, {});
  ASSERT_TRUE(core.endOfStream());
  const auto firstFile = vorna::test::readFile(output);
  EXPECT_FALSE(core.endOfStream());
  EXPECT_EQ(vorna::test::readFile(output), firstFile);
  EXPECT_EQ(core.descriptor().cutTimes, (std::vector<float>{0.0f, 4.0f / 25.0f}));
}

TEST_F(CoreFixture, OutputAndSourceNames) {
  // A source that cannot be examined: the modification time is -1.
  start(160, 120, k25Fps);
  core.setSourceName(wide(dir / "missing.mp4"));
  feedClip(160, 120, 3, {});
  ASSERT_TRUE(core.endOfStream());
  EXPECT_EQ(written().modificationTime, -1);
  std::filesystem::remove(output);

  // A name never given: a clear failure before any file is touched, and the
  // core serves the next stream.
  const struct {
    std::u16string outputName, sourceName;
    const char* message;
  } missing[] = {
      {u"", wide(source), "No output name was given"},
      {wide(output), u"", "No source name was given"},
      {wide(output), u"bad" + std::u16string(1, char16_t{0xD800}), "The source name cannot be converted"},
  };
  for (const auto& c : missing) {
    SCOPED_TRACE(c.message);
    core.setOutputName(c.outputName);
    core.setSourceName(c.sourceName);
    feedClip(160, 120, 3, {});
    try {
      core.endOfStream();
      ADD_FAILURE() << "no exception";
    } catch (const InvalidDescriptorFilesError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
    }
    EXPECT_EQ(core.frameCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(output));
  }

  // An output that cannot be written: the failure is reported and nothing is left.
  const auto badOutput = dir / "no-such-folder" / "clip.desc";
  core.setOutputName(wide(badOutput));
  core.setSourceName(wide(source));
  feedClip(160, 120, 3, {});
  try {
    core.endOfStream();
    ADD_FAILURE() << "no exception";
  } catch (const InvalidDescriptorFilesError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Couldn't write descriptor file: ", 0), 0u) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(badOutput));
  EXPECT_EQ(core.frameCount(), 0u);
}

// Formats the analysis cannot handle are refused at setFormat, and their
// frames are refused unread.
TEST_F(CoreFixture, UnsupportedFormats) {
  struct Case {
    VideoFormat format;
    const char* reason;
  } cases[] = {
      {{160, 120, 0}, "frame duration 0"},
      {{160, 120, -400000}, "frame duration -400000"},
      {{160, 120, 2564103}, "frame rate 3.9 fps"},      // window of 1 frame, skin period 0
      {{160, 120, 6000000}, "frame rate 1.66667 fps"},  // window of 0 frames
      {{160, 120, 1}, "frame rate 1e+07 fps"},
      {{160, -120, k25Fps}, "negative height -120"},
      {{79, 48, k25Fps}, "79 x 48 pixels are too small"},
      {{80, 47, k25Fps}, "80 x 47 pixels are too small"},
      {{3, 3, k25Fps}, "3 x 3 pixels are too small"},
      {{0, 0, k25Fps}, "0 x 0 pixels are too small"},
      {{16385, 48, k25Fps}, "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EXPECT_FALSE(VideoAnalyserCore::acceptFormat(c.format));
    EXPECT_NE(VideoAnalyserCore::formatProblem(c.format).find(c.reason), std::string::npos)
        << VideoAnalyserCore::formatProblem(c.format);
    VideoAnalyserCore refused;
    refused.setOutputName(wide(output));
    EXPECT_EQ(refused.setFormat(c.format), E_INVALIDARG);
    const uint8_t pixel[3] = {1, 2, 3};
    EXPECT_EQ(refused.receive(pixel, sizeof pixel, nullptr), E_INVALIDARG);
    EXPECT_EQ(refused.frameCount(), 0u);
    EXPECT_FALSE(refused.endOfStream());
    EXPECT_FALSE(std::filesystem::exists(output));
  }
  // The edges that are accepted: 4 fps (window of 2 frames) and 80 x 48 pixels.
  EXPECT_TRUE(VideoAnalyserCore::acceptFormat({80, 48, 2500000}));
}

// At 4 fps every frame is in the skin schedule and every window has a row.
TEST_F(CoreFixture, SlowestFrameRate) {
  start(80, 48, 2500000);
  feedClip(80, 48, 9, {});
  EXPECT_EQ(core.windowLength(), 2u);
  ASSERT_TRUE(core.endOfStream());
  EXPECT_EQ(rows(written()).size(), 4u);
}

TEST_F(CoreFixture, ShortOrMissingBuffers) {
  start(80, 48, k25Fps);
  std::vector<uint8_t> shortBuffer(80 * 48 * 3 - 1, 0);
  EXPECT_EQ(core.receive(shortBuffer.data(), shortBuffer.size(), nullptr), E_INVALIDARG);
  const SampleTimes times{1000, 2000};
  EXPECT_EQ(core.receive(nullptr, 80 * 48 * 3, &times), E_POINTER);
  EXPECT_EQ(core.frameCount(), 0u);
  EXPECT_EQ(core.sampleTimes().start, 1000);  // the times are kept all the same
  std::vector<uint8_t> exact(80 * 48 * 3, 0);
  EXPECT_EQ(core.receive(exact.data(), exact.size(), nullptr), S_OK);
  EXPECT_EQ(core.frameCount(), 1u);
}

TEST_F(CoreFixture, SampleTimes) {
  EXPECT_EQ(core.sampleTimes().start, 0);
  EXPECT_EQ(core.sampleTimes().stop, 0);
  start(80, 48, k25Fps);
  const VideoFrame frame(80, 48);
  const SampleTimes times{400000, 800000};
  ASSERT_EQ(core.receive(frame.data(), frame.size(), &times), S_OK);
  ASSERT_EQ(core.receive(frame.data(), frame.size(), nullptr), S_OK);
  EXPECT_EQ(core.sampleTimes().start, 400000);
  EXPECT_EQ(core.sampleTimes().stop, 800000);
}

// The type 6 row layout: startTime, brightness, activity, quality, skin,
// reserved, then 36 16-bit zone values.
TEST(VideoTable, RowLayout) {
  WindowTable table;
  const float skin[2] = {0.5f, 0.0f};
  int16_t zones[36];
  for (int i = 0; i < 36; ++i) zones[i] = static_cast<int16_t>(i * 7);
  table.addRow(1.5f, 0.25f, 0.125f, 0.75f, skin, zones);
  std::stringstream out;
  DescriptorWriter writer;
  writer.init(0, out);
  writer.setModificationTime(0);
  ASSERT_TRUE(writer.writeHeader());
  writer.writeVideoTable(12, table.columns());
  const std::string bytes = out.str();
  ASSERT_EQ(bytes.size(), 43u + 14u + 96u);
  const char* row = bytes.data() + 43 + 14;
  float values[6];
  std::memcpy(values, row, sizeof values);
  EXPECT_EQ(values[0], 1.5f);
  EXPECT_EQ(values[1], 0.25f);
  EXPECT_EQ(values[2], 0.125f);
  EXPECT_EQ(values[3], 0.75f);
  EXPECT_EQ(values[4], 0.5f);
  int16_t last;
  std::memcpy(&last, row + 24 + 70, 2);
  EXPECT_EQ(last, 35 * 7);

  // Columns shorter than the row count are refused before anything is written.
  VideoTableColumns broken = table.columns();
  broken.zoneColours = broken.zoneColours.first(35);
  std::stringstream out2;
  DescriptorWriter writer2;
  writer2.init(0, out2);
  ASSERT_TRUE(writer2.writeHeader());
  EXPECT_THROW(writer2.writeVideoTable(12, broken), InvalidDescriptorFilesError);
  EXPECT_EQ(out2.str().size(), 39u);
  EXPECT_EQ(writer2.recordCount(), 0);
}

}  // namespace
