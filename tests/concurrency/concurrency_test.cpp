// Analysers, effects and output files used from several threads at once in
// one process, as a host that runs several jobs side by side does. Each case
// checks its results; under ThreadSanitizer (make tsan) every unguarded
// access between the threads is reported as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/common/DescriptorReader.h"
#include "analysis/video/VideoAnalyserCore.h"
#include "concurrency_support.h"
#include "effects/film/FilmEffect.h"
#include "effects/film/FilmRuntime.h"
#include "effects/overlay/CDXTImageOut.h"
#include "effects/overlay/CDXTInkline.h"
#include "platform/fs/files.h"
#include "support/TestSupport.h"

namespace vorna::test {
namespace {

// ---------------------------------------------------------------- video

// Three seconds at 10 fps of 96 x 64 frames: a bar moving over a gradient,
// with a cut to other colours half-way.
void runVideo(VideoAnalyserCore& core, const std::string& out, int variant) {
  core.setOutputName(wide(out));
  core.setSourceName(u"/nonexistent.mp4");
  const int w = 96, h = 64;
  ASSERT_EQ(core.setFormat({w, h, 1000000}), S_OK);
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3);
  for (int f = 0; f < 30; ++f) {
    const bool second = f >= 15;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &frame[3 * (static_cast<size_t>(y) * w + x)];
        const bool bar = (x + 4 * f + 7 * variant) % w < 12;
        p[0] = static_cast<uint8_t>(second ? 200 - y : 2 * x + variant * 20);
        p[1] = static_cast<uint8_t>(bar ? 250 : 3 * y);
        p[2] = static_cast<uint8_t>(second ? 40 + x : 120 + variant * 30);
      }
    }
    SampleTimes t{f * 1000000LL, f * 1000000LL + 100000};
    ASSERT_EQ(core.receive(frame.data(), frame.size(), &t), S_OK);
  }
  ASSERT_TRUE(core.endOfStream());
}

TEST(ConcurrencyVideo, TwoAnalysersAtOnceMatchOneAfterTheOther) {
  TempDir dir;
  {
    VideoAnalyserCore a, b;
    runVideo(a, (dir / "refA.desc").string(), 0);
    runVideo(b, (dir / "refB.desc").string(), 1);
  }
  VideoAnalyserCore a, b;
  EXPECT_EQ(streamTwoAtOnce(
                a, b, [&](VideoAnalyserCore& c) { runVideo(c, (dir / "a.desc").string(), 0); },
                [&](VideoAnalyserCore& c) { runVideo(c, (dir / "b.desc").string(), 1); }),
            0);
  EXPECT_EQ(readFile(dir / "a.desc"), readFile(dir / "refA.desc"));
  EXPECT_EQ(readFile(dir / "b.desc"), readFile(dir / "refB.desc"));
}

// ---------------------------------------------------------------- effects

dxt::Image gradient(int w, int h) {
  dxt::Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.at(x, y) = 0xFF000000u | (x * 255 / w) << 16 | (y * 255 / h) << 8 | 0x40;
  return img;
}

// Several threads render frames of one object, taking turns through the
// object's lock as the component frame does, while another thread puts
// property values without that lock.
template <class Putter>
void renderFromSeveralThreads(effects::FrameEffect& effect, Putter put) {
  std::mutex objectLock;
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::thread putter([&] {
    for (int i = 0; !stop; ++i) put(i);
  });
  std::vector<std::thread> renderers;
  for (int t = 0; t < 3; ++t) {
    renderers.emplace_back([&, t] {
      dxt::Image in = gradient(64 + 8 * t, 48), out(64 + 8 * t, 48);
      dxt::ContinueFlag flag;
      for (int f = 0; f < 12; ++f) {
        std::lock_guard<std::mutex> lock(objectLock);
        effect.setProgress(static_cast<float>(f) / 11.0f);
        if (FAILED(effect.render(in.surface(), out.surface(), flag))) ++failures;
      }
    });
  }
  for (auto& r : renderers) r.join();
  stop = true;
  putter.join();
  EXPECT_EQ(failures, 0) << effect.lastError();
}

TEST(ConcurrencyEffects, OneFilmObjectRenderedFromSeveralThreadsWhilePropertiesChange) {
  film::CDXTFlashEffect effect;
  renderFromSeveralThreads(effect, [&](int i) {
    std::string error;
    effects::putText(effect, "EffectType", std::to_string(i % 17), &error);
    effects::putText(effect, "PercentageZoom", i % 2 ? "0.4" : "0", &error);
    effects::putText(effect, "Brightness", i % 3 ? "0.5" : "1.5", &error);
    effects::putText(effect, "GrainDepth", "0.7", &error);
  });
}

TEST(ConcurrencyEffects, OneTextObjectRenderedFromSeveralThreadsWhilePropertiesChange) {
  effects::CDXTInkline ink;
  renderFromSeveralThreads(ink, [&](int i) {
    ink.putProperty("TextString", i % 2 ? u"{short}" : u"{a longer caption\\nwith two lines}");
    if (i % 16 == 0)
      ink.putProperty("FontSetting", i % 32 ? u"-12,0,0,0,400,0,0,0,0,0,0,4,0," : u"-20,0,0,0,700,1,0,0,0,0,0,4,0,");
    ink.putProperty("AntiAliaseConv", i % 3 == 0);
    ink.putProperty("HorizShadow", i % 5 - 2);
    ink.putProperty("TextFade", i % 4 ? 1.0f : 0.5f);
  });
}

TEST(ConcurrencyEffects, OneImageObjectRenderedFromSeveralThreadsWhilePropertiesChange) {
  TempDir dir;
  const std::string picture = (dir / "p.png").string();
  RunResult r = runProgram(
      {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=16x12", "-frames:v", "1", picture});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  effects::CDXTImageOut image;
  image.putProperty("ImagePath", wide(picture));
  renderFromSeveralThreads(image, [&](int i) {
    image.putProperty("HorizAlign", i % 3);
    image.putProperty("ImageWidth", i % 2 ? 20 : 0);
    image.putProperty("ImageFade", i % 4 ? 1.0f : 0.5f);
    image.putProperty("VertScroll", i % 3 - 1);
  });
}

// Two threads put two components of one colour 20,000 times each: every
// put is whole, so each thread always reads back its own component as it last
// put it (a put that read, changed and stored the colour in separate steps
// would now and then bring back the other thread's old component).
TEST(ConcurrencyEffects, TwoThreadsPuttingTwoComponentsOfOneColourLoseNoUpdate) {
  effects::CDXTInkline ink;
  ASSERT_EQ(ink.putProperty("TextColor", 0), S_OK);
  constexpr int kPuts = 20000;
  std::atomic<int> lost{0};
  auto putAll = [&](const char* component, int shift) {
    int32_t previous = 0;
    for (int i = 1; i <= kPuts; ++i) {
      int32_t colour = 0;
      ink.getProperty("TextColor", &colour);
      if (((colour >> shift) & 0xFF) != previous) ++lost;
      previous = i & 0xFF;
      if (ink.putProperty(component, previous) != S_OK) ++lost;
    }
  };
  std::thread red(putAll, "TextColorR", 16);
  std::thread green(putAll, "TextColorG", 8);
  red.join();
  green.join();
  EXPECT_EQ(lost, 0);
  int32_t colour = 0;
  ink.getProperty("TextColor", &colour);
  EXPECT_EQ(colour, (kPuts & 0xFF) << 16 | (kPuts & 0xFF) << 8);
}

// Zoom and XOR write their control value back after each frame (clamped, or
// decayed). A put that lands between a frame's read and that write is kept:
// with no decay the value read back is always the one last put.
TEST(ConcurrencyEffects, APutDuringAFrameIsNotOverwrittenByTheFramesWriteBack) {
  for (const char* look : {"6", "7"}) {
    const char* property = look[0] == '6' ? "PercentageZoom" : "XORValue";
    film::CDXTFlashEffect effect;
    std::string error;
    ASSERT_EQ(effects::putText(effect, "EffectType", look, &error), S_OK) << error;
    ASSERT_EQ(effects::putText(effect, "ExpLinearFlag", "0", &error), S_OK) << error;
    std::atomic<bool> stop{false};
    std::thread renderer([&] {
      dxt::Image in = gradient(8, 8), out(8, 8);
      dxt::ContinueFlag flag;
      while (!stop) effect.render(in.surface(), out.surface(), flag);
    });
    effects::FrameEffect& object = effect;
    int lost = 0;
    for (int i = 0; i < 20000; ++i) {
      const float put = static_cast<float>(i % 999 + 1) / 1000.0f;
      float back = -1;
      if (object.putProperty(property, put) != S_OK || object.getProperty(property, &back) != S_OK || back != put)
        ++lost;
    }
    stop = true;
    renderer.join();
    EXPECT_EQ(lost, 0) << property;
  }
}

// The render scale (font height, width and both shadow offsets switched
// together) and the fade (its two weights) change as groups while frames are
// rendered: every frame equals a frame of one whole state, never a mixture.
TEST(ConcurrencyEffects, AFrameRenderedDuringGroupPutsShowsTheOldOrTheNewGroup) {
  auto setUp = [](effects::CDXTInkline& ink) {
    ink.putProperty("TextString", u"{Group\\nputs}");
    ink.putProperty("CharHeight", -11);
    ink.putProperty("HorizShadow", 2);
    ink.putProperty("VertShadow", -1);
    ink.putProperty("TextColor", 0xFFFFFF);
  };
  dxt::Image in = gradient(64, 48);
  std::vector<std::vector<uint32_t>> whole;  // the four states' frames
  for (int conv : {0, 1}) {
    for (float fade : {1.0f, 0.5f}) {
      effects::CDXTInkline ink;
      setUp(ink);
      ink.putProperty("AntiAliaseConv", conv);
      ink.putProperty("TextFade", fade);
      dxt::Image out(64, 48);
      dxt::ContinueFlag flag;
      ASSERT_EQ(ink.render(in.surface(), out.surface(), flag), S_OK);
      whole.push_back(out.pixels());
    }
  }
  for (size_t i = 1; i < whole.size(); ++i) ASSERT_NE(whole[i], whole[i - 1]);

  effects::CDXTInkline ink;
  setUp(ink);
  std::atomic<bool> stop{false};
  std::atomic<int> scales{0}, fades{0};
  std::thread scale([&] {
    for (int i = 0; !stop; ++i, ++scales) ink.putProperty("AntiAliaseConv", i % 2);
  });
  std::thread fade([&] {
    for (int i = 0; !stop; ++i, ++fades) ink.putProperty("TextFade", i % 2 ? 0.5f : 1.0f);
  });
  while (scales < 2 || fades < 2) std::this_thread::yield();
  int mixed = 0;
  for (int f = 0; f < 300; ++f) {
    dxt::Image out(64, 48);
    dxt::ContinueFlag flag;
    ASSERT_EQ(ink.render(in.surface(), out.surface(), flag), S_OK);
    if (std::find(whole.begin(), whole.end(), out.pixels()) == whole.end()) ++mixed;
  }
  stop = true;
  scale.join();
  fade.join();
  EXPECT_EQ(mixed, 0);
}

TEST(ConcurrencyEffects, SeveralObjectsRenderTheAcidLooksAtOnce) {
  const uint32_t before[3] = {film::lookCounter(film::AcidCounter::kAcid0),
                              film::lookCounter(film::AcidCounter::kAcid1),
                              film::lookCounter(film::AcidCounter::kAcid2)};
  constexpr int kThreads = 6, kFrames = 10;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      film::CDXTFlashEffect effect;
      effect.props().effectType = film::kAcid0 + t % 3;
      dxt::Image in = gradient(40, 30), out(40, 30);
      dxt::ContinueFlag flag;
      for (int f = 0; f < kFrames; ++f) {
        effect.setProgress(static_cast<float>(f) / (kFrames - 1));
        if (FAILED(effect.render(in.surface(), out.surface(), flag))) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  // Each look's counter advanced once per frame of that look, none lost.
  EXPECT_EQ(film::lookCounter(film::AcidCounter::kAcid0) - before[0], uint32_t{kThreads / 3 * kFrames});
  EXPECT_EQ(film::lookCounter(film::AcidCounter::kAcid1) - before[1], uint32_t{kThreads / 3 * kFrames});
  EXPECT_EQ(film::lookCounter(film::AcidCounter::kAcid2) - before[2], uint32_t{kThreads / 3 * kFrames});
}

// ---------------------------------------------------------------- outputs

TEST(ConcurrencyFiles, SeveralThreadsReplaceOneOutputWholeAndLeaveNoTemporaryFile) {
  TempDir dir;
  const std::string target = (dir / "out.bin").string();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        fs::SafeOutputFile f(target);
        writeText(f.writePath(), std::string(1000 + t, static_cast<char>('a' + t)));
        if (!f.commit()) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out.bin"});
  const std::vector<uint8_t> content = readFile(target);
  ASSERT_GE(content.size(), 1000u);
  const size_t t = content.size() - 1000;
  EXPECT_EQ(content, std::vector<uint8_t>(1000 + t, static_cast<uint8_t>('a' + t)));
}

}  // namespace
}  // namespace vorna::test
