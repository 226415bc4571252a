// Memory of the video analyser on a long stream (see bench_memory_music.cpp;
// the music and video cores each declare their own SampleTimes, so they are
// measured from separate files of the same program).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <vector>

#include "analysis/video/VideoAnalyserCore.h"

namespace {

double heapMegabytes() { return static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd) / (1024.0 * 1024.0); }

void BM_VideoMemoryFlat(benchmark::State& state) {
  const int w = 160, h = 120;
  std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 3);
  double at500 = 0, at5000 = 0;
  for (auto _ : state) {
    VideoAnalyserCore core;
    core.setFormat({w, h, 400000});  // 25 fps
    const double before = heapMegabytes();
    for (int f = 1; f <= 5000; ++f) {
      for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + f * 3 + (f / 50) * 40);
      core.receive(frame.data(), frame.size(), nullptr);
      if (f == 500) at500 = heapMegabytes() - before;
    }
    at5000 = heapMegabytes() - before;
  }
  state.counters["MB_500_frames"] = at500;
  state.counters["MB_5000_frames"] = at5000;
}
BENCHMARK(BM_VideoMemoryFlat)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
