// vorna demo's effects step: the generated clip and logo, and a render of
// each built-in effect.
#include <gtest/gtest.h>

#include "host/effects_catalog.h"
#include "host/media/frame_reader.h"
#include "host/media/probe.h"
#include "support/TestSupport.h"

namespace vorna::test {
namespace {

// The demo writes everything into the folder it is given.
TEST(RenderDemo, MakesClipAndLogoAndRendersEachBuiltInEffect) {
  TempDir dir;
  RunResult r = runVorna({"demo", dir.path().string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  host::media::FrameReader clip((dir / "demo-clip.mp4").string());
  // The clip is 75 frames at 320 x 180 with an audio track. The tone file used to make it must not
  // remain.
  EXPECT_EQ(clip.frameCount(), 75);
  EXPECT_EQ(clip.width(), 320);
  EXPECT_EQ(clip.height(), 180);
  EXPECT_TRUE(host::media::probeMedia((dir / "demo-clip.mp4").string()).hasAudio);
  EXPECT_FALSE(std::filesystem::exists(dir / "demo-tone.wav"));  // an intermediate

  host::media::FrameReader logo((dir / "demo-logo.png").string());
  dxt::Image picture;
  ASSERT_TRUE(logo.read(picture));
  // The top byte of a pixel is its alpha.
  EXPECT_EQ(picture.at(0, 0) >> 24, 0u);     // transparent corner
  EXPECT_EQ(picture.at(36, 4) >> 24, 255u);  // opaque ring

  for (const char* alias : {"film", "text", "image"}) {
    const std::string out = (dir / (std::string("demo-") + alias)).string();
    // An effect that is not built in must be reported as such. Otherwise some file named
    // demo-<alias> must exist, whatever its extension.
    if (!host::findEffect(alias)) {
      EXPECT_NE(r.out.find(std::string("the \"") + alias + "\" effect is not built in"), std::string::npos);
      continue;
    }
    bool found = false;
    for (const auto& name : listDir(dir.path())) found = found || name.rfind(std::string("demo-") + alias, 0) == 0;
    EXPECT_TRUE(found) << alias;
  }
}

}  // namespace
}  // namespace vorna::test
