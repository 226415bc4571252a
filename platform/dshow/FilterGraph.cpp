/*
 * Builds a graph of filters, drives their state together and turns the events they send into a
 * queue that the host waits on. AddFilter joins each filter to the graph and keeps a reference in
 * filters_, which clear() releases after disconnecting every pin. Run, Pause and Stop copy the
 * filter list under filtersMutex_ and call the filters without that lock held. Run also resets the
 * completion tally that Notify uses to merge the EC_COMPLETE of each renderer into a single event.
 * GetEvent and WaitForCompletion read that queue under eventsMutex_ and are woken by
 * eventsChanged_.
 */
#include "platform/dshow/FilterGraph.h"

#include <chrono>

#include "platform/dshow/BaseFilter.h"

using vorna::com::ComPtr;
using vorna::com::getInterface;

FilterGraph::FilterGraph(IUnknown* outer) : CUnknown(outer) {}

FilterGraph::~FilterGraph() { clear(); }

ComPtr<FilterGraph> FilterGraph::create() {
  ComPtr<FilterGraph> graph;
  // With nothrow new, an allocation failure returns an empty pointer instead of throwing.
  auto* g = new (std::nothrow) FilterGraph(nullptr);
  if (!g) return graph;
  // The graph starts with this one reference, which the returned pointer then holds.
  g->NonDelegatingAddRef();
  *graph.out() = g;
  return graph;
}

HRESULT FilterGraph::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IFilterGraph::iid) return getInterface(static_cast<IFilterGraph*>(this), out);
  if (iid == IMediaEventSink::iid) return getInterface(static_cast<IMediaEventSink*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, const std::u16string& name) {
  if (!filter) return E_POINTER;
  std::lock_guard<std::mutex> lock(filtersMutex_);
  // The filter is joined before it is stored, so a filter that refuses to join is neither kept nor
  // AddRef'd.
  const HRESULT hr = filter->JoinFilterGraph(this, name.c_str());
  if (FAILED(hr)) return hr;
  // This reference is balanced by the Release in clear().
  filter->AddRef();
  filters_.push_back(filter);
  return S_OK;
}

HRESULT FilterGraph::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) {
  if (!output || !input) return E_POINTER;
  PIN_DIRECTION dir;
  // A pin whose QueryDirection fails is also rejected as the wrong direction.
  if (FAILED(output->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  return output->Connect(input, type);
}

// A filter counts as a renderer when none of its non-null pins reports an output direction, so a
// filter with no pins counts as one.
bool FilterGraph::isRenderer(IBaseFilter* filter) {
  for (int i = 0; i < filter->GetPinCount(); ++i) {
    PIN_DIRECTION dir;
    IPin* pin = filter->GetPin(i);
    if (pin && SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT) return false;
  }
  return true;
}

HRESULT FilterGraph::Run() {
  std::vector<IBaseFilter*> filters;
  {
    std::lock_guard<std::mutex> lock(filtersMutex_);
    filters = filters_;
  }
  {
    std::lock_guard<std::mutex> lock(eventsMutex_);
    // This resets the completion tally for the new run: every renderer must report EC_COMPLETE
    // again.
    completed_.clear();
    renderers_ = 0;
    for (IBaseFilter* f : filters) renderers_ += isRenderer(f) ? 1 : 0;
  }
  // Stopped filters are paused before any filter runs. The first failure returns at once and
  // leaves the filters already changed in their new state.
  for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
    FILTER_STATE state;
    if (SUCCEEDED((*it)->GetState(0, &state)) && state == State_Stopped) {
      const HRESULT hr = (*it)->Pause();
      if (FAILED(hr)) return hr;
    }
  }
  // Renderers were added last in our graphs; run them before their sources.
  for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
    const HRESULT hr = (*it)->Run(0);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT FilterGraph::Pause() {
  std::vector<IBaseFilter*> filters;
  {
    std::lock_guard<std::mutex> lock(filtersMutex_);
    filters = filters_;
  }
  for (auto it = filters.rbegin(); it != filters.rend(); ++it) {
    const HRESULT hr = (*it)->Pause();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT FilterGraph::Stop() {
  std::vector<IBaseFilter*> filters;
  {
    std::lock_guard<std::mutex> lock(filtersMutex_);
    filters = filters_;
  }
  HRESULT result = S_OK;
  for (IBaseFilter* f : filters) {
    const HRESULT hr = f->Stop();
    // Stop keeps going through failures so that every filter gets the call, and it returns the
    // first error.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

void FilterGraph::clear() {
  // Filters are stopped before their pins are disconnected.
  Stop();
  std::vector<IBaseFilter*> filters;
  {
    std::lock_guard<std::mutex> lock(filtersMutex_);
    // The swap empties filters_ under the lock, so the graph holds no filter while they are being
    // torn down.
    filters.swap(filters_);
  }
  for (IBaseFilter* f : filters) {
    for (int i = 0; i < f->GetPinCount(); ++i) {
      if (IPin* pin = f->GetPin(i)) pin->Disconnect();
    }
  }
  for (IBaseFilter* f : filters) {
    // Each filter is detached from the graph before its reference is dropped.
    f->JoinFilterGraph(nullptr, nullptr);
    f->Release();
  }
}

HRESULT FilterGraph::Notify(int32_t code, intptr_t param1, intptr_t param2) {
  std::lock_guard<std::mutex> lock(eventsMutex_);
  // completed_ is a set keyed by the filter pointer in param2, so repeated reports from one
  // renderer count once. With two renderers, the first EC_COMPLETE returns without queueing
  // anything. The second queues a single EC_COMPLETE with param2 zeroed.
  if (code == EC_COMPLETE) {
    completed_.insert(reinterpret_cast<IBaseFilter*>(param2));
    if (completed_.size() < renderers_) return S_OK;
    param2 = 0;
  }
  events_.push_back(GraphEvent{code, param1, param2});
  eventsChanged_.notify_all();
  return S_OK;
}

HRESULT FilterGraph::GetEvent(GraphEvent* event, int timeoutMs) {
  if (!event) return E_POINTER;
  std::unique_lock<std::mutex> lock(eventsMutex_);
  auto ready = [this] { return !events_.empty(); };
  if (timeoutMs < 0) {
    // The predicate guards against spurious wakeups. Events are handed out in the order they were
    // queued.
    eventsChanged_.wait(lock, ready);
  } else if (!eventsChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return VFW_E_TIMEOUT;
  }
  *event = events_.front();
  events_.pop_front();
  return S_OK;
}

HRESULT FilterGraph::WaitForCompletion(int timeoutMs, GraphEvent* event) {
  if (!event) return E_POINTER;
  // The deadline is fixed once, so dropped events do not extend the wait. With a 100 ms timeout
  // and 30 ms already spent, the next GetEvent gets 70.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int left = -1;
    if (timeoutMs >= 0) {
      left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
      // Clamping to 0 makes GetEvent check once and report a timeout, since a negative value would
      // mean waiting without limit.
      if (left < 0) left = 0;
    }
    const HRESULT hr = GetEvent(event, left);
    if (FAILED(hr)) return hr;
    if (event->code == EC_COMPLETE || event->code == EC_ERRORABORT || event->code == EC_USERABORT) return S_OK;
  }
}
