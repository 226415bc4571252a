/*
 * Connects the video analysis to a DirectShow filter graph through one rendered input pin. The pin
 * takes only 24-bit RGB video and hands the connected format to its VideoAnalyserCore. It passes
 * each sample's bytes and time stamps to the core, and at end of stream it has the core write its
 * descriptor through the analyser's finishStream. Format checks, samples and end of stream all run
 * under the shared receive lock. Each refusal reason is recorded on the analyser with setProblem.
 */
#include "analysis/video/VideoAnalyserFilter.h"

CVideoAnalyserInputPin::CVideoAnalyserInputPin(CBaseFilter* filter, CCritSec* filterLock, HRESULT* result,
                                               CVideoAnalyser* analyser, CCritSec* receiveLock)
    : CRenderedInputPin(nullptr, filter, filterLock, result, u"Input"),
      analyser_(analyser),
      receiveLock_(receiveLock) {}

// The format type is not examined: any block at least as long as a
// VIDEOINFOHEADER is read as one (a shorter one is refused unread).
HRESULT CVideoAnalyserInputPin::CheckMediaType(const CMediaType* type) {
  // The lock keeps a format check from running while a sample is being processed.
  CAutoLock lock(receiveLock_);
  const char* problem = nullptr;
  if (!type || !type->pbFormat || type->cbFormat == 0) {
    problem = "the media type has no format block";
  } else if (!(type->majortype == MEDIATYPE_Video) || !(type->subtype == MEDIASUBTYPE_RGB24)) {
    problem = "only 24-bit RGB video is taken";
  } else if (const auto header = readVideoInfo(type->pbFormat, type->cbFormat); !header) {
    problem = "the format block is shorter than a video header";
  } else if (header->bitCount != 24) {
    problem = "only 24-bit RGB video is taken";
  }
  if (!problem) return S_OK;
  analyser_->setProblem(problem);
  return E_INVALIDARG;
}

HRESULT CVideoAnalyserInputPin::SetMediaType(const CMediaType* type) {
  CAutoLock lock(receiveLock_);
  // The base pin takes the type first; the core then gets width, height and frame duration from
  // the header.
  const HRESULT hr = CRenderedInputPin::SetMediaType(type);
  if (FAILED(hr)) return hr;
  const auto header = readVideoInfo(type->pbFormat, type->cbFormat);
  if (!header) return E_INVALIDARG;
  const VideoFormat format{header->width, header->height, header->avgTimePerFrame};
  const HRESULT set = core_.setFormat(format);
  if (FAILED(set)) {
    // The reason is worked out again from the format, so the analyser records the specific
    // problem.
    analyser_->setProblem(VideoAnalyserCore::formatProblem(format));
    return set;
  }
  return hr;
}

// Every sample is processed, whatever the flushing and filter state. The
// sample's data length goes to the core, whose short-buffer guard refuses a
// frame smaller than the connection's picture.
HRESULT CVideoAnalyserInputPin::Receive(IMediaSample* sample) {
  // A null sample is checked before the lock is taken.
  if (!sample) return E_POINTER;
  CAutoLock lock(receiveLock_);
  SampleTimes times;
  // A sample without stamps passes no times, so the core keeps the last ones it had.
  const bool stamped = SUCCEEDED(sample->GetTime(&times.start, &times.stop));
  uint8_t* data = nullptr;
  const HRESULT pointer = sample->GetPointer(&data);
  if (FAILED(pointer)) return pointer;
  const int32_t length = sample->GetActualDataLength();
  // A zero or negative length is passed as 0, which the core's short-buffer check refuses.
  return core_.receive(data, length > 0 ? static_cast<size_t>(length) : 0, stamped ? &times : nullptr);
}

HRESULT CVideoAnalyserInputPin::EndOfStream() {
  CAutoLock lock(receiveLock_);
  // The lambda returns S_OK once the descriptor is written. For a stream without frames, it
  // records "no frames" and returns the no-frames error. finishStream's outcome is kept as the
  // stream's failure state.
  setStreamFailure(analyser_->finishStream(core_, [&] {
    if (core_.endOfStream()) return S_OK;
    analyser_->setProblem("no frames");
    return vorna::analysis::kNoFramesError;
  }));
  // The base end of stream follows whatever the write's outcome.
  return CRenderedInputPin::EndOfStream();
}

CVideoAnalyser::CVideoAnalyser(IUnknown* outer, HRESULT* result)
    : CAnalyser(outer, vorna::analysis::kVideoAnalyserClsid, kVersion, result) {
  // Without a base filter, no pin is created.
  if (!filter_) return;
  videoPin_ = new (std::nothrow) CVideoAnalyserInputPin(filter_, &filterLock_, result, this, &receiveLock_);
  // The pin is allocated without throwing, and an allocation failure is reported through result.
  if (!videoPin_ && result) *result = E_OUTOFMEMORY;
  setPin(videoPin_);
}

// Without a pin, the times are (0, 0).
SampleTimes CVideoAnalyser::sampleTimes() const { return videoPin_ ? videoPin_->core().sampleTimes() : SampleTimes{}; }
