// Base classes of filters: locks, media samples, the base filter with its
// states, base pins (input, rendered input, output) and the position
// pass-through of renderers.
//
// Connections are made with the filter lock of each pin held: the output pin
// proposes a type, checks it itself and hands it to the input pin's
// ReceiveConnection, which checks it (CheckMediaType), takes it
// (SetMediaType) and completes the connection.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/Interfaces.h"

using vorna::com::CUnknown;

// Inside a pin: QueryInterface answers for the pin itself, reference counting
// goes to the pin's owner (its filter's controlling unknown), so a pin lives
// as long as its filter.
#define VORNA_PIN_IUNKNOWN                                                                                      \
  HRESULT QueryInterface(REFIID iid_, void** out_) override { return NonDelegatingQueryInterface(iid_, out_); } \
  ULONG AddRef() override { return owner()->AddRef(); }                                                         \
  ULONG Release() override { return owner()->Release(); }

// A recursive lock, as a filter's and a pin's critical sections are.
class CCritSec {
 public:
  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  std::recursive_mutex& mutex() { return mutex_; }

 private:
  std::recursive_mutex mutex_;
};

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
  ~CAutoLock() { lock_->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* lock_;
};

// A media sample that owns its buffer. A start time without a stop time
// counts as stamped: GetTime then reports the stop as start + 1 with
// VFW_S_NO_STOP_TIME.
class CMediaSample : public CUnknown, public IMediaSample {
 public:
  // A sample of `size` bytes (actual data length 0), with one reference.
  static vorna::com::ComPtr<IMediaSample> create(size_t size);

  VORNA_DELEGATING_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT GetPointer(uint8_t** buffer) override;
  int32_t GetSize() override { return static_cast<int32_t>(buffer_.size()); }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) override;
  int32_t GetActualDataLength() override { return length_; }
  HRESULT SetActualDataLength(int32_t length) override;

  explicit CMediaSample(IUnknown* outer, size_t size);

 private:
  std::vector<uint8_t> buffer_;
  int32_t length_ = 0;
  bool hasStart_ = false, hasStop_ = false;
  REFERENCE_TIME start_ = 0, stop_ = 0;
};

class CBasePin;

// A filter: its state (stopped, paused, running), the graph it joined and
// its event sink, and its pins (given by the derived class). The state is
// guarded by the filter lock; it may be read without it (an atomic), as the
// streaming thread does while it holds only its receive lock.
class CBaseFilter : public CUnknown, public IBaseFilter {
 public:
  CBaseFilter(const char* objectName, IUnknown* outer, CCritSec* lock, REFCLSID clsid);
  ~CBaseFilter() override;

  VORNA_DELEGATING_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(uint32_t timeoutMs, FILTER_STATE* state) override;
  int GetPinCount() override = 0;
  IPin* GetPin(int n) override = 0;
  HRESULT FindPin(LPCOLESTR id, IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCOLESTR name) override;
  HRESULT QueryVendorInfo(LPOLESTR* info) override;

  // Sends an event to the graph; E_NOTIMPL outside a graph.
  HRESULT NotifyEvent(int32_t code, intptr_t param1, intptr_t param2);
  FILTER_STATE state() const { return state_.load(); }
  bool isStopped() const { return state() == State_Stopped; }
  CCritSec* filterLock() const { return lock_; }
  REFERENCE_TIME startTime() const { return start_; }

 protected:
  CCritSec* lock_;
  CLSID clsid_;
  std::atomic<FILTER_STATE> state_{State_Stopped};
  REFERENCE_TIME start_ = 0;
  IFilterGraph* graph_ = nullptr;    // not held: the graph holds the filter
  IMediaEventSink* sink_ = nullptr;  // not held, as the graph
  std::u16string name_;
};

// What every pin has: its filter, name and direction, the connected pin and
// the connection's media type, the flushing state.
class CBasePin : public CUnknown, public IPin {
 public:
  CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCOLESTR name,
           PIN_DIRECTION dir);
  ~CBasePin() override;

  VORNA_PIN_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* dir) override;
  HRESULT QueryId(LPOLESTR* id) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT QueryInternalConnections(IPin** pins, uint32_t* count) override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // The hooks of a connection. CheckMediaType: S_OK to accept.
  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  virtual HRESULT SetMediaType(const CMediaType* type);
  // The types this pin proposes, by position; S_FALSE past the last.
  virtual HRESULT GetMediaType(int position, CMediaType* type);
  virtual HRESULT CheckConnect(IPin* pin);
  virtual HRESULT CompleteConnect(IPin* receiver);
  virtual HRESULT BreakConnect();
  // State changes of the filter, for connected pins.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME start);

  bool isConnected() const { return connected_ != nullptr; }
  IPin* connected() const { return connected_; }
  bool isFlushing() const { return flushing_.load(); }
  const CMediaType& mediaType() const { return mt_; }
  const std::u16string& name() const { return name_; }
  CBaseFilter* filter() const { return filter_; }

 protected:
  HRESULT attemptConnection(IPin* receiver, const CMediaType& type);

  CBaseFilter* filter_;
  CCritSec* lock_;
  std::u16string name_;
  PIN_DIRECTION dir_;
  IPin* connected_ = nullptr;  // held
  CMediaType mt_;
  std::atomic<bool> flushing_{false};
};

// An input pin taking samples through IMemInputPin. The base Receive refuses
// samples while flushing (S_FALSE) or stopped (VFW_E_WRONG_STATE).
class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCOLESTR name);

  VORNA_PIN_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT Receive(IMediaSample* sample) override;
  HRESULT ReceiveMultiple(IMediaSample** samples, int32_t count, int32_t* processed) override;
  HRESULT ReceiveCanBlock() override { return S_OK; }
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT EndOfStream() override { return S_OK; }

 protected:
  // S_OK when samples may flow: VFW_E_NOT_CONNECTED, S_FALSE while flushing,
  // VFW_E_WRONG_STATE when stopped. Reads the filter state without its lock.
  HRESULT CheckStreaming();
};

// The input pin of a renderer: at the end of the stream it reports
// completion to the graph (EC_COMPLETE), or the failure given with
// setStreamFailure (EC_ERRORABORT with that status). Running, the event goes
// at once; paused, when the filter next runs; stopped or flushing, nothing
// is sent. Each stream reports once; going active or ending a flush starts
// afresh.
class CRenderedInputPin : public CBaseInputPin {
 public:
  CRenderedInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCOLESTR name);

  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;
  HRESULT Active() override;
  HRESULT Run(REFERENCE_TIME start) override;

  // The stream's outcome, reported at its end in place of completion.
  void setStreamFailure(HRESULT failure) { failure_ = failure; }

 private:
  void DoCompleteHandling();

  std::atomic<bool> atEndOfStream_{false};
  std::atomic<bool> completeNotified_{false};
  std::atomic<HRESULT> failure_{S_OK};
};

// An output pin delivering to the connected pin's IMemInputPin.
class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCOLESTR name);

  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT Deliver(IMediaSample* sample);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverBeginFlush();
  HRESULT DeliverEndFlush();

  HRESULT EndOfStream() override { return E_UNEXPECTED; }
  HRESULT BeginFlush() override { return E_UNEXPECTED; }
  HRESULT EndFlush() override { return E_UNEXPECTED; }
  HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }

 protected:
  IMemInputPin* input_ = nullptr;  // held while connected
};

// Position control of a renderer, passed through to the pin upstream of the
// renderer's input pin. *result is E_POINTER without a pin.
class CPosPassThru : public CUnknown, public IMediaSeeking, public IMediaPosition {
 public:
  CPosPassThru(const char* objectName, IUnknown* outer, HRESULT* result, IPin* pin);

  HRESULT QueryInterface(REFIID iid, void** out) override { return owner()->QueryInterface(iid, out); }
  ULONG AddRef() override { return owner()->AddRef(); }
  ULONG Release() override { return owner()->Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  HRESULT GetDuration(int64_t* duration) override;
  HRESULT GetCurrentPosition(int64_t* position) override;
  HRESULT get_Duration(double* seconds) override;
  HRESULT get_CurrentPosition(double* seconds) override;

 private:
  vorna::com::ComPtr<IMediaSeeking> upstream();
  IPin* pin_;  // not held: the pin's owner holds this object
};
