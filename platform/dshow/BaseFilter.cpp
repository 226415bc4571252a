/*
 * Implements the base filter, its pins, a media sample that owns its buffer, and a seeking
 * pass-through. The filter drives state changes across its connected pins: Stop calls Inactive,
 * Pause from stopped calls Active, and Run pauses first if needed and then calls each pin's Run. A
 * connecting pin proposes or takes a type and calls the peer's ReceiveConnection. Both sides use
 * the hooks CheckConnect, CheckMediaType, SetMediaType, CompleteConnect and BreakConnect, and undo
 * everything on failure. Input pins gate samples through CheckStreaming, and the rendered input
 * pin turns an end of stream into one graph event per stream.
 */
#include "platform/dshow/BaseFilter.h"

#include <algorithm>
#include <cstring>

#include "platform/com/TaskMemory.h"

using vorna::com::ComPtr;
using vorna::com::getInterface;

namespace {

// Copies a name into a fixed 128-unit field, cut and terminated.
void copyName(char16_t (&field)[128], const std::u16string& name) {
  // At most 127 units are copied, so index n always has room for the terminator. A 200-unit name
  // keeps its first 127 units and field[127] becomes 0.
  const size_t n = std::min<size_t>(name.size(), 127);
  std::copy_n(name.data(), n, field);
  field[n] = 0;
}

// A null pointer yields an empty name.
std::u16string nameOf(LPCOLESTR s) { return s ? std::u16string(s) : std::u16string(); }

LPOLESTR taskCopy(const std::u16string& s) {
  // One extra unit holds the terminator. The block comes from CoTaskMemAlloc, so the caller frees
  // it with CoTaskMemFree. The result is null when allocation fails.
  auto* p = static_cast<char16_t*>(CoTaskMemAlloc((s.size() + 1) * sizeof(char16_t)));
  if (!p) return nullptr;
  std::copy(s.begin(), s.end(), p);
  p[s.size()] = 0;
  return p;
}

}  // namespace

// CMediaSample

CMediaSample::CMediaSample(IUnknown* outer, size_t size) : CUnknown(outer), buffer_(size) {}

ComPtr<IMediaSample> CMediaSample::create(size_t size) {
  ComPtr<IMediaSample> sample;
  // With nothrow, allocation failure returns an empty pointer instead of throwing. The one
  // reference taken below is handed to the result through out().
  auto* s = new (std::nothrow) CMediaSample(nullptr, size);
  if (!s) return sample;
  s->NonDelegatingAddRef();
  *sample.out() = s;
  return sample;
}

HRESULT CMediaSample::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IMediaSample::iid) return getInterface(static_cast<IMediaSample*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CMediaSample::GetPointer(uint8_t** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = buffer_.data();
  return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (!start || !stop) return E_POINTER;
  // Without a start time nothing is written.
  if (!hasStart_) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = start_;
  // Example: a start of 100 with no stop gives a stop of 101 and VFW_S_NO_STOP_TIME, which is a
  // success code.
  if (!hasStop_) {
    *stop = start_ + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *stop = stop_;
  return S_OK;
}

HRESULT CMediaSample::SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) {
  // A stop without a start is dropped: SetTime(nullptr, &stop) clears both flags, and unset times
  // are stored as 0.
  hasStart_ = start != nullptr;
  hasStop_ = hasStart_ && stop != nullptr;
  start_ = hasStart_ ? *start : 0;
  stop_ = hasStop_ ? *stop : 0;
  return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(int32_t length) {
  // The length must lie in 0..buffer size. With a 4096-byte buffer, 4096 is accepted, while 4097
  // or -1 give E_INVALIDARG and keep the old length.
  if (length < 0 || static_cast<size_t>(length) > buffer_.size()) return E_INVALIDARG;
  length_ = length;
  return S_OK;
}

// CBaseFilter

CBaseFilter::CBaseFilter(const char*, IUnknown* outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(outer), lock_(lock), clsid_(clsid) {}

CBaseFilter::~CBaseFilter() = default;

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IBaseFilter::iid) return getInterface(static_cast<IBaseFilter*>(this), out);
  if (iid == IMediaFilter::iid) return getInterface(static_cast<IMediaFilter*>(this), out);
  if (iid == IPersist::iid) return getInterface(static_cast<IPersist*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

HRESULT CBaseFilter::Stop() {
  // The lock is recursive, so Run can call Pause while holding it.
  CAutoLock lock(lock_);
  HRESULT result = S_OK;
  // Pins see Inactive only when the filter leaves paused or running. Every connected pin is
  // visited even after a failure, the first failure is returned, and the filter ends stopped
  // either way.
  if (state() != State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      auto* pin = dynamic_cast<CBasePin*>(GetPin(i));
      if (pin && pin->isConnected()) {
        const HRESULT hr = pin->Inactive();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      }
    }
  }
  state_ = State_Stopped;
  return result;
}

HRESULT CBaseFilter::Pause() {
  CAutoLock lock(lock_);
  // Active goes to connected pins only on leaving stopped. A failing pin returns its error at once
  // and the state is not changed.
  if (state() == State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      auto* pin = dynamic_cast<CBasePin*>(GetPin(i));
      if (pin && pin->isConnected()) {
        const HRESULT hr = pin->Active();
        if (FAILED(hr)) return hr;
      }
    }
  }
  state_ = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(lock_);
  // From stopped the filter passes through Pause first, so pins are activated before they are told
  // to run.
  if (state() == State_Stopped) {
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  // The start time is recorded even when already running, but pins get Run only on the change into
  // running.
  start_ = start;
  if (state() != State_Running) {
    for (int i = 0; i < GetPinCount(); ++i) {
      auto* pin = dynamic_cast<CBasePin*>(GetPin(i));
      if (pin && pin->isConnected()) {
        const HRESULT hr = pin->Run(start);
        if (FAILED(hr)) return hr;
      }
    }
  }
  state_ = State_Running;
  return S_OK;
}

// The timeout is ignored, and the state is read atomically at once.
HRESULT CBaseFilter::GetState(uint32_t, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = this->state();
  return S_OK;
}

HRESULT CBaseFilter::FindPin(LPCOLESTR id, IPin** pin) {
  // *pin is cleared first, so it is null on VFW_E_NOT_FOUND. The match is exact on the whole name,
  // and the found pin comes with an AddRef that the caller balances.
  if (!id || !pin) return E_POINTER;
  *pin = nullptr;
  CAutoLock lock(lock_);
  for (int i = 0; i < GetPinCount(); ++i) {
    auto* p = dynamic_cast<CBasePin*>(GetPin(i));
    if (p && p->name() == id) {
      p->AddRef();
      *pin = p;
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  // Names longer than 127 units are cut. The graph pointer carries a reference the caller
  // releases, and it is null outside a graph.
  copyName(info->achName, name_);
  info->pGraph = graph_;
  if (graph_) graph_->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCOLESTR name) {
  CAutoLock lock(lock_);
  graph_ = graph;
  // The sink is cleared first, so joining with a null graph leaves no sink and NotifyEvent then
  // returns E_NOTIMPL.
  sink_ = nullptr;
  if (graph) {
    // Not kept referenced: the graph holds the filter.
    if (auto* sink = vorna::com::queryInterface<IMediaEventSink>(graph)) {
      sink_ = sink;
      sink->Release();
    }
  }
  name_ = nameOf(name);
  return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPOLESTR* info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(int32_t code, intptr_t param1, intptr_t param2) {
  IMediaEventSink* sink = sink_;
  if (!sink) return E_NOTIMPL;
  return sink->Notify(code, param1, param2);
}

// CBasePin

CBasePin::CBasePin(const char*, CBaseFilter* filter, CCritSec* lock, HRESULT*, LPCOLESTR name, PIN_DIRECTION dir)
    : CUnknown(filter->owner()), filter_(filter), lock_(lock), name_(nameOf(name)), dir_(dir) {}

CBasePin::~CBasePin() {
  if (connected_) connected_->Release();
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // The pin's unknown is its IPin, whose counting goes to the owner.
  if (iid == IPin::iid || iid == IUnknown::iid) return getInterface(static_cast<IPin*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CBasePin::attemptConnection(IPin* receiver, const CMediaType& type) {
  // Each rejection calls BreakConnect, so a hook such as CBaseOutputPin::CheckConnect can drop
  // what it acquired.
  HRESULT hr = CheckConnect(receiver);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(&type);
  // Only S_OK accepts. A success code such as S_FALSE becomes VFW_E_TYPE_NOT_ACCEPTED, and
  // failures pass through unchanged.
  if (hr != S_OK) {
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The link is set before SetMediaType, the peer's ReceiveConnection and CompleteConnect, so
  // CompleteConnect finds the pin connected.
  connected_ = receiver;
  connected_->AddRef();
  hr = SetMediaType(&type);
  if (SUCCEEDED(hr)) hr = receiver->ReceiveConnection(this, &type);
  if (SUCCEEDED(hr)) hr = CompleteConnect(receiver);
  // Any failure from SetMediaType onward undoes the hooks' state, the reference, the peer link and
  // the stored type.
  if (FAILED(hr)) {
    BreakConnect();
    connected_->Release();
    connected_ = nullptr;
    mt_ = CMediaType();
  }
  return hr;
}

HRESULT CBasePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
  if (!receiver) return E_POINTER;
  CAutoLock lock(lock_);
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (!filter_->isStopped()) return VFW_E_NOT_STOPPED;
  // A type with both major type and subtype set is tried alone. Otherwise the pin's own proposals
  // are tried in order.
  if (type && !(type->majortype == GUID_NULL) && !(type->subtype == GUID_NULL)) {
    return attemptConnection(receiver, CMediaType(*type));
  }
  // This result comes back when no proposal is tried, as with the base GetMediaType.
  HRESULT last = VFW_E_TYPE_NOT_ACCEPTED;
  CMediaType proposal;
  for (int i = 0; GetMediaType(i, &proposal) == S_OK; ++i) {
    // A partial type with only a major type filters proposals by it. With no type, every proposal
    // is tried.
    if (type && !(type->majortype == GUID_NULL) && !(type->majortype == proposal.majortype)) continue;
    last = attemptConnection(receiver, proposal);
    // The first accepted proposal wins; otherwise the result of the last attempt is returned.
    if (SUCCEEDED(last)) return last;
  }
  return last;
}

HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  // This side proposes nothing: the type is required and taken as given.
  if (!connector || !type) return E_POINTER;
  CAutoLock lock(lock_);
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (!filter_->isStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  const CMediaType mt(*type);
  hr = CheckMediaType(&mt);
  if (hr != S_OK) {
    BreakConnect();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
  }
  connected_ = connector;
  connected_->AddRef();
  hr = SetMediaType(&mt);
  if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
  // Here the reference and type are dropped before BreakConnect runs.
  if (FAILED(hr)) {
    connected_->Release();
    connected_ = nullptr;
    mt_ = CMediaType();
    BreakConnect();
  }
  return hr;
}

HRESULT CBasePin::Disconnect() {
  CAutoLock lock(lock_);
  // Only this pin's link is dropped; the peer is not told. S_FALSE means there was nothing to
  // break.
  if (!filter_->isStopped()) return VFW_E_NOT_STOPPED;
  if (!connected_) return S_FALSE;
  BreakConnect();
  connected_->Release();
  connected_ = nullptr;
  mt_ = CMediaType();
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  CAutoLock lock(lock_);
  *pin = connected_;
  if (!connected_) return VFW_E_NOT_CONNECTED;
  connected_->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  CAutoLock lock(lock_);
  *type = AM_MEDIA_TYPE{};
  if (!connected_) return VFW_E_NOT_CONNECTED;
  // The caller frees the block with CoTaskMemFree.
  *type = static_cast<const AM_MEDIA_TYPE&>(mt_);
  // The copied pointer still refers to this pin's format block, so it is replaced by a task-memory
  // copy. If that allocation fails, the other fields are already copied but pbFormat is null and
  // cbFormat is 0.
  type->pbFormat = nullptr;
  type->cbFormat = 0;
  if (mt_.hasFormat()) {
    type->pbFormat = static_cast<uint8_t*>(CoTaskMemAlloc(mt_.cbFormat));
    if (!type->pbFormat) return E_OUTOFMEMORY;
    std::memcpy(type->pbFormat, mt_.pbFormat, mt_.cbFormat);
    type->cbFormat = mt_.cbFormat;
  }
  return S_OK;
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  // The filter is returned with a reference the caller releases.
  info->pFilter = filter_;
  filter_->AddRef();
  info->dir = dir_;
  copyName(info->achName, name_);
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* dir) {
  if (!dir) return E_POINTER;
  *dir = dir_;
  return S_OK;
}

HRESULT CBasePin::QueryId(LPOLESTR* id) {
  if (!id) return E_POINTER;
  *id = taskCopy(name_);
  // The caller frees the identifier with CoTaskMemFree. On E_OUTOFMEMORY, *id is null.
  return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  const CMediaType mt(*type);
  const HRESULT hr = CheckMediaType(&mt);
  // Failures are reported as S_FALSE; success codes from CheckMediaType pass through.
  return FAILED(hr) ? S_FALSE : hr;
}

HRESULT CBasePin::QueryInternalConnections(IPin**, uint32_t*) { return E_NOTIMPL; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

HRESULT CBasePin::SetMediaType(const CMediaType* type) {
  mt_ = *type;
  return S_OK;
}

// The base pin proposes no types, so Connect without a full type gives VFW_E_TYPE_NOT_ACCEPTED
// unless this is overridden.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return S_FALSE; }
HRESULT CBasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION other;
  const HRESULT hr = pin->QueryDirection(&other);
  if (FAILED(hr)) return hr;
  // Two pins of the same direction cannot connect. A peer that fails QueryDirection passes its
  // error on.
  return other == dir_ ? VFW_E_INVALID_DIRECTION : S_OK;
}
HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }
HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }

// CBaseInputPin

CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                             LPCOLESTR name)
    : CBasePin(objectName, filter, lock, result, name, PINDIR_INPUT) {}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IMemInputPin::iid) return getInterface(static_cast<IMemInputPin*>(this), out);
  return CBasePin::NonDelegatingQueryInterface(iid, out);
}

HRESULT CBaseInputPin::CheckStreaming() {
  // The order decides the result: an unconnected pin reports VFW_E_NOT_CONNECTED even while
  // flushing or stopped, and flushing is reported before stopped.
  if (!isConnected()) return VFW_E_NOT_CONNECTED;
  if (isFlushing()) return S_FALSE;
  if (filter_->isStopped()) return VFW_E_WRONG_STATE;
  return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  // The base pin only checks the streaming state; derived pins act on S_OK.
  return CheckStreaming();
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, int32_t count, int32_t* processed) {
  if (!samples || !processed) return E_POINTER;
  *processed = 0;
  HRESULT hr = S_OK;
  // The loop stops at the first result other than S_OK. Example: three samples where the second
  // gives S_FALSE leave *processed at 1 and return S_FALSE. A count of 0 or less returns S_OK with
  // nothing processed.
  while (*processed < count) {
    hr = Receive(samples[*processed]);
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

HRESULT CBaseInputPin::BeginFlush() {
  CAutoLock lock(lock_);
  // flushing_ is atomic, so CheckStreaming reads it without this lock.
  flushing_ = true;
  return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
  CAutoLock lock(lock_);
  flushing_ = false;
  return S_OK;
}

// CRenderedInputPin

CRenderedInputPin::CRenderedInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                                     LPCOLESTR name)
    : CBaseInputPin(objectName, filter, lock, result, name) {}

HRESULT CRenderedInputPin::EndOfStream() {
  // Only an end of stream that CheckStreaming accepts is recorded. While paused, the event waits
  // for Run.
  const HRESULT hr = CheckStreaming();
  if (hr == S_OK) {
    atEndOfStream_ = true;
    if (filter_->state() == State_Running) DoCompleteHandling();
  }
  return hr;
}

HRESULT CRenderedInputPin::EndFlush() {
  CAutoLock lock(lock_);
  // A flush discards the ended stream, so both its end flag and its report start over.
  atEndOfStream_ = false;
  completeNotified_ = false;
  return CBaseInputPin::EndFlush();
}

HRESULT CRenderedInputPin::Active() {
  // Going active starts a new stream, which may report once again.
  atEndOfStream_ = false;
  completeNotified_ = false;
  return CBaseInputPin::Active();
}

HRESULT CRenderedInputPin::Run(REFERENCE_TIME start) {
  // An end reached while paused is reported when the filter starts running.
  if (atEndOfStream_) DoCompleteHandling();
  return CBaseInputPin::Run(start);
}

void CRenderedInputPin::DoCompleteHandling() {
  // The exchange lets only the first caller report, even if EndOfStream and Run race.
  if (completeNotified_.exchange(true)) return;
  const HRESULT failure = failure_.load();
  // The pointer is converted to IBaseFilter* before it becomes an integer, because with several
  // bases that subobject may sit at another address than the CBaseFilter.
  IBaseFilter* self = filter_;
  if (FAILED(failure)) {
    filter_->NotifyEvent(EC_ERRORABORT, failure, 0);
  } else {
    filter_->NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<intptr_t>(self));
  }
}

// CBaseOutputPin

CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                               LPCOLESTR name)
    : CBasePin(objectName, filter, lock, result, name, PINDIR_OUTPUT) {}

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
  const HRESULT hr = CBasePin::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  // The reference from queryInterface stays in input_ until BreakConnect. A peer without
  // IMemInputPin is refused.
  IMemInputPin* input = vorna::com::queryInterface<IMemInputPin>(pin);
  if (!input) return E_NOINTERFACE;
  // An IMemInputPin left from an earlier check is released before it is replaced.
  if (input_) input_->Release();
  input_ = input;
  return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
  // input_ is set to null before the old pointer is released.
  if (input_) std::exchange(input_, nullptr)->Release();
  return S_OK;
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  // Samples go through IMemInputPin, while end-of-stream and flush calls go through the IPin in
  // connected_.
  if (!input_) return VFW_E_NOT_CONNECTED;
  return input_->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  if (!connected_) return VFW_E_NOT_CONNECTED;
  return connected_->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  if (!connected_) return VFW_E_NOT_CONNECTED;
  return connected_->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  if (!connected_) return VFW_E_NOT_CONNECTED;
  return connected_->EndFlush();
}

// CPosPassThru

CPosPassThru::CPosPassThru(const char*, IUnknown* outer, HRESULT* result, IPin* pin) : CUnknown(outer), pin_(pin) {
  // *result is written only when no pin is given.
  if (!pin && result) *result = E_POINTER;
}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IMediaSeeking::iid) return getInterface(static_cast<IMediaSeeking*>(this), out);
  if (iid == IMediaPosition::iid) return getInterface(static_cast<IMediaPosition*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

ComPtr<IMediaSeeking> CPosPassThru::upstream() {
  ComPtr<IPin> other;
  // ConnectedTo hands back a referenced pin that the ComPtr releases. An unconnected pin, or a
  // peer without IMediaSeeking, gives an empty result, which callers turn into E_NOTIMPL.
  if (!pin_ || FAILED(pin_->ConnectedTo(other.out()))) return {};
  return other.as<IMediaSeeking>();
}

HRESULT CPosPassThru::GetDuration(int64_t* duration) {
  if (!duration) return E_POINTER;
  auto up = upstream();
  return up ? up->GetDuration(duration) : E_NOTIMPL;
}

HRESULT CPosPassThru::GetCurrentPosition(int64_t* position) {
  if (!position) return E_POINTER;
  auto up = upstream();
  return up ? up->GetCurrentPosition(position) : E_NOTIMPL;
}

HRESULT CPosPassThru::get_Duration(double* seconds) {
  if (!seconds) return E_POINTER;
  int64_t d = 0;
  const HRESULT hr = GetDuration(&d);
  // Times are in 100-nanosecond units, so 25,000,000 becomes 2.5 seconds. On failure, *seconds is
  // left as it was.
  if (SUCCEEDED(hr)) *seconds = static_cast<double>(d) / 1e7;
  return hr;
}

HRESULT CPosPassThru::get_CurrentPosition(double* seconds) {
  if (!seconds) return E_POINTER;
  int64_t p = 0;
  const HRESULT hr = GetCurrentPosition(&p);
  if (SUCCEEDED(hr)) *seconds = static_cast<double>(p) / 1e7;
  return hr;
}
