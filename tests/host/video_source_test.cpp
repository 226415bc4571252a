// The host's video source: bottom-up 24-bit frames, frame rate and times.
#include "host/media/video_source.h"

#include <gtest/gtest.h>

#include "host/media/media_error.h"
#include "video_clips.h"

namespace {

using vorna::host::media::AnalysisFrame;
using vorna::host::media::VideoSource;
using vorna::test::makeClip;
using vorna::test::TempDir;

TEST(VideoSource, AverageTimePerFrame) {
  using vorna::host::media::averageTimePerFrame;
  EXPECT_EQ(averageTimePerFrame(25, 1, 25, 1), 400000);
  EXPECT_EQ(averageTimePerFrame(30000, 1001, 30000, 1001), 333667);  // 333666.67 rounded
  EXPECT_EQ(averageTimePerFrame(24000, 1001, 0, 0), 417083);         // 417083.33
  EXPECT_EQ(averageTimePerFrame(0, 1, 24, 1), 416667);               // the base rate
  EXPECT_EQ(averageTimePerFrame(0, 0, 0, 1), 400000);                // 25 fps
}

// The picture's top half is red and its bottom half blue: buffer row 0 (the
// bottom line) is blue, bytes blue, green, red, rows 3 x width apart.
TEST(VideoSource, FramesAreBottomUpBgr) {
  TempDir dir;
  const std::string clip = (dir / "halves.nut").string();
  ASSERT_TRUE(makeClip({"-f", "lavfi", "-i", "color=c=red:s=96x64:r=25:d=0.2,drawbox=y=32:h=32:c=blue:t=fill", "-c:v",
                        "rawvideo", "-pix_fmt", "bgr24", clip}));
  VideoSource source(clip);
  EXPECT_EQ(source.width(), 96);
  EXPECT_EQ(source.height(), 64);
  EXPECT_EQ(source.averageTimePerFrame(), 400000);
  AnalysisFrame frame;
  int count = 0;
  while (source.next(frame)) {
    ASSERT_EQ(frame.size, 96u * 64u * 3u);
    const uint8_t* bottom = frame.data;             // row 0
    const uint8_t* top = frame.data + 63 * 96 * 3;  // row 63
    // The colour sources work in YUV, so the channels come back within a few steps.
    EXPECT_GT(bottom[0], 240);  // blue
    EXPECT_LT(bottom[2], 15);
    EXPECT_LT(top[0], 15);
    EXPECT_GT(top[2], 240);  // red
    EXPECT_GT(top[95 * 3 + 2], 240);
    EXPECT_TRUE(frame.hasTimes);
    EXPECT_EQ(frame.start, count * 400000);
    EXPECT_EQ(frame.stop, (count + 1) * 400000);
    ++count;
  }
  EXPECT_EQ(count, 5);
}

TEST(VideoSource, FileWithoutVideo) {
  TempDir dir;
  const std::string clip = (dir / "tone.wav").string();
  ASSERT_TRUE(makeClip({"-f", "lavfi", "-i", "sine=d=0.2", clip}));
  try {
    VideoSource source(clip);
    FAIL() << "opened";
  } catch (const vorna::host::media::MediaError& e) {
    EXPECT_EQ(std::string(e.what()), clip + ": has no video stream");
  }
}

}  // namespace
