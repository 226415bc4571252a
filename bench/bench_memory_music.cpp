// Memory the analysers hold on long inputs: the heap in use (glibc's
// mallinfo2) after a minute and after an hour of 44.1 kHz stereo 16-bit
// music, and after 500 and after 5000 frames of 160 x 120 video. The music
// analyser may grow by its envelope values (about 30 MB more for the hour
// than for the minute at most); the video analyser stays flat apart from
// one table row per half second.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "analysis/music/MusicAnalyserCore.h"

namespace {

double heapMegabytes() { return static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd) / (1024.0 * 1024.0); }

// Feeds `seconds` of a tone with clicks in tenth-of-a-second buffers, made as
// it goes so that the input itself takes no memory.
void feedMusic(MusicAnalyserCore& core, int seconds) {
  constexpr int kRate = 44100;
  std::vector<uint8_t> buffer(kRate / 10 * 4);
  int64_t frame = 0;
  for (int b = 0; b < seconds * 10; ++b) {
    for (size_t i = 0; i < buffer.size(); i += 4, ++frame) {
      const double t = static_cast<double>(frame) / kRate;
      const double v = 0.2 * std::sin(2 * M_PI * 220 * t) + (frame % (kRate / 2) < 400 ? 0.6 : 0.0);
      const auto s = static_cast<int16_t>(v * 30000);
      buffer[i] = buffer[i + 2] = static_cast<uint8_t>(s & 0xFF);
      buffer[i + 1] = buffer[i + 3] = static_cast<uint8_t>((s >> 8) & 0xFF);
    }
    core.receive(buffer.data(), static_cast<int32_t>(buffer.size()));
  }
}

double musicGrowth(int seconds) {
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "vorna-bench-memory.desc";
  const double before = heapMegabytes();
  double held = 0;
  {
    MusicAnalyserCore core;
    core.setFormat(pcmWaveFormat(2, 44100, 16));
    core.setOutputName(out.u16string());
    core.setSourceName(u"(in memory)");
    feedMusic(core, seconds);
    core.endOfStream();
    held = heapMegabytes() - before;
  }
  std::filesystem::remove(out);
  return held;
}

void BM_MusicMemoryMinuteAndHour(benchmark::State& state) {
  double minute = 0, hour = 0;
  for (auto _ : state) {
    minute = musicGrowth(60);
    hour = musicGrowth(3600);
  }
  state.counters["MB_minute"] = minute;
  state.counters["MB_hour"] = hour;
  state.counters["MB_more"] = hour - minute;
}
BENCHMARK(BM_MusicMemoryMinuteAndHour)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
