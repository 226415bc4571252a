// IUnknown, the base of every interface, and CUnknown, the base of every
// object: an atomic reference count and aggregation through a controlling
// unknown.
//
// Interfaces are abstract classes whose methods follow the platform's order;
// each names its identifier as the static member `iid`, so callers write
// `obj->QueryInterface(IDispatch::iid, ...)` or use queryInterface<T>().
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/com/Guid.h"
#include "platform/com/hresult.h"

using ULONG = uint32_t;

struct IUnknown {
  static constexpr IID iid = vorna::com::guid("{00000000-0000-0000-C000-000000000046}");
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

constexpr IID IID_IUnknown = IUnknown::iid;

namespace vorna::com {

// *out = p with a reference added; S_OK. For QueryInterface implementations.
template <class T>
HRESULT getInterface(T* p, void** out) {
  p->AddRef();
  *out = p;
  return S_OK;
}

// Asks obj for T; nullptr when it has no such interface.
template <class T>
T* queryInterface(IUnknown* obj) {
  void* p = nullptr;
  if (!obj || FAILED(obj->QueryInterface(T::iid, &p))) return nullptr;
  return static_cast<T*>(p);
}

// The base of our objects. The object's identity is its non-delegating
// unknown (nonDelegating()); every interface it implements forwards IUnknown
// to owner(), which is the outer object's unknown when the object is
// aggregated and the non-delegating unknown otherwise. Objects start with no
// reference; they delete themselves when the last one goes. Every living
// object holds a module lock (see ModuleLock.h).
class CUnknown {
 public:
  explicit CUnknown(IUnknown* outer);
  virtual ~CUnknown();
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  IUnknown* owner() const { return owner_; }
  IUnknown* nonDelegating() { return &inner_; }
  bool aggregated() const { return owner_ != &inner_; }

  // The object's own answer: IUnknown gives the non-delegating unknown;
  // derived classes add their interfaces and end with this one.
  virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** out);
  ULONG NonDelegatingAddRef();
  ULONG NonDelegatingRelease();

 private:
  class Inner final : public IUnknown {
   public:
    explicit Inner(CUnknown* self) : self_(self) {}
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return self_->NonDelegatingAddRef(); }
    ULONG Release() override { return self_->NonDelegatingRelease(); }

   private:
    CUnknown* self_;
  };

  Inner inner_{this};
  IUnknown* owner_;
  std::atomic<ULONG> refs_{0};
};

// Makes a new object of class T (constructed from outer and args), and asks it
// for iid. Aggregation (outer given) is refused with CLASS_E_NOAGGREGATION
// unless iid is IUnknown. On failure *out is null and the object is gone.
template <class T, class... Args>
HRESULT createObject(IUnknown* outer, REFIID iid, void** out, Args&&... args) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer && !(iid == IUnknown::iid)) return CLASS_E_NOAGGREGATION;
  T* obj = new (std::nothrow) T(outer, static_cast<Args&&>(args)...);
  if (!obj) return E_OUTOFMEMORY;
  obj->NonDelegatingAddRef();
  const HRESULT hr = obj->NonDelegatingQueryInterface(iid, out);
  obj->NonDelegatingRelease();
  return hr;
}

}  // namespace vorna::com

// Inside a class derived from CUnknown: its interfaces' IUnknown methods, all
// forwarded to the controlling unknown.
#define VORNA_DELEGATING_IUNKNOWN                                                                           \
  HRESULT QueryInterface(REFIID iid_, void** out_) override { return owner()->QueryInterface(iid_, out_); } \
  ULONG AddRef() override { return owner()->AddRef(); }                                                     \
  ULONG Release() override { return owner()->Release(); }
