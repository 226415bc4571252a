/*
 * Binds an analyser core to COM and the filter graph. CAnalyser is the aggregatable object that
 * owns a CAnalyserFilter, the one input pin that the derived class supplies, and a position
 * pass-through made on demand; it routes interface requests among them. The filter asks the
 * analyser for its pin, so the pin exists only once the derived constructor has called setPin.
 * Host calls store the output and source names, and read back the last problem text, each under a
 * small lock of its own. analyserScript builds the registration data of a module.
 */
#include "analysis/common/AnalyserBinding.h"

#include <cstring>

#include "platform/com/TaskMemory.h"
#include "platform/dshow/FilterSetup.h"

using vorna::com::getInterface;

// The filter takes the analyser's filter lock and the analyser's owner, so its IBaseFilter answers
// share the analyser's lock and outer unknown.
CAnalyserFilter::CAnalyserFilter(CAnalyser* analyser, IUnknown* owner, CCritSec* lock, REFCLSID clsid)
    : CBaseFilter(nullptr, owner, lock, clsid), analyser_(analyser) {}

// Index 0 is the only pin, and any other index gives null; the pin itself is null until the
// derived constructor has set it.
IPin* CAnalyserFilter::GetPin(int n) { return n == 0 ? analyser_->pin() : nullptr; }

CAnalyser::CAnalyser(IUnknown* outer, REFCLSID clsid, uint32_t version, HRESULT* result)
    : CUnknown(outer), version_(version) {
  // Only a failure writes *result, so createAnalyser sees E_OUTOFMEMORY and deletes the object; on
  // success the caller's value is left as it was.
  filter_ = new (std::nothrow) CAnalyserFilter(this, owner(), &filterLock_, clsid);
  if (!filter_ && result) *result = E_OUTOFMEMORY;
}

CAnalyser::~CAnalyser() {
  delete pin_;
  delete filter_;
  delete position_;
}

HRESULT CAnalyser::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  CAutoLock lock(&filterLock_);
  if (iid == IFileSinkFilter::iid) return getInterface(static_cast<IFileSinkFilter*>(this), out);
  if (iid == IMediaAnalyser::iid) return getInterface(static_cast<IMediaAnalyser*>(this), out);
  if (iid == IBaseFilter::iid || iid == IMediaFilter::iid || iid == IPersist::iid) {
    return filter_->NonDelegatingQueryInterface(iid, out);
  }
  if (iid == IAnalyserDiagnostics::iid) return getInterface(static_cast<IAnalyserDiagnostics*>(this), out);
  // The pass-through is made on the first request and kept. It wraps pin_, so it must not be
  // requested before setPin. A failed creation leaves position_ null, and a later request tries
  // again.
  if (iid == IMediaPosition::iid || iid == IMediaSeeking::iid) {
    if (!position_) {
      HRESULT hr = S_OK;
      auto* made = new (std::nothrow) CPosPassThru(nullptr, owner(), &hr, pin_);
      if (!made) return E_OUTOFMEMORY;
      if (FAILED(hr)) {
        delete made;
        return hr;
      }
      position_ = made;
    }
    return position_->NonDelegatingQueryInterface(iid, out);
  }
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// At most kMaxName characters are counted before the terminator: 260 are accepted, and a 261st
// returns kNameTooLong without reading further. The copy is built before the name lock is taken,
// and a failure at any step keeps the previous name.
HRESULT CAnalyser::storeName(LPCOLESTR name, std::optional<std::u16string>& slot) {
  if (!name) return E_POINTER;
  size_t length = 0;
  while (name[length] != 0) {
    if (++length > kMaxName) return kNameTooLong;
  }
  std::u16string copy;
  try {
    copy.assign(name, length);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  std::lock_guard<std::mutex> lock(nameLock_);
  slot = std::move(copy);
  return S_OK;
}

HRESULT CAnalyser::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE*) { return storeName(name, outputName_); }

HRESULT CAnalyser::SetSourceFileName(LPCOLESTR name) { return storeName(name, sourceName_); }

// The caller frees the returned name with CoTaskMemFree; when no name has been set it stays null
// and S_OK is still returned.
HRESULT CAnalyser::GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) {
  if (!name) return E_POINTER;
  *name = nullptr;
  if (const auto current = outputName()) {
    auto* copy = static_cast<char16_t*>(CoTaskMemAlloc((current->size() + 1) * sizeof(char16_t)));
    if (copy) {
      std::memcpy(copy, current->data(), current->size() * sizeof(char16_t));
      copy[current->size()] = 0;
      *name = copy;
    }
  }
  // No media type is kept for the output, so a zeroed type with null major and sub types is
  // reported.
  if (type) {
    std::memset(static_cast<void*>(type), 0, sizeof(AM_MEDIA_TYPE));
    type->majortype = GUID_NULL;
    type->subtype = GUID_NULL;
  }
  return S_OK;
}

HRESULT CAnalyser::GetSampleTimes(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  CAutoLock lock(&filterLock_);
  if (!start || !stop) return E_POINTER;
  const SampleTimes t = sampleTimes();
  *start = t.start;
  *stop = t.stop;
  return S_OK;
}

HRESULT CAnalyser::GetVersion(uint32_t* version) {
  if (!version) return E_POINTER;
  *version = version_;
  return S_OK;
}

HRESULT CAnalyser::GetLastProblem(BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  std::lock_guard<std::mutex> lock(problemLock_);
  // An empty text means no reason has been set, so the answer is S_FALSE with the text left null.
  if (problem_.empty()) return S_FALSE;
  *text = vorna::com::bstrFromUtf8(problem_);
  return *text ? S_OK : E_OUTOFMEMORY;
}

void CAnalyser::setProblem(const std::string& text) {
  std::lock_guard<std::mutex> lock(problemLock_);
  try {
    problem_ = text;
  } catch (const std::bad_alloc&) {
    problem_.clear();
  }
}

// The copy is made under the lock, so the caller can use it after the lock has been released.
std::optional<std::u16string> CAnalyser::outputName() const {
  std::lock_guard<std::mutex> lock(nameLock_);
  return outputName_;
}

std::optional<std::u16string> CAnalyser::sourceName() const {
  std::lock_guard<std::mutex> lock(nameLock_);
  return sourceName_;
}

namespace vorna::analysis {

vorna::com::RegScript analyserScript(REFCLSID clsid, const char* filterName, const char* productName, REFGUID majorType,
                                     const std::string& modulePath) {
  const FilterMediaType types[] = {{majorType, GUID_NULL}};
  const FilterPinSetup pins[] = {{"Input", false, false, false, false, GUID_NULL, "Output", types}};
  const FilterSetup setup{clsid, filterName, MERIT_DO_NOT_USE, pins};
  // What a Windows module carries in its version resource, kept on the class key.
  const std::pair<const char*, const char*> extra[] = {{"OLESelfRegister", ""}, {"ProductName", productName}};
  return vorna::dshow::filterScript(setup, modulePath, "Both", extra);
}

}  // namespace vorna::analysis
