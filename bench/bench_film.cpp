// Frames per second of every film look on one thread at 1280 x 720, beside
// the memcpy floor for the same frame size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/bench_frames.h"
#include "effects/film/FilmEffect.h"
#include "effects/film/FilmTesting.h"
#include "platform/dxt/Surface.h"

namespace {

using vorna::bench::kHeight;
using vorna::bench::kWidth;
using vorna::bench::testFrame;

// Reports iterations as a rate, which is frames rendered per second of measured time.
void reportFps(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Measures the cost of copying one frame of 32-bit pixels, as a reference to compare the looks
// against.
void BM_MemcpyFloor(benchmark::State& state) {
  dxt::Image in = testFrame(), out(kWidth, kHeight);
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.pixels().size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(out.data());
    // ClobberMemory forces the copy's writes to memory, so the copy cannot be dropped as
    // unobserved.
    benchmark::ClobberMemory();
  }
  reportFps(state);
}
BENCHMARK(BM_MemcpyFloor)->Unit(benchmark::kMillisecond);

// Index k labels the run that sets EffectType to k, for k from 0 to 16, as DenseRange below
// produces.
const char* const kLookNames[] = {"Flash", "Color", "Posterize", "Grey",   "OldMovie",  "PhotoFrame",
                                  "Zoom",  "XOR",   "Cinema",    "Fire",   "Saturate",  "Acid0",
                                  "Acid1", "Acid2", "Fragment",  "Grainy", "GrainyGray"};

void BM_Look(benchmark::State& state) {
  const int look = static_cast<int>(state.range(0));
  state.SetLabel(kLookNames[look]);
  // Called before the effect is made, so every look starts from the same process state.
  vorna::film::testing::resetProcessState();
  vorna::film::CDXTFlashEffect e;
  auto table = e.properties();
  // Errors from putText are neither collected nor checked; every look gets the same six settings.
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
    // Any result other than S_OK, including other success codes, marks the run as failed.
    if (e.render(in.surface(), out.surface(), flag) != S_OK) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out.data());
  }
  reportFps(state);
}
// Arguments 0 to 16 give one run per look.
BENCHMARK(BM_Look)->DenseRange(0, 16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
