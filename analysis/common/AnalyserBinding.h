// What the two analyser filters share: the COM object that owns the filter,
// its one input pin, the two locks and the two names, and answers
// IFileSinkFilter and IMediaAnalyser (and our IAnalyserDiagnostics, the
// reason of the last refusal); and the filter part, which gives that one pin.
//
// Locks, always taken in this order:
//   - the filter lock: the base filter's state, NonDelegatingQueryInterface
//     and GetSampleTimes;
//   - the receive lock: the pin's data path (CheckMediaType, SetMediaType,
//     Receive, EndOfStream), held for the whole end-of-stream analysis.
// The two names (SetFileName, SetSourceFileName) take neither: a small name
// lock of their own guards them against the end-of-stream handling that
// reads them on the streaming thread; the problem text has a lock of its own
// as well, being set on the streaming thread. GetSampleTimes never waits for the
// receive lock, so progress polling goes on during the analysis.
#pragma once

#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "analysis/common/AnalyserInterfaces.h"
#include "analysis/common/InvalidDescriptorFilesError.h"
#include "platform/com/Module.h"
#include "platform/dshow/BaseFilter.h"

class CAnalyser;

// The base filter part: one pin, the analyser's.
class CAnalyserFilter : public CBaseFilter {
 public:
  CAnalyserFilter(CAnalyser* analyser, IUnknown* owner, CCritSec* lock, REFCLSID clsid);
  int GetPinCount() override { return 1; }
  IPin* GetPin(int n) override;

 private:
  CAnalyser* analyser_;
};

class CAnalyser : public CUnknown, public IFileSinkFilter, public IMediaAnalyser, public IAnalyserDiagnostics {
 public:
  // The longest file name taken; a longer one is answered with kNameTooLong.
  static constexpr size_t kMaxName = 260;
  static constexpr HRESULT kNameTooLong = 206;

  ~CAnalyser() override;

  VORNA_DELEGATING_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IFileSinkFilter
  HRESULT SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE* type) override;
  HRESULT GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) override;
  // IMediaAnalyser
  HRESULT GetSampleTimes(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT SetSourceFileName(LPCOLESTR name) override;
  HRESULT GetVersion(uint32_t* version) override;
  // IAnalyserDiagnostics
  HRESULT GetLastProblem(BSTR* text) override;

  // The pins give the reason of a refusal or a failed stream here (UTF-8).
  void setProblem(const std::string& text);

  // The end-of-stream analysis of a pin's core, run under the pin's receive
  // lock: the core is given the names as last set, then analyse runs (the
  // core's own end of stream, answering S_OK or a failure status it has
  // explained with setProblem). A descriptor that cannot be written, and a
  // lack of memory, become failures with their reason. The status decides
  // between completion and EC_ERRORABORT.
  template <class Core, class Analyse>
  HRESULT finishStream(Core& core, Analyse&& analyse) {
    if (const auto output = outputName()) core.setOutputName(*output);
    if (const auto source = sourceName()) core.setSourceName(*source);
    try {
      return analyse();
    } catch (const InvalidDescriptorFilesError& e) {
      setProblem(e.what());
      return E_FAIL;
    } catch (const std::bad_alloc&) {
      setProblem("out of memory");
      return E_OUTOFMEMORY;
    }
  }

  CBasePin* pin() const { return pin_; }
  CCritSec* receiveLock() { return &receiveLock_; }
  // The names as last set (under the name lock).
  std::optional<std::u16string> outputName() const;
  std::optional<std::u16string> sourceName() const;

 protected:
  // The derived constructor makes the pin (setPin) after this one.
  CAnalyser(IUnknown* outer, REFCLSID clsid, uint32_t version, HRESULT* result);
  void setPin(CBasePin* pin) { pin_ = pin; }
  virtual SampleTimes sampleTimes() const = 0;

  CCritSec filterLock_;
  CCritSec receiveLock_;
  CAnalyserFilter* filter_ = nullptr;

 private:
  HRESULT storeName(LPCOLESTR name, std::optional<std::u16string>& slot);

  uint32_t version_;
  CBasePin* pin_ = nullptr;
  CPosPassThru* position_ = nullptr;
  mutable std::mutex nameLock_;
  std::optional<std::u16string> outputName_;
  std::optional<std::u16string> sourceName_;
  mutable std::mutex problemLock_;
  std::string problem_;
};

namespace vorna::analysis {

// The registration script of an analyser module: its class as an in-process
// server ("Both") and its filter data (merit MERIT_DO_NOT_USE, one input pin
// "Input", not rendered, connecting to any filter's "Output" pin, with one
// media type: majorType and a null subtype). No ProgID.
vorna::com::RegScript analyserScript(REFCLSID clsid, const char* filterName, const char* productName, REFGUID majorType,
                                     const std::string& modulePath);

// Makes the analyser T (T(outer, &result)) and asks it for riid.
template <class T>
HRESULT createAnalyser(IUnknown* outer, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  HRESULT hr = S_OK;
  T* obj = new (std::nothrow) T(outer, &hr);
  if (!obj) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete obj;
    return hr;
  }
  obj->NonDelegatingAddRef();
  hr = obj->NonDelegatingQueryInterface(riid, out);
  obj->NonDelegatingRelease();
  return hr;
}

}  // namespace vorna::analysis
