// vorna demo: every step runs on media made in memory, writes its files and
// prints what it produced.
#include <gtest/gtest.h>

#include "analysis/common/DescriptorReader.h"
#include "demo_report_checks.h"
#include "host/media/frame_reader.h"
#include "host/media/probe.h"
#include "support/TestSupport.h"

namespace vorna::test {
namespace {

TEST(Demo, RunsEveryStepOnMediaMadeInMemory) {
  TempDir dir;
  RunResult r = runVorna({"demo", dir.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // The container step prints the descriptor it wrote.
  const Descriptor container = readDescriptorFile((dir / "demo-container.desc").string());
  EXPECT_EQ(container.records.size(), 3u);
  EXPECT_NE(r.out.find("version:   zeph v 2.2"), std::string::npos) << r.out;

  // Music: a complete audio descriptor and its summary line.
  const Descriptor music = readDescriptorFile((dir / "demo-music.desc").string());
  EXPECT_EQ(music.kind, 1);
  EXPECT_EQ(music.records.size(), 8u);
  EXPECT_NE(r.out.find("tempo"), std::string::npos) << r.out;

  // Video: the two hard cuts are found, between the first and the last frame.
  const Descriptor video = readDescriptorFile((dir / "demo-video.desc").string());
  EXPECT_EQ(video.kind, 0);
  ASSERT_EQ(video.records.size(), 3u);
  EXPECT_EQ(std::get<std::vector<float>>(video.records[1].payload), (std::vector<float>{0.0f, 2.0f, 4.0f, 5.96f}));
  EXPECT_NE(r.out.find("cut times (s): 0 2 4 5.96"), std::string::npos) << r.out;

  host::media::FrameReader clip((dir / "demo-clip.mp4").string());
  EXPECT_EQ(clip.frameCount(), 75);
  EXPECT_EQ(clip.width(), 320);
  EXPECT_EQ(clip.height(), 180);
  EXPECT_TRUE(host::media::probeMedia((dir / "demo-clip.mp4").string()).hasAudio);
  EXPECT_FALSE(std::filesystem::exists(dir / "demo-tone.wav"));  // an intermediate

  host::media::FrameReader logo((dir / "demo-logo.png").string());
  dxt::Image picture;
  ASSERT_TRUE(logo.read(picture));
  EXPECT_EQ(picture.at(0, 0) >> 24, 0u);     // transparent corner
  EXPECT_EQ(picture.at(36, 4) >> 24, 255u);  // opaque ring

  for (const char* alias : {"film", "text", "image"}) {
    bool found = false;
    for (const auto& name : listDir(dir.path())) found = found || name.rfind(std::string("demo-") + alias, 0) == 0;
    EXPECT_TRUE(found) << alias;
  }

  // Edit: two music videos; the second reuses every descriptor of the first.
  EXPECT_TRUE(host::media::probeMedia((dir / "demo-edit.mp4").string()).hasAudio);
  EXPECT_TRUE(std::filesystem::exists(dir / "demo-edit-plan.json"));
  EXPECT_TRUE(std::filesystem::exists(dir / "demo-edit-look.mp4"));
  EXPECT_NE(r.out.find("6 analysed, 0 reused"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0 analysed, 6 reused"), std::string::npos) << r.out;

  // The last step: the report of what the demo made.
  expectDemoReport(dir.path(), r.out);
}

}  // namespace
}  // namespace vorna::test
