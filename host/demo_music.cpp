// The music analysis demo: eight bars of drum and bass at 174 bpm, made in
// memory (kick, snare, hi-hats and a sub bass, 44.1 kHz stereo 16-bit), fed
// in tenth-of-a-second buffers through a graph to the music analyser module,
// as vorna analyse music does with a decoded file.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "analysis/common/AnalyserInterfaces.h"
#include "host/analyse_music.h"
#include "host/cli.h"
#include "host/demo.h"
#include "host/demo_mix.h"
#include "host/graph/analyser_graph.h"

namespace vorna::host {

namespace {

constexpr int kRate = 44100;
constexpr double kBpm = 174.0;

// Interleaved stereo 16-bit PCM of the piece.
std::vector<int16_t> drumAndBass(int bars) {
  const double beat = 60.0 / kBpm;  // seconds per beat
  const double sixteenth = beat / 4.0;
  const size_t frames = static_cast<size_t>(bars * 4 * beat * kRate);
  DemoMix mix(frames, kRate, 12345u);
  // Two-step pattern per bar, in sixteenths: kicks on 0 and 10, snares on 4
  // and 12, hats on every eighth; the bass follows the kicks.
  for (int bar = 0; bar < bars; ++bar) {
    const double t0 = bar * 4 * beat;
    for (int step : {0, 10}) {
      mix.add(t0 + step * sixteenth, 0.25, [](double t) {
        const double phase = 2 * std::numbers::pi * (50 * t + 90 * (1 - std::exp(-t * 30)) / 30);
        return 0.9 * std::sin(phase) * std::exp(-t * 12);
      });
      const double note = (bar % 4 < 2) ? 41.2 : 36.7;  // E1, D1
      mix.add(t0 + step * sixteenth, 4 * sixteenth,
              [note](double t) { return 0.35 * std::sin(2 * std::numbers::pi * note * t) * std::exp(-t * 2); });
    }
    for (int step : {4, 12}) {
      mix.add(t0 + step * sixteenth, 0.2, [&mix](double t) {
        return (0.6 * mix.noise() + 0.3 * std::sin(2 * std::numbers::pi * 190 * t)) * std::exp(-t * 18);
      });
    }
    for (int step = 0; step < 16; step += 2) {
      mix.add(t0 + step * sixteenth, 0.05, [&mix](double t) { return 0.25 * mix.noise() * std::exp(-t * 90); });
    }
  }
  std::vector<int16_t> pcm(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const double v = mix.level(i);
    pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(std::lround(v));
  }
  return pcm;
}

}  // namespace

void demoMusic(const DemoContext& ctx) {
  const std::string path = ctx.outDir + "/demo-music.desc";
  std::printf("== music analysis: eight bars of drum and bass at %.0f bpm -> %s\n", kBpm, path.c_str());
  const auto started = std::chrono::steady_clock::now();
  const std::vector<int16_t> pcm = drumAndBass(8);

  const WaveFormatEx format = pcmWaveFormat(2, kRate, 16);
  const size_t frames = pcm.size() / 2;
  const size_t perBuffer = kRate / 10;
  auto reader = [&](const SourceFilter::Emit& emit) {
    for (size_t at = 0; at < frames; at += perBuffer) {
      const size_t n = std::min(perBuffer, frames - at);
      const SampleTimes times{static_cast<int64_t>(at * 10000000 / kRate),
                              static_cast<int64_t>((at + n) * 10000000 / kRate)};
      emit(reinterpret_cast<const uint8_t*>(pcm.data() + 2 * at), n * 4, &times);
    }
  };
  Progress progress("analysing the demo music", true);
  // There is no source file: the name names none, so its modification time
  // is written as unknown.
  runAnalyser({vorna::analysis::kMusicAnalyserClsid, "music", "(synthesised drum and bass)", path, 0,
               "16-bit PCM, 2 channels at 44100 Hz"},
              pcmMediaType(format), reader, progress);
  const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double duration = static_cast<float>(static_cast<double>(frames) / kRate);
  printMusicSummary(path, summariseMusicDescriptor(path, duration, taken));
}

}  // namespace vorna::host
