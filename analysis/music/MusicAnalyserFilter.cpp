/*
 * Binds MusicAnalyserCore into the filter framework. Every pin method that reaches the core takes
 * the receive lock, so format checks, buffers and the end of the stream reach it one at a time.
 * CheckMediaType refuses a type and hands the reason to the analyser. SetMediaType gives the core
 * an accepted format, and Receive passes each buffer with its stamps. EndOfStream runs the
 * analysis through the analyser's finishStream before the base class reports completion.
 * CMusicAnalyser owns the pin and reads the core's stamps through it.
 */
#include "analysis/music/MusicAnalyserFilter.h"

CMusicAnalyserInputPin::CMusicAnalyserInputPin(CBaseFilter* filter, CCritSec* filterLock, HRESULT* result,
                                               CMusicAnalyser* analyser, CCritSec* receiveLock)
    : CRenderedInputPin(nullptr, filter, filterLock, result, u"Input"),
      analyser_(analyser),
      receiveLock_(receiveLock) {}

HRESULT CMusicAnalyserInputPin::CheckMediaType(const CMediaType* type) {
  CAutoLock lock(receiveLock_);
  const char* problem = nullptr;
  if (!type || !type->pbFormat || type->cbFormat == 0) {
    problem = "the media type has no format block";
  } else if (!(type->majortype == MEDIATYPE_Audio) || !(type->formattype == FORMAT_WaveFormatEx)) {
    problem = "only audio described by a WAVEFORMATEX is taken";
  } else if (const auto format = readWaveFormat(type->pbFormat, type->cbFormat); !format) {
    // A block shorter than a WAVEFORMATEX is not read.
    problem = "the format block is shorter than a WAVEFORMATEX";
  } else if (!core_.acceptFormat(&*format)) {
    problem = "only PCM audio is taken";
  }
  if (!problem) return S_OK;
  // The analyser keeps the reason; the caller sees only E_INVALIDARG.
  analyser_->setProblem(problem);
  return E_INVALIDARG;
}

HRESULT CMusicAnalyserInputPin::SetMediaType(const CMediaType* type) {
  CAutoLock lock(receiveLock_);
  // The base class stores the type first; if it fails, the core keeps its previous format.
  const HRESULT hr = CRenderedInputPin::SetMediaType(type);
  if (FAILED(hr)) return hr;
  // A block too short to read leaves the core's format as it was.
  if (const auto format = readWaveFormat(type->pbFormat, type->cbFormat)) core_.setFormat(*format);
  return hr;
}

// Every sample is processed, whatever the flushing and filter state.
HRESULT CMusicAnalyserInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  CAutoLock lock(receiveLock_);
  const int32_t bytes = sample->GetActualDataLength();
  SampleTimes times;
  // A sample without times is passed with no stamps, so sampleTimes keeps those of the last
  // stamped buffer.
  const bool stamped = SUCCEEDED(sample->GetTime(&times.start, &times.stop));
  uint8_t* data = nullptr;
  const HRESULT pointer = sample->GetPointer(&data);
  const HRESULT hr = core_.receive(FAILED(pointer) ? nullptr : data, bytes, stamped ? &times : nullptr);
  // When GetPointer failed and the core refused the null data, GetPointer's own error is returned
  // instead of E_POINTER.
  if (FAILED(hr) && FAILED(pointer)) return pointer;
  return hr;
}

// The analysis runs and the descriptor is written and closed first; then the
// rendered pin's handling reports completion, or EC_ERRORABORT when the
// descriptor could not be written (or was never named).
HRESULT CMusicAnalyserInputPin::EndOfStream() {
  CAutoLock lock(receiveLock_);
  // setStreamFailure records finishStream's result before the base EndOfStream runs, so that
  // result is settled when completion is reported.
  setStreamFailure(analyser_->finishStream(core_, [&] {
    core_.endOfStream();
    return S_OK;
  }));
  return CRenderedInputPin::EndOfStream();
}

CMusicAnalyser::CMusicAnalyser(IUnknown* outer, HRESULT* result)
    : CAnalyser(outer, vorna::analysis::kMusicAnalyserClsid, kVersion, result) {
  // Without filter_ no pin is made, and result keeps whatever the base constructor set.
  if (!filter_) return;
  musicPin_ = new (std::nothrow) CMusicAnalyserInputPin(filter_, &filterLock_, result, this, &receiveLock_);
  // A failed nothrow new gives null, which is reported as E_OUTOFMEMORY; setPin then receives
  // null.
  if (!musicPin_ && result) *result = E_OUTOFMEMORY;
  setPin(musicPin_);
}

// Before a pin exists the answer is a default SampleTimes.
SampleTimes CMusicAnalyser::sampleTimes() const { return musicPin_ ? musicPin_->core().sampleTimes() : SampleTimes{}; }
