// A filter graph: holds filters, connects an output pin to an input pin,
// runs, pauses and stops them all, and queues the events they send for a
// host that waits on them with a time-out.
//
// Completion: each renderer (a filter without output pins) reports
// EC_COMPLETE once; the host sees one EC_COMPLETE when every renderer has.
// EC_ERRORABORT and the other events reach the host as they come.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces.h"

using vorna::com::CUnknown;

struct GraphEvent {
  int32_t code = 0;
  intptr_t param1 = 0;
  intptr_t param2 = 0;
};

class FilterGraph : public CUnknown, public IFilterGraph, public IMediaEventSink {
 public:
  // A new graph with one reference.
  static vorna::com::ComPtr<FilterGraph> create();

  VORNA_DELEGATING_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // Takes a reference to the filter, which joins the graph under the name.
  HRESULT AddFilter(IBaseFilter* filter, const std::u16string& name);
  // Connects the two pins (output first) with the given type, or with a type
  // the output pin proposes when type is null or leaves its subtype open.
  // Both filters must be stopped.
  HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type);
  // Run: pauses every filter, then runs them, renderers first. Stop stops
  // them, sources first, so that no sample arrives at a stopped renderer.
  HRESULT Run();
  HRESULT Pause();
  HRESULT Stop();
  // Disconnects every pin and lets every filter go (also on destruction).
  void clear();

  // IMediaEventSink: queues the event (see above for completion).
  HRESULT Notify(int32_t code, intptr_t param1, intptr_t param2) override;
  // The next event, waiting up to timeoutMs (negative: without limit);
  // VFW_E_TIMEOUT when none came.
  HRESULT GetEvent(GraphEvent* event, int timeoutMs);
  // Waits for EC_COMPLETE, EC_ERRORABORT or EC_USERABORT, dropping other
  // events; VFW_E_TIMEOUT when none came in time.
  HRESULT WaitForCompletion(int timeoutMs, GraphEvent* event);

  explicit FilterGraph(IUnknown* outer);
  ~FilterGraph() override;

 private:
  bool isRenderer(IBaseFilter* filter);

  std::mutex filtersMutex_;
  std::vector<IBaseFilter*> filters_;  // held, in the order added

  std::mutex eventsMutex_;
  std::condition_variable eventsChanged_;
  std::deque<GraphEvent> events_;
  std::set<IBaseFilter*> completed_;  // renderers that reported completion this run
  size_t renderers_ = 0;              // renderers in the graph at Run
};
