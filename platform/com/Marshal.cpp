/*
 * Provides the free-threaded marshaler as an aggregated object: CoCreateFreeThreadedMarshaler
 * builds it under an outer object. Its IMarshal reports CLSID_InProcFreeMarshaler and a size
 * estimate, but refuses to marshal into or out of streams.
 */
#include "platform/com/Marshal.h"

namespace {

class FreeThreadedMarshaler final : public vorna::com::CUnknown, public IMarshal {
 public:
  explicit FreeThreadedMarshaler(IUnknown* outer) : CUnknown(outer) {}
  VORNA_DELEGATING_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (out && iid == IMarshal::iid) return vorna::com::getInterface(static_cast<IMarshal*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT GetUnmarshalClass(REFIID, void*, DWORD, void*, DWORD, CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_InProcFreeMarshaler;
    return S_OK;
  }
  HRESULT GetMarshalSizeMax(REFIID, void*, DWORD, void*, DWORD, DWORD* size) override {
    if (!size) return E_POINTER;
    *size = sizeof(void*) + sizeof(GUID);
    return S_OK;
  }
  HRESULT MarshalInterface(IStream*, REFIID, void*, DWORD, void*, DWORD) override { return E_NOTIMPL; }
  HRESULT UnmarshalInterface(IStream*, REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ReleaseMarshalData(IStream*) override { return E_NOTIMPL; }
  // No per-connection state is held, so disconnecting succeeds without doing anything.
  HRESULT DisconnectObject(DWORD) override { return S_OK; }
};

}  // namespace

// *marshaler is cleared before outer is checked, so it is null after every failure.
HRESULT CoCreateFreeThreadedMarshaler(IUnknown* outer, IUnknown** marshaler) {
  if (!marshaler) return E_POINTER;
  *marshaler = nullptr;
  if (!outer) return E_POINTER;
  return vorna::com::createObject<FreeThreadedMarshaler>(outer, IUnknown::iid, reinterpret_cast<void**>(marshaler));
}
