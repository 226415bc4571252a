// vorna analyse music INPUT -o OUTPUT [--buffer-frames N]: decodes INPUT's
// audio, feeds the music analyser buffer by buffer and writes its descriptor.
#include "host/analyse_music.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

extern "C" {
#include <libavutil/log.h>
}

#include "analysis/common/InvalidDescriptorFilesError.h"
#include "analysis/common/StringUtil.h"
#include "analysis/music/MusicAnalyserCore.h"
#include "host/analyse.h"
#include "host/cli.h"
#include "host/interrupt.h"
#include "host/media/audio_source.h"
#include "host/progress.h"

namespace vorna::host {

MusicSummary summariseMusic(const MusicAnalyserCore& core, double secondsTaken) {
  MusicSummary s;
  s.durationSeconds = core.durationSeconds();
  s.secondsTaken = secondsTaken;
  if (const MusicDescriptor* d = core.descriptor()) s.tempo = static_cast<int>(d->tempo());
  if (const PairList* full = core.fullBandBeats()) s.fullBandBeats = full->count() > 0 ? full->count() - 1 : 0;
  if (const PairList* high = core.highBandBeats()) s.highBandBeats = high->count();
  return s;
}

void printMusicSummary(const std::string& output, const MusicSummary& s) {
  std::printf("%s: %.2f s of music, tempo %d bpm, %zu full-band and %zu high-band beats (%.2f s)\n", output.c_str(),
              s.durationSeconds, s.tempo, s.fullBandBeats, s.highBandBeats, s.secondsTaken);
}

void analyseMusic(const AnalyseOptions& options) {
  const auto started = std::chrono::steady_clock::now();

  refuseOutputOverInput({options.input}, {options.output}, options.output);
  checkOutputFolder(options.output);

  MusicAnalyserCore core;
  core.setOutputName(wideFileName(options.output));
  core.setSourceName(wideFileName(options.input));

  media::AudioSource source(options.input);
  const media::AudioFormat& f = source.format();
  const WaveFormatEx format = pcmWaveFormat(f.channels, f.sampleRate, f.bitsPerSample);
  if (!core.acceptFormat(&format)) throw CommandError(options.input, "the analyser refused its audio format");
  core.setFormat(format);

  InterruptGuard guard;
  Progress progress("analysing " + options.input, options.quiet);
  const double total = source.durationSeconds();
  source.run(options.bufferFrames, [&](const uint8_t* data, size_t bytes, int64_t start, int64_t stop) {
    checkInterrupted(options.output);
    const SampleTimes times{start, stop};
    const HRESULT hr = core.receive(data, static_cast<int32_t>(bytes), &times);
    if (FAILED(hr)) throw CommandError(options.input, std::string("the analyser refused a buffer: ") + hresultName(hr));
    if (progress.enabled()) {
      char detail[32];
      std::snprintf(detail, sizeof detail, "%.1f s", stop / 1e7);
      progress.update(total > 0 ? stop / 1e7 / total : -1.0, detail);
    }
  });
  progress.finish();
  checkInterrupted(options.output);

  try {
    core.endOfStream();
  } catch (const InvalidDescriptorFilesError& e) {
    throw CommandError(options.output, e.what());
  }
  const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  printMusicSummary(options.output, summariseMusic(core, taken));
}

}  // namespace vorna::host
