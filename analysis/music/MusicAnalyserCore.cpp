/*
 * Drives the analysis of one stream. setFormat builds the envelope follower and sets the beat
 * extractor's value rates. receive turns each buffer's first channel into 16-bit samples, feeds
 * them through the envelope into beats_, and records the buffer's mean and variance. endOfStream
 * estimates the tempo, picks beats from what beats_ accumulated, copies the results into a
 * MusicDescriptor and writes it. A receive before any setFormat converts nothing, because
 * bitsPerSample_ is still 0.
 */
#include "analysis/music/MusicAnalyserCore.h"

#include <cstring>

#include "analysis/common/InvalidDescriptorFilesError.h"
#include "analysis/common/StringUtil.h"

namespace {

// The narrow form of a name given by the host.
std::string narrowName(const std::optional<std::u16string>& name, const char* what) {
  // An absent name and an empty name are both refused; the message names which one through what.
  if (!name || name->empty()) throw InvalidDescriptorFilesError(std::string("No ") + what + " name was given");
  std::string error;
  std::optional<std::string> narrow = StringUtil::toNarrow(*name, &error);
  if (!narrow) throw InvalidDescriptorFilesError(std::string("The ") + what + " name cannot be converted: " + error);
  return *narrow;
}

}  // namespace

// Up to kStatisticsReserve buffers add their entries without reallocating the vector.
MusicAnalyserCore::MusicAnalyserCore() { statistics_.reserve(kStatisticsReserve); }

bool MusicAnalyserCore::acceptFormat(const WaveFormatEx* format) const {
  return format != nullptr && format->formatTag == 1;
}

void MusicAnalyserCore::setFormat(const WaveFormatEx& format) {
  formatTag_ = format.formatTag;
  channels_ = format.channels;
  sampleRate_ = static_cast<int32_t>(format.samplesPerSec);
  avgBytesPerSec_ = static_cast<int32_t>(format.avgBytesPerSec);
  blockAlign_ = format.blockAlign;
  bitsPerSample_ = format.bitsPerSample;
  extraSize_ = format.extraSize;

  // Each setFormat replaces the follower, but its filter memory, peaks and sample counter live in
  // the process-wide state, so they carry on. Example: at 44100 Hz the full-band hop is 44100 /
  // 100 = 441 samples, and the high-band hop rounds to 441 as well.
  envelope_ = std::make_unique<MultiBandEnvelope>(sampleRate_);
  envelope_->setFullBandHop(sampleRate_ / kValuesPerSecond);
  envelope_->configureHighBand(1.0, kHighBandCutoff, kValuesPerSecond, sampleRate_);
  beats_.setValueRates(kValuesPerSecond, kValuesPerSecond);
}

HRESULT MusicAnalyserCore::receive(const uint8_t* data, int32_t byteCount, const SampleTimes* times) {
  if (byteCount < 0) return E_INVALIDARG;
  const bool mono = channels_ == 1, stereo = channels_ == 2;

  // Frames: exactly 8 or 16 bits with one or two channels.
  uint32_t frames = 0;
  // Example: 1000 bytes of 16-bit stereo give 250 frames. A 24-bit buffer matches none of these
  // lines and adds 0. The count is taken before the data pointer is checked.
  if (bitsPerSample_ == 8 && mono) frames = byteCount;
  if (bitsPerSample_ == 8 && stereo) frames = byteCount / 2;
  if (bitsPerSample_ == 16 && mono) frames = byteCount / 2;
  if (bitsPerSample_ == 16 && stereo) frames = byteCount / 4;
  totalFrames_ += frames;

  if (times) {
    std::lock_guard<std::mutex> lock(timesMutex_);
    lastTimes_ = *times;
  }
  if (data == nullptr && byteCount > 0) return E_POINTER;

  // Conversion of the first channel. 8-bit data: any depth from 8 to 15 bits.
  samples_.clear();
  const bool sixteen = bitsPerSample_ == 16;
  // Depths from 9 to 15 bits are converted here, one byte per channel, but they are not counted in
  // totalFrames_.
  const bool eight = bitsPerSample_ >= 8 && bitsPerSample_ <= 15;
  if (sixteen && (mono || stereo)) {
    const int32_t step = stereo ? 4 : 2;
    const int32_t n = byteCount / step;
    samples_.resize(n);
    for (int32_t k = 0; k < n; ++k) {
      const uint8_t* p = data + static_cast<size_t>(k) * step;
      // The data is little-endian, low byte first; the cast through uint16_t makes 0xFFFF become
      // -1.
      samples_[k] = static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    }
  } else if (eight && (mono || stereo)) {
    const int32_t step = stereo ? 2 : 1;
    const int32_t n = byteCount / step;
    samples_.resize(n);
    // The unsigned byte goes in as 0..255, without recentring.
    for (int32_t k = 0; k < n; ++k) samples_[k] = data[static_cast<size_t>(k) * step];
  }

  // process appends to beats_'s envelope lists. It also takes the process-wide lock when samples_
  // is empty.
  if (envelope_) envelope_->process(samples_, beats_);

  // Statistics. A buffer without samples has no mean or variance and adds no
  // entry.
  if (!samples_.empty()) {
    // Starting from the stored extremes makes them span the whole stream; the initial -32768 and
    // 32767 give way to the first sample.
    int16_t hi = highest_, lo = lowest_;
    int64_t sum = 0;
    for (int16_t v : samples_) {
      if (v > hi) hi = v;
      if (v < lo) lo = v;
      sum += v;
    }
    highest_ = hi;
    lowest_ = lo;
    const double n = static_cast<double>(samples_.size());
    // Two passes: the mean first, then squared deviations from it, divided by n. Example: samples
    // 0 and 2 give mean 1 and variance (1 + 1) / 2 = 1.
    const double mean = static_cast<double>(sum) / n;
    double squares = 0.0;
    for (int16_t v : samples_) {
      const double d = v - mean;
      squares += d * d;
    }
    statistics_.emplace_back(mean, squares / n);
  }
  samples_.clear();
  return S_OK;
}

void MusicAnalyserCore::endOfStream() {
  // Both names are needed; without them nothing is analysed and no file made.
  const std::string output = narrowName(outputName_, "descriptor file");
  const std::string source = narrowName(sourceName_, "source file");

  fullBandBeats_ = std::make_unique<PairList>();
  levels_ = std::make_unique<PairList>();
  highBandBeats_ = std::make_unique<PairList>();
  descriptor_ = std::make_unique<MusicDescriptor>(output);

  using Band = VnBeatExtract::Band;
  constexpr int32_t F = kValuesPerSecond;
  // The order matters. The tempo must exist before it sets the minimum gaps, and the full-band
  // envelope is normalised to 0..32767 before beats are picked from it.
  beats_.estimateTempo(F);
  const int32_t tempo = beats_.tempo();
  beats_.setFullBandMinGap(tempo, F);
  beats_.noteFullBandCount();
  beats_.normaliseFullBand(0, 32767);
  beats_.pickFullBandBeats();

  // With no sample rate there are no frames either; the duration is then 0.
  duration_ = sampleRate_ > 0
                  ? static_cast<float>(static_cast<double>(static_cast<uint64_t>(totalFrames_)) / sampleRate_)
                  : 0.0f;
  // Example: 441000 frames at 44100 Hz give 10.0 s. The marker is added after picking, so it ends
  // the full-band list.
  beats_.addEndMarker(duration_);
  // Each band's strengths are stretched to 0..1, passed through emphasise with 2.0, then stretched
  // again to 0..0.7.
  beats_.rescaleStrengths(Band::Full, 0.0f, 1.0f);
  beats_.emphasise(Band::Full, 2.0);
  beats_.rescaleStrengths(Band::Full, 0.0f, 0.7f);

  beats_.setHighBandMinGap(tempo, F);
  beats_.pickHighBandBeats();
  beats_.rescaleStrengths(Band::High, 0.0f, 1.0f);
  beats_.emphasise(Band::High, 2.0);
  beats_.rescaleStrengths(Band::High, 0.0f, 0.7f);

  beats_.computeLevels(F, 1.0f);

  fullBandBeats_->fill(beats_.times(Band::Full), beats_.strengths(Band::Full));
  levels_->fill(beats_.levelTimes(), beats_.levels());
  highBandBeats_->fill(beats_.times(Band::High), beats_.strengths(Band::High));

  descriptor_->setTempo(static_cast<float>(tempo));
  descriptor_->setFullBandBeats(*fullBandBeats_);
  descriptor_->setHighBandBeats(*highBandBeats_);
  descriptor_->setLevels(*levels_);

  // Means over the buffers that held samples; 0 when there were none.
  double meanSum = 0.0, varianceSum = 0.0;
  for (const auto& [mean, variance] : statistics_) {
    meanSum += mean;
    varianceSum += variance;
  }
  // The average is unweighted: each buffer counts once, whatever its length.
  const double count = static_cast<double>(statistics_.size());
  descriptor_->setStatistics(lowest_, highest_, statistics_.empty() ? 0.0 : meanSum / count,
                             statistics_.empty() ? 0.0 : varianceSum / count);

  // If write throws, the results are already stored in the members.
  descriptor_->write(source);
}

SampleTimes MusicAnalyserCore::sampleTimes() const {
  // Copying under the lock keeps start and stop from the same buffer.
  std::lock_guard<std::mutex> lock(timesMutex_);
  return lastTimes_;
}
