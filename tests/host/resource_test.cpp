// Resource use of the host's work repeated in one process: a hundred
// analyses and renders, successful and failing, leave no file descriptor
// open behind them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/analyse.h"
#include "host/cli.h"
#include "host/render.h"
#include "host/video_clips.h"
#include "support/TestSupport.h"

namespace vorna::test {
namespace {

size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(HostResources, AHundredAnalysesAndRendersLeaveNoDescriptorOpen) {
  // The analyses and renders reach the modules through this process's registry.
  setenv("VORNA_REGISTRY", vorna::test::analyserRegistry().c_str(), 1);
  TempDir dir;
  auto at = [&](const std::string& name) { return (dir / name).string(); };
  ASSERT_TRUE(makeClip({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.3", "-ar", "22050", at("tone.wav")}));
  ASSERT_TRUE(makeClip(
      {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=10:duration=0.5", "-pix_fmt", "yuv420p", at("clip.mp4")}));
  ASSERT_TRUE(makeClip({"-f", "lavfi", "-i", "testsrc=size=16x12", "-frames:v", "1", at("picture.png")}));
  writeText(dir / "noise.mp4", std::string(3000, 'x'));
  std::FILE* out = std::fopen(at("summaries.txt").c_str(), "w");
  ASSERT_NE(out, nullptr);

  auto analysis = [&](const char* input, const char* output) {
    host::AnalyseOptions o;
    o.input = at(input);
    o.output = at(output);
    o.quiet = true;
    return o;
  };
  auto render = [&](const char* input, const char* output, const char* effect, const char* set) {
    host::RenderOptions o;
    o.input = at(input);
    o.output = at(output);
    o.effect = effect;
    o.sets = {set};
    o.quiet = true;
    return o;
  };
  auto run = [&](int i) {
    try {
      switch (i % 5) {
        case 0: host::analyseMusic(analysis("tone.wav", "music.desc")); break;
        case 1: host::analyseVideo(analysis("clip.mp4", "video.desc")); break;
        case 2: host::runRender(render("clip.mp4", "out.mp4", "film", "EffectType=3"), out); break;
        case 3: host::runRender(render("picture.png", "out.png", "text", "TextString=Hi"), out); break;
        case 4: host::analyseVideo(analysis("noise.mp4", "bad.desc")); break;  // fails
      }
    } catch (const host::Error& e) {
      if (i % 5 != 4) ADD_FAILURE() << "run " << i << ": " << e.what();
    }
  };
  // One round first: libraries may keep a descriptor open for good on first use.
  for (int i = 0; i < 5; ++i) run(i);
  const size_t before = openDescriptors();
  for (int i = 0; i < 100; ++i) run(i);
  EXPECT_EQ(openDescriptors(), before);
  std::fclose(out);
}

}  // namespace
}  // namespace vorna::test
