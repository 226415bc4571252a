// The filter-graph interfaces our filters and graph speak: filters, pins,
// media samples, the graph's event sink, file sinks and position control.
// Each interface lists its methods in the platform's order; we carry the
// ones our graph calls.
#pragma once

#include <cstdint>

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"
#include "platform/dshow/MediaType.h"

enum FILTER_STATE : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// Status and event codes.
constexpr HRESULT VFW_S_NO_STOP_TIME = 0x00040270;  // only the start time is set; the stop is derived
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = static_cast<HRESULT>(0x80040249u);
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025Fu);
constexpr HRESULT VFW_E_TIMEOUT = static_cast<HRESULT>(0x8004025Eu);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_INVALID_DIRECTION = static_cast<HRESULT>(0x80040208u);
constexpr HRESULT VFW_E_RUNTIME_ERROR = static_cast<HRESULT>(0x8004020Bu);

constexpr int32_t EC_COMPLETE = 0x01;
constexpr int32_t EC_USERABORT = 0x02;
constexpr int32_t EC_ERRORABORT = 0x03;

constexpr uint32_t MERIT_DO_NOT_USE = 0x200000;

struct IBaseFilter;
struct IPin;

struct IMediaSample : IUnknown {
  static constexpr IID iid = vorna::com::guid("{56A8689A-0AD4-11CE-B03A-0020AF0BA770}");
  virtual HRESULT GetPointer(uint8_t** buffer) = 0;
  virtual int32_t GetSize() = 0;
  // S_OK with both times; VFW_S_NO_STOP_TIME when only the start was set
  // (the stop is then start + 1); VFW_E_SAMPLE_TIME_NOT_SET without a start.
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  // start null: no times; stop null: only the start.
  virtual HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) = 0;
  virtual int32_t GetActualDataLength() = 0;
  virtual HRESULT SetActualDataLength(int32_t length) = 0;
};

// The graph's side of a filter: where filters send their events.
struct IMediaEventSink : IUnknown {
  static constexpr IID iid = vorna::com::guid("{56A868A2-0AD4-11CE-B03A-0020AF0BA770}");
  virtual HRESULT Notify(int32_t code, intptr_t param1, intptr_t param2) = 0;
};

struct IFilterGraph : IUnknown {
  static constexpr IID iid = vorna::com::guid("{56A8689F-0AD4-11CE-B03A-0020AF0BA770}");
};

struct FILTER_INFO {
  char16_t achName[128];
  IFilterGraph* pGraph;
};

struct PIN_INFO {
  IBaseFilter* pFilter;
  PIN_DIRECTION dir;
  char16_t achName[128];
};

struct IPersist : IUnknown {
  static constexpr IID iid = vorna::com::guid("{0000010C-0000-0000-C000-000000000046}");
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IMediaFilter : IPersist {
  static constexpr IID iid = vorna::com::guid("{56A86899-0AD4-11CE-B03A-0020AF0BA770}");
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  virtual HRESULT GetState(uint32_t timeoutMs, FILTER_STATE* state) = 0;
};

struct IBaseFilter : IMediaFilter {
  static constexpr IID iid = vorna::com::guid("{56A86895-0AD4-11CE-B03A-0020AF0BA770}");
  // Pins by index (our stand-in for pin enumeration): null past the last.
  virtual int GetPinCount() = 0;
  virtual IPin* GetPin(int n) = 0;
  virtual HRESULT FindPin(LPCOLESTR id, IPin** pin) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCOLESTR name) = 0;
  virtual HRESULT QueryVendorInfo(LPOLESTR* info) = 0;
};

struct IPin : IUnknown {
  static constexpr IID iid = vorna::com::guid("{56A86891-0AD4-11CE-B03A-0020AF0BA770}");
  virtual HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
  virtual HRESULT QueryId(LPOLESTR* id) = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT QueryInternalConnections(IPin** pins, uint32_t* count) = 0;
  virtual HRESULT EndOfStream() = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

struct IMemInputPin : IUnknown {
  static constexpr IID iid = vorna::com::guid("{56A8689D-0AD4-11CE-B03A-0020AF0BA770}");
  virtual HRESULT Receive(IMediaSample* sample) = 0;
  virtual HRESULT ReceiveMultiple(IMediaSample** samples, int32_t count, int32_t* processed) = 0;
  virtual HRESULT ReceiveCanBlock() = 0;
};

struct IFileSinkFilter : IUnknown {
  static constexpr IID iid = vorna::com::guid("{A2104830-7C70-11CF-8BCE-00AA00A3F1A6}");
  virtual HRESULT SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) = 0;
};

// Position control through a renderer; our pass-through forwards both to
// the pin upstream.
struct IMediaSeeking : IUnknown {
  static constexpr IID iid = vorna::com::guid("{36B73880-C2C8-11CF-8B46-00805F6CEF60}");
  virtual HRESULT GetDuration(int64_t* duration) = 0;
  virtual HRESULT GetCurrentPosition(int64_t* position) = 0;
};

struct IMediaPosition : IUnknown {
  static constexpr IID iid = vorna::com::guid("{56A868B2-0AD4-11CE-B03A-0020AF0BA770}");
  virtual HRESULT get_Duration(double* seconds) = 0;
  virtual HRESULT get_CurrentPosition(double* seconds) = 0;
};
