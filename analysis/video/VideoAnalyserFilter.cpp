#include "analysis/video/VideoAnalyserFilter.h"

#include "analysis/common/InvalidDescriptorFilesError.h"

CVideoAnalyserInputPin::CVideoAnalyserInputPin(CBaseFilter* filter, CCritSec* filterLock, HRESULT* result,
                                               CVideoAnalyser* analyser, CCritSec* receiveLock)
    : CRenderedInputPin(nullptr, filter, filterLock, result, u"Input"),
      analyser_(analyser),
      receiveLock_(receiveLock) {}

// The format type is not examined: any block at least as long as a
// VIDEOINFOHEADER is read as one (a shorter one is refused unread).
HRESULT CVideoAnalyserInputPin::CheckMediaType(const CMediaType* type) {
  CAutoLock lock(receiveLock_);
  if (!type || !type->pbFormat || type->cbFormat == 0) return E_INVALIDARG;
  if (!(type->majortype == MEDIATYPE_Video)) return E_INVALIDARG;
  if (!(type->subtype == MEDIASUBTYPE_RGB24)) return E_INVALIDARG;
  const auto header = readVideoInfo(type->pbFormat, type->cbFormat);
  if (!header || header->bitCount != 24) return E_INVALIDARG;
  return S_OK;
}

HRESULT CVideoAnalyserInputPin::SetMediaType(const CMediaType* type) {
  CAutoLock lock(receiveLock_);
  const HRESULT hr = CRenderedInputPin::SetMediaType(type);
  if (FAILED(hr)) return hr;
  const auto header = readVideoInfo(type->pbFormat, type->cbFormat);
  if (!header) return E_INVALIDARG;
  const HRESULT set = core_.setFormat(VideoFormat{header->width, header->height, header->avgTimePerFrame});
  return FAILED(set) ? set : hr;
}

// Every sample is processed, whatever the flushing and filter state. The
// sample's data length goes to the core, whose short-buffer guard refuses a
// frame smaller than the connection's picture.
HRESULT CVideoAnalyserInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  CAutoLock lock(receiveLock_);
  SampleTimes times;
  const bool stamped = SUCCEEDED(sample->GetTime(&times.start, &times.stop));
  uint8_t* data = nullptr;
  const HRESULT pointer = sample->GetPointer(&data);
  if (FAILED(pointer)) return pointer;
  const int32_t length = sample->GetActualDataLength();
  return core_.receive(data, length > 0 ? static_cast<size_t>(length) : 0, stamped ? &times : nullptr);
}

HRESULT CVideoAnalyserInputPin::EndOfStream() {
  CAutoLock lock(receiveLock_);
  HRESULT outcome = S_OK;
  const auto output = analyser_->outputName();
  const auto source = analyser_->sourceName();
  if (output) core_.setOutputName(*output);
  if (source) core_.setSourceName(*source);
  try {
    if (!core_.endOfStream()) outcome = vorna::analysis::kNoFramesError;
  } catch (const InvalidDescriptorFilesError&) {
    outcome = E_FAIL;
  } catch (const std::bad_alloc&) {
    outcome = E_OUTOFMEMORY;
  }
  setStreamFailure(outcome);
  return CRenderedInputPin::EndOfStream();
}

CVideoAnalyser::CVideoAnalyser(IUnknown* outer, HRESULT* result)
    : CAnalyser(outer, vorna::analysis::kVideoAnalyserClsid, kVersion, result) {
  if (!filter_) return;
  videoPin_ = new (std::nothrow) CVideoAnalyserInputPin(filter_, &filterLock_, result, this, &receiveLock_);
  if (!videoPin_ && result) *result = E_OUTOFMEMORY;
  setPin(videoPin_);
}

SampleTimes CVideoAnalyser::sampleTimes() const { return videoPin_ ? videoPin_->core().sampleTimes() : SampleTimes{}; }
