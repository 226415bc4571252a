// The music analyser as a filter (module sonvex): a renderer with one input
// pin taking PCM audio, which forwards every buffer to its MusicAnalyserCore
// and, at the end of the stream, runs the analysis and writes the descriptor
// before the graph learns of completion.
#pragma once

#include "analysis/common/AnalyserBinding.h"
#include "analysis/music/MusicAnalyserCore.h"

class CMusicAnalyser;

class CMusicAnalyserInputPin : public CRenderedInputPin {
 public:
  CMusicAnalyserInputPin(CBaseFilter* filter, CCritSec* filterLock, HRESULT* result, CMusicAnalyser* analyser,
                         CCritSec* receiveLock);

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveCanBlock() override { return S_FALSE; }
  HRESULT EndOfStream() override;
  HRESULT QueryInternalConnections(IPin**, uint32_t*) override { return E_NOTIMPL; }

  const MusicAnalyserCore& core() const { return core_; }

 private:
  CMusicAnalyser* analyser_;
  CCritSec* receiveLock_;
  MusicAnalyserCore core_;
};

class CMusicAnalyser : public CAnalyser {
 public:
  static constexpr uint32_t kVersion = 0x20200;
  CMusicAnalyser(IUnknown* outer, HRESULT* result);

 protected:
  SampleTimes sampleTimes() const override;

 private:
  CMusicAnalyserInputPin* musicPin_ = nullptr;
};

using CMusicAnalyserFilter = CAnalyserFilter;
