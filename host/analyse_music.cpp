// vorna analyse music INPUT -o OUTPUT [--buffer-frames N]: decodes INPUT's
// audio, feeds the music analyser buffer by buffer and writes its descriptor.
#include "host/analyse_music.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "analysis/common/AnalyserInterfaces.h"
#include "analysis/common/DescriptorReader.h"
#include "host/analyse.h"
#include "host/cli.h"
#include "host/graph/analyser_graph.h"
#include "host/interrupt.h"
#include "host/media/audio_source.h"
#include "host/progress.h"

namespace vorna::host {

// Values are picked by record name, and other records are ignored. The first float of "a2" becomes
// the tempo, truncated to int. "a3" gives its pair count less one, and an empty "a3" gives 0
// instead of wrapping. "a4" gives its full pair count. A missing record leaves its field at 0.
MusicSummary summariseMusicDescriptor(const std::string& path, double durationSeconds, double secondsTaken) {
  MusicSummary s;
  s.durationSeconds = durationSeconds;
  s.secondsTaken = secondsTaken;
  const Descriptor d = readDescriptorFile(path);
  for (const DescriptorRecord& r : d.records) {
    if (r.name == "a2") {
      if (const auto* v = std::get_if<std::vector<float>>(&r.payload); v && !v->empty())
        s.tempo = static_cast<int>((*v)[0]);
    } else if (r.name == "a3") {
      if (const auto* p = std::get_if<PairsPayload>(&r.payload))
        s.fullBandBeats = p->first.empty() ? 0 : p->first.size() - 1;
    } else if (r.name == "a4") {
      if (const auto* p = std::get_if<PairsPayload>(&r.payload)) s.highBandBeats = p->first.size();
    }
  }
  return s;
}

void printMusicSummary(const std::string& output, const MusicSummary& s) {
  std::printf("%s: %.2f s of music, tempo %d bpm, beats: %zu full-band, %zu high-band; took %.2f s\n", output.c_str(),
              s.durationSeconds, s.tempo, s.fullBandBeats, s.highBandBeats, s.secondsTaken);
}

void analyseMusic(const AnalyseOptions& options) {
  const auto started = std::chrono::steady_clock::now();

  // Both output checks run before the source is opened or decoded, so a bad output path fails at
  // once.
  refuseOutputOverInput({options.input}, {options.output}, options.output);
  checkOutputFolder(options.output);

  media::AudioSource source(options.input);
  const media::AudioFormat& f = source.format();
  const WaveFormatEx format = pcmWaveFormat(f.channels, f.sampleRate, f.bitsPerSample);
  // This counts every byte handed to the graph. The printed duration comes from this count, not
  // from the container's reported duration.
  std::atomic<uint64_t> bytes{0};
  auto reader = [&](const SourceFilter::Emit& emit) {
    source.run(options.bufferFrames, [&](const uint8_t* data, size_t n, int64_t start, int64_t stop) {
      // The interruption check runs before each buffer is emitted, so no further buffer reaches
      // the graph after a signal.
      checkInterrupted(options.output);
      const SampleTimes times{start, stop};
      bytes += n;
      emit(data, n, &times);
    });
  };

  InterruptGuard guard;
  Progress progress("analysing " + options.input, options.quiet);
  // A signal stops the reader at its next buffer; the graph then ends
  // without a descriptor and the run exits as interrupted.
  try {
    runAnalyser({vorna::analysis::kMusicAnalyserClsid, "music", options.input, options.output, source.durationSeconds(),
                 std::to_string(format.bitsPerSample) + "-bit PCM, " + std::to_string(format.channels) +
                     " channels at " + std::to_string(format.samplesPerSec) + " Hz"},
                pcmMediaType(format), reader, progress);
  } catch (const Error&) {
    // When the graph fails, the interruption check comes first. A run stopped by a signal is then
    // reported as interrupted instead of as the graph's error; otherwise the original error is
    // rethrown.
    checkInterrupted(options.output);
    throw;
  }

  const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Whole frames (bytes divided by blockAlign, integer division) are divided by the sample rate.
  // For example, 441000 bytes with blockAlign 4 at 44100 Hz give 110250 frames, which is 2.5 s. A
  // zero block size or rate gives 0.
  const double duration = format.blockAlign > 0 && format.samplesPerSec > 0
                              ? static_cast<float>(static_cast<double>(bytes / format.blockAlign)) /
                                    static_cast<float>(format.samplesPerSec)
                              : 0.0;
  // The summary is read back from the descriptor file that was just written, after the graph has
  // finished.
  printMusicSummary(options.output, summariseMusicDescriptor(options.output, duration, taken));
}

}  // namespace vorna::host
