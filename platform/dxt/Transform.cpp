/*
 * Implements the shared machinery of an effect object. A single mutex, lock_, guards the bound
 * frames, lastError_ and both sites. Setup validates and stores the frame views. Execute holds the
 * lock for the whole frame while it calls the derived work() with the current progress. Progress,
 * duration and the generation count are atomics written under the lock and read without it. Setup,
 * the Progress setter and a changed Duration each advance the generation. Site pointers are held
 * with a reference taken on set and released on replacement or destruction. Interface queries are
 * routed by IID to the matching base, and anything else goes to CUnknown.
 */
#include "platform/dxt/Transform.h"

#include <cmath>

#include "platform/com/Bstr.h"

namespace dxt {

TransformBase::TransformBase(IUnknown* outer, const CLSID& clsid) : CUnknown(outer), clsid_(clsid) {}

TransformBase::~TransformBase() {
  // Releases the references taken by SetSite and SetClientSite.
  if (site_) site_->Release();
  if (clientSite_) clientSite_->Release();
}

HRESULT TransformBase::NonDelegatingQueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  using vorna::com::getInterface;
  if (riid == IDXTransform::iid || riid == IDXBaseObject::iid)
    return getInterface(static_cast<IDXTransform*>(this), out);
  if (riid == IDXTransformError::iid) return getInterface(static_cast<IDXTransformError*>(this), out);
  if (riid == IDXSurfacePick::iid) return getInterface(static_cast<IDXSurfacePick*>(this), out);
  if (riid == IObjectWithSite::iid) return getInterface(static_cast<IObjectWithSite*>(this), out);
  if (riid == IOleObject::iid) return getInterface(static_cast<IOleObject*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(riid, out);
}

HRESULT TransformBase::GetGenerationId(ULONG* id) {
  if (!id) return E_POINTER;
  *id = generation_.load();
  return S_OK;
}

HRESULT TransformBase::IncrementGenerationId(BOOL) {
  // Taking the lock makes the increment wait for a frame that is being rendered.
  std::lock_guard hold(lock_);
  generation_.fetch_add(1);
  return S_OK;
}

HRESULT TransformBase::GetObjectSize(ULONG* size) {
  if (!size) return E_POINTER;
  *size = static_cast<ULONG>(sizeof *this);
  return S_OK;
}

HRESULT TransformBase::Setup(const ConstSurface* inputs, ULONG inputCount, const Surface* outputs, ULONG outputCount,
                             DWORD) {
  // The counts are checked first, so wrong counts with null arrays give E_INVALIDARG.
  if (inputCount != 1 || outputCount != 1) return E_INVALIDARG;
  if (!inputs || !outputs) return E_POINTER;
  const ConstSurface& in = inputs[0];
  const Surface& out = outputs[0];
  if (in.empty() || out.empty() || in.width != out.width || in.height != out.height) return E_INVALIDARG;
  // A stride below the width would make rows overlap, so it is refused. All checks run before the
  // lock is taken, so a refused binding keeps the earlier one.
  if (in.stride < in.width || out.stride < out.width) return E_INVALIDARG;
  std::lock_guard hold(lock_);
  input_ = in;
  output_ = out;
  setUp_ = true;
  generation_.fetch_add(1);
  return S_OK;
}

HRESULT TransformBase::Execute(const GUID*, const DXBNDS* bounds, const DXVEC*) {
  std::lock_guard hold(lock_);
  if (!setUp_) return DXTERR_UNINITIALIZED;
  // Only the whole output is accepted. For example, a 640 x 480 output accepts {0, 0, 640, 480}.
  if (bounds &&
      (bounds->left != 0 || bounds->top != 0 || bounds->right != output_.width || bounds->bottom != output_.height)) {
    return E_INVALIDARG;
  }
  lastError_.clear();
  // The flag is reset so that a stop request left over from an earlier frame does not cut this
  // frame short.
  flag_.set(true);
  const HRESULT hr = work(progress_.load(), input_, output_, flag_, &lastError_);
  // Any reason work wrote on a successful frame is dropped, so the text describes only failures.
  if (SUCCEEDED(hr)) lastError_.clear();
  return hr;
}

HRESULT TransformBase::GetQuality(float*) { return E_NOTIMPL; }
HRESULT TransformBase::SetQuality(float) { return E_NOTIMPL; }

HRESULT TransformBase::GetLastErrorDescription(BSTR* text) {
  if (!text) return E_POINTER;
  std::lock_guard hold(lock_);
  *text = vorna::com::bstrFromUtf8(lastError_);
  // A null BSTR from the conversion is reported as E_OUTOFMEMORY.
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT TransformBase::PointPick(const DXVEC* point, ULONG* inputIndex, DXVEC* inputPoint, uint8_t* weight) {
  if (!point || !inputIndex || !inputPoint || !weight) return E_POINTER;
  std::lock_guard hold(lock_);
  if (!setUp_) return DXTERR_UNINITIALIZED;
  // Coordinates equal to the width or height are outside. The out parameters are then left
  // untouched.
  if (point->x < 0 || point->y < 0 || point->x >= output_.width || point->y >= output_.height) return S_FALSE;
  *inputIndex = 0;
  *inputPoint = *point;
  *weight = 255;
  return S_OK;
}

HRESULT TransformBase::SetSite(IUnknown* site) {
  // AddRef comes before the old site is released, so setting the same site again cannot drop its
  // last reference.
  if (site) site->AddRef();
  std::lock_guard hold(lock_);
  if (site_) site_->Release();
  site_ = site;
  return S_OK;
}

HRESULT TransformBase::GetSite(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::lock_guard hold(lock_);
  // QueryInterface adds the reference the caller owns.
  return site_ ? site_->QueryInterface(riid, out) : E_FAIL;
}

HRESULT TransformBase::SetClientSite(IUnknown* site) {
  if (site) site->AddRef();
  std::lock_guard hold(lock_);
  if (clientSite_) clientSite_->Release();
  clientSite_ = site;
  return S_OK;
}

HRESULT TransformBase::GetClientSite(IUnknown** site) {
  if (!site) return E_POINTER;
  std::lock_guard hold(lock_);
  *site = clientSite_;
  // The reference is added for the caller, who must release it.
  if (clientSite_) clientSite_->AddRef();
  return S_OK;
}

HRESULT TransformBase::GetUserClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

HRESULT TransformBase::Close(DWORD) { return S_OK; }

HRESULT TransformBase::capabilitiesMember(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = 0;
  return S_OK;
}

HRESULT TransformBase::progressMember(float* out) const {
  if (!out) return E_POINTER;
  *out = progress_.load();
  return S_OK;
}

HRESULT TransformBase::putProgressMember(float value) {
  // Written in negated form so that NaN is refused. The generation advances even when the value is
  // unchanged.
  if (!(value >= 0.0f && value <= 1.0f)) return E_INVALIDARG;
  std::lock_guard hold(lock_);
  progress_.store(value);
  generation_.fetch_add(1);
  return S_OK;
}

HRESULT TransformBase::stepResolutionMember(float* out) const {
  if (!out) return E_POINTER;
  *out = 0.0f;
  return S_OK;
}

HRESULT TransformBase::durationMember(float* out) const {
  if (!out) return E_POINTER;
  *out = duration_.load();
  return S_OK;
}

HRESULT TransformBase::putDurationMember(float value) {
  if (!(value > 0.0f)) return E_INVALIDARG;  // not-a-number too
  // Returning early for an equal value keeps the generation unchanged. This comparison reads
  // duration_ without the lock.
  if (value == duration_.load()) return S_OK;
  std::lock_guard hold(lock_);
  duration_.store(value);
  generation_.fetch_add(1);
  return S_OK;
}

}  // namespace dxt
