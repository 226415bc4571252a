// The video analyser as a filter (module optrix): a renderer with one input
// pin taking 24-bit RGB frames, built like the music analyser's filter.
#pragma once

#include "analysis/common/AnalyserBinding.h"
#include "analysis/video/VideoAnalyserCore.h"

class CVideoAnalyser;

class CVideoAnalyserInputPin : public CRenderedInputPin {
 public:
  CVideoAnalyserInputPin(CBaseFilter* filter, CCritSec* filterLock, HRESULT* result, CVideoAnalyser* analyser,
                         CCritSec* receiveLock);

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveCanBlock() override { return S_FALSE; }
  HRESULT EndOfStream() override;
  HRESULT QueryInternalConnections(IPin**, uint32_t*) override { return E_NOTIMPL; }

  const VideoAnalyserCore& core() const { return core_; }

 private:
  CVideoAnalyser* analyser_;
  CCritSec* receiveLock_;
  VideoAnalyserCore core_;
};

class CVideoAnalyser : public CAnalyser {
 public:
  static constexpr uint32_t kVersion = 0x20100;
  CVideoAnalyser(IUnknown* outer, HRESULT* result);

 protected:
  SampleTimes sampleTimes() const override;

 private:
  CVideoAnalyserInputPin* videoPin_ = nullptr;
};

using CVideoAnalyserFilter = CAnalyserFilter;
