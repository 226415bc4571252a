// The music analyser's core alone on 5 minutes of 44.1 kHz stereo 16-bit PCM
// made in memory, fed in tenth-of-a-second buffers. "x_realtime" is the
// length of the music divided by the time taken.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "analysis/music/MusicAnalyserCore.h"

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 300.0;

// Built once on the first call and shared by every benchmark: 300 s x 44100 frames x 4 bytes =
// 52,920,000 bytes of interleaved 16-bit stereo.
const std::vector<uint8_t>& music() {
  static const std::vector<uint8_t> pcm = [] {
    const size_t frames = static_cast<size_t>(kSeconds * kRate);
    std::vector<uint8_t> out(frames * 4);
    uint32_t seed = 1;
    for (size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kRate;
      // Time since the last half-second mark; the noise burst decays as exp(-20 t), so 0.1 s after
      // a mark it is at about 13.5%.
      const double since = std::fmod(t, 0.5);
      // A linear congruential step; reading the 32-bit state as signed and dividing by 2^31 gives
      // noise in [-1, 1).
      seed = seed * 1664525u + 1013904223u;
      const double noise = static_cast<double>(static_cast<int32_t>(seed)) / 2147483648.0;
      const double v = 0.2 * std::sin(2 * M_PI * 220 * t) + std::exp(-since * 20) * 0.5 * noise;
      // The peak is 0.2 + 0.5 = 0.7 of full scale, which times 30000 gives 21000, within int16.
      const int16_t s = static_cast<int16_t>(std::lround(v * 30000));
      for (int c = 0; c < 2; ++c) {
        // Writes the low byte first and puts the same sample in both channels.
        out[4 * i + 2 * c] = static_cast<uint8_t>(s & 0xFF);
        out[4 * i + 2 * c + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
      }
    }
    return out;
  }();
  return pcm;
}

WaveFormatEx stereo16() { return pcmWaveFormat(2, kRate, 16); }

void feed(MusicAnalyserCore& core, const std::vector<uint8_t>& pcm) {
  // A tenth of a second is 4410 frames x 4 bytes = 17,640 bytes, so 300 s splits into exactly 3000
  // full buffers.
  const size_t step = kRate / 10 * 4;
  for (size_t at = 0; at < pcm.size(); at += step) {
    const size_t n = std::min(step, pcm.size() - at);
    // Every buffer gets the same zero sample times.
    const SampleTimes t{0, 0};
    core.receive(pcm.data() + at, static_cast<int32_t>(n), &t);
  }
}

// The per-buffer work: conversion, both envelopes, statistics.
void BM_MusicCoreReceive(benchmark::State& state) {
  const auto& pcm = music();
  for (auto _ : state) {
    // A fresh core per iteration, so each iteration measures the whole five minutes from empty.
    MusicAnalyserCore core;
    core.setFormat(stereo16());
    feed(core, pcm);
    benchmark::DoNotOptimize(core.totalFrames());
  }
  // Counts kSeconds per iteration as a rate; with real time this is seconds of music analysed per
  // second of wall time.
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MusicCoreReceive)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole stream: the buffers, then tempo, beats, levels and the file.
void BM_MusicCoreWholeStream(benchmark::State& state) {
  const auto& pcm = music();
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "vorna-bench-music.desc";
  for (auto _ : state) {
    MusicAnalyserCore core;
    core.setFormat(stereo16());
    core.setOutputName(out.u16string());
    core.setSourceName(u"(in memory)");
    feed(core, pcm);
    core.endOfStream();
  }
  std::filesystem::remove(out);
  state.counters["x_realtime"] =
      benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MusicCoreWholeStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
