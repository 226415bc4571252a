// Persistence in storages, property pages and object safety: the interfaces
// an embeddable object answers besides IPersistPropertyBag (PropertyBag.h).
#pragma once

#include "platform/com/PropertyBag.h"
#include "platform/com/Unknown.h"

using DWORD = uint32_t;
struct IStorage;

struct IPersistStorage : IPersist {
  static constexpr IID iid = vorna::com::guid("{0000010A-0000-0000-C000-000000000046}");
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT InitNew(IStorage* storage) = 0;
  virtual HRESULT Load(IStorage* storage) = 0;
  virtual HRESULT Save(IStorage* storage, BOOL sameAsLoad) = 0;
  virtual HRESULT SaveCompleted(IStorage* storage) = 0;
  virtual HRESULT HandsOffStorage() = 0;
};

constexpr IID IID_IPersistStream = vorna::com::guid("{00000109-0000-0000-C000-000000000046}");

// A counted array of GUIDs; pElems comes from the task allocator (the caller
// frees it with CoTaskMemFree).
struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};

struct ISpecifyPropertyPages : IUnknown {
  static constexpr IID iid = vorna::com::guid("{B196B28B-BAB4-101A-B69C-00AA00341D07}");
  virtual HRESULT GetPages(CAUUID* pages) = 0;
};

constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 1;
constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 2;

struct IObjectSafety : IUnknown {
  static constexpr IID iid = vorna::com::guid("{CB5BDC81-93C1-11CF-8F20-00805F2CD064}");
  virtual HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) = 0;
  virtual HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) = 0;
};
