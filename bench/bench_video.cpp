// The video analysis core alone, on one thread: frames per second at
// 640 x 480 and 1920 x 1080, 25 fps (windows of 12 frames, skin scored on
// 2 frames of 12), on frames with texture, motion and a skin-toned region.
// Goals: 2000 frames per second at 640 x 480, 400 at 1920 x 1080.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "analysis/video/VideoAnalyserCore.h"

namespace {

std::vector<std::vector<uint8_t>> makeFrames(int width, int height, int count) {
  std::vector<std::vector<uint8_t>> frames(count);
  std::mt19937 random(7);
  for (int f = 0; f < count; ++f) {
    std::vector<uint8_t>& frame = frames[f];
    frame.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        uint8_t* p = &frame[3 * (static_cast<size_t>(y) * width + x)];
        const bool face = std::abs(x - width / 2 - 4 * f) < width / 8 && std::abs(y - height / 2) < height / 5;
        const int noise = static_cast<int>(random() % 24);
        p[0] = static_cast<uint8_t>(face ? 132 + noise : (x + f * 3) % 200 + noise);
        p[1] = static_cast<uint8_t>(face ? 164 + noise : (y * 2) % 220 + noise / 2);
        p[2] = static_cast<uint8_t>(face ? 200 + noise / 2 : (x + y) % 180 + noise);
      }
    }
  }
  return frames;
}

void analyseFrames(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const auto frames = makeFrames(width, height, 8);
  VideoAnalyserCore core;
  core.setFormat({width, height, 400000});
  core.setOutputName(u"/dev/null");
  size_t next = 0;
  uint64_t count = 0;
  for (auto _ : state) {
    const auto& frame = frames[next];
    next = (next + 1) % frames.size();
    benchmark::DoNotOptimize(core.receive(frame.data(), frame.size(), nullptr));
    // Streams of 10 minutes, as a long clip would give.
    if (++count % 15000 == 0) {
      state.PauseTiming();
      core.setFormat({width, height, 400000});
      state.ResumeTiming();
    }
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(analyseFrames)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
