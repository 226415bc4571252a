// IMarshal and the free-threaded marshaler. Our objects live in one process
// with no apartments, so every interface pointer is usable from any thread;
// an object says so by aggregating the free-threaded marshaler, which answers
// IMarshal for it. Marshaling into streams is not supported (there is no
// stream to marshal into in this process).
#pragma once

#include "platform/com/Unknown.h"

struct IStream;
using DWORD = uint32_t;

struct IMarshal : IUnknown {
  static constexpr IID iid = vorna::com::guid("{00000003-0000-0000-C000-000000000046}");
  virtual HRESULT GetUnmarshalClass(REFIID riid, void* object, DWORD destContext, void* reserved, DWORD flags,
                                    CLSID* clsid) = 0;
  virtual HRESULT GetMarshalSizeMax(REFIID riid, void* object, DWORD destContext, void* reserved, DWORD flags,
                                    DWORD* size) = 0;
  virtual HRESULT MarshalInterface(IStream* stream, REFIID riid, void* object, DWORD destContext, void* reserved,
                                   DWORD flags) = 0;
  virtual HRESULT UnmarshalInterface(IStream* stream, REFIID riid, void** out) = 0;
  virtual HRESULT ReleaseMarshalData(IStream* stream) = 0;
  virtual HRESULT DisconnectObject(DWORD reserved) = 0;
};

constexpr CLSID CLSID_InProcFreeMarshaler = vorna::com::guid("{0000033A-0000-0000-C000-000000000046}");

// Makes the free-threaded marshaler, aggregated by outer (required), and
// gives its non-delegating unknown: the outer object's QueryInterface passes
// IMarshal requests to it. E_POINTER for a null outer or out.
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshaler);
