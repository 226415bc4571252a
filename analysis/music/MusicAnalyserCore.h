// Per-stream state of the music analyser and the five operations that drive
// it, without any filter framework: the binding (or a test) negotiates the
// format, hands over byte buffers of interleaved PCM, and ends the stream,
// which runs the whole analysis and writes the descriptor file.
//
// Only the first channel is analysed. 16-bit data enters as signed values;
// 8-bit data (any depth from 8 to 15 bits) as its unsigned byte value 0..255,
// so 8-bit silence is 128. Frames are counted only for exactly 8 or 16 bits
// with 1 or 2 channels; other PCM layouts are accepted and contribute nothing.
//
// One core analyses one stream: nothing is reset between streams, and a second
// end of stream appends a second set of results to the first.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/music/MultiBandEnvelope.h"
#include "analysis/music/MusicDescriptor.h"
#include "analysis/music/PairList.h"
#include "analysis/music/VnBeatExtract.h"
#include "platform/com/hresult.h"
#include "platform/dshow/MediaType.h"

// WaveFormatEx, pcmWaveFormat and SampleTimes: platform/dshow/MediaType.h.
class MusicAnalyserCore {
 public:
  static constexpr int32_t kValuesPerSecond = 100;  // envelope values per second
  static constexpr int32_t kHighBandCutoff = 3200;  // Hz
  static constexpr size_t kStatisticsReserve = 10000;

  MusicAnalyserCore();

  // Names given by the host, UTF-16. The output name is the descriptor file
  // to write; the source name is the media file (its modification time goes
  // into the descriptor).
  void setOutputName(std::u16string name) { outputName_ = std::move(name); }
  void setSourceName(std::u16string name) { sourceName_ = std::move(name); }

  // True exactly when a format is given and its tag is 1 (PCM).
  bool acceptFormat(const WaveFormatEx* format) const;
  // Stores the format and makes a new envelope follower for its sample rate.
  void setFormat(const WaveFormatEx& format);
  // One buffer of byteCount bytes. E_POINTER when data is missing for a
  // non-empty buffer (its frames stay counted, its times stored),
  // E_INVALIDARG for a negative byteCount (nothing changes), else S_OK.
  HRESULT receive(const uint8_t* data, int32_t byteCount, const SampleTimes* times = nullptr);
  // Runs the analysis and writes the descriptor. Throws
  // InvalidDescriptorFilesError, before analysing anything, when a name was
  // never given or cannot be converted to the platform's narrow form; and
  // when the file cannot be written (no file is then left behind).
  void endOfStream();
  // The stamps of the most recent stamped buffer; (0, 0) before any.
  SampleTimes sampleTimes() const;

  // The connection's format, widened.
  int32_t formatTag() const { return formatTag_; }
  int32_t channels() const { return channels_; }
  int32_t sampleRate() const { return sampleRate_; }
  int32_t bitsPerSample() const { return bitsPerSample_; }

  uint32_t totalFrames() const { return totalFrames_; }
  int16_t highestSample() const { return highest_; }
  int16_t lowestSample() const { return lowest_; }
  // (mean, variance) of each buffer that held samples.
  const std::vector<std::pair<double, double>>& bufferStatistics() const { return statistics_; }
  const MultiBandEnvelope* envelope() const { return envelope_.get(); }
  const VnBeatExtract& beatExtract() const { return beats_; }

  // Results of the last end of stream (null before).
  const PairList* fullBandBeats() const { return fullBandBeats_.get(); }
  const PairList* levels() const { return levels_.get(); }
  const PairList* highBandBeats() const { return highBandBeats_.get(); }
  const MusicDescriptor* descriptor() const { return descriptor_.get(); }
  // Duration used by the last end of stream, in seconds (frames / rate).
  float durationSeconds() const { return duration_; }

 private:
  int32_t formatTag_ = 0;
  int32_t channels_ = 0;
  int32_t sampleRate_ = 0;
  int32_t avgBytesPerSec_ = 0;
  int32_t blockAlign_ = 0;
  int32_t bitsPerSample_ = 0;
  int32_t extraSize_ = 0;

  uint32_t totalFrames_ = 0;                           // frames since construction
  int16_t highest_ = -32768;                           // largest converted sample
  int16_t lowest_ = 32767;                             // smallest converted sample
  std::vector<std::pair<double, double>> statistics_;  // per buffer: mean, variance
  std::vector<int16_t> samples_;                       // converted samples of one buffer
  std::unique_ptr<MultiBandEnvelope> envelope_;
  VnBeatExtract beats_;
  std::unique_ptr<PairList> fullBandBeats_;
  std::unique_ptr<PairList> levels_;
  std::unique_ptr<PairList> highBandBeats_;
  std::unique_ptr<MusicDescriptor> descriptor_;
  float duration_ = 0.0f;

  mutable std::mutex timesMutex_;  // keeps the two stamps consistent for sampleTimes()
  SampleTimes lastTimes_;

  std::optional<std::u16string> outputName_;
  std::optional<std::u16string> sourceName_;
};
