// Frames per second of every film look on one thread at 1280 x 720, beside
// the memcpy floor for the same frame size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "effects/film/FilmEffect.h"
#include "effects/film/FilmTesting.h"
#include "platform/dxt/Surface.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

dxt::Image testFrame() {
  dxt::Image img(kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      img.at(x, y) = 0xFF000000u | (static_cast<uint32_t>(x * 7 + y) & 0xFF) << 16 |
                     (static_cast<uint32_t>(x * 3 + y * 5) & 0xFF) << 8 | (static_cast<uint32_t>(x + y * 2) & 0xFF);
    }
  }
  return img;
}

void reportFps(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MemcpyFloor(benchmark::State& state) {
  dxt::Image in = testFrame(), out(kWidth, kHeight);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.pixels().size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  reportFps(state);
}
BENCHMARK(BM_MemcpyFloor)->Unit(benchmark::kMillisecond);

const char* const kLookNames[] = {"Flash", "Color", "Posterize", "Grey",   "OldMovie",  "PhotoFrame",
                                  "Zoom",  "XOR",   "Cinema",    "Fire",   "Saturate",  "Acid0",
                                  "Acid1", "Acid2", "Fragment",  "Grainy", "GrainyGray"};

void BM_Look(benchmark::State& state) {
  const int look = static_cast<int>(state.range(0));
  state.SetLabel(kLookNames[look]);
  vorna::film::testing::resetProcessState();
  vorna::film::CDXTFlashEffect e;
  auto table = e.properties();
  auto put = [&](const char* name, const char* value) { vorna::effects::putText(e, name, value, nullptr); };
  put("EffectType", std::to_string(look).c_str());
  put("Brightness", "0.8");
  put("FlashColor", "0xFFC080");
  put("PercentageZoom", "0.5");
  put("XORValue", "0.6");
  put("FragmentValue", "1");
  dxt::Image in = testFrame(), out(kWidth, kHeight);
  dxt::ContinueFlag flag;
  for (auto _ : state) {
    if (e.render(in.surface(), out.surface(), flag) != S_OK) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out.data());
  }
  reportFps(state);
}
BENCHMARK(BM_Look)->DenseRange(0, 16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
