// The transform interfaces every effect object answers, and TransformBase,
// the shared part of an effect object: one required input and one output of
// the same size, the object lock every Execute holds for the whole frame,
// Progress and Duration with the generation count, hit-testing and the
// object's site.
//
// A host binds the frames with Setup, then for every frame puts Progress and
// calls Execute, which runs the effect's work procedure once under the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"
#include "platform/dxt/ContinueFlag.h"
#include "platform/dxt/Surface.h"

using BOOL = int32_t;
using DWORD = uint32_t;

// Execute before Setup.
constexpr HRESULT DXTERR_UNINITIALIZED = static_cast<HRESULT>(0x887A0001u);

// A region of the output, in samples (right and bottom exclusive).
struct DXBNDS {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct DXVEC {
  int32_t x;
  int32_t y;
};

struct IDXBaseObject : IUnknown {
  static constexpr IID iid = vorna::com::guid("{17B59B2B-9CC8-11D1-9053-00C04FD9189D}");
  // Advances on every change that alters what Execute produces.
  virtual HRESULT GetGenerationId(ULONG* id) = 0;
  virtual HRESULT IncrementGenerationId(BOOL refreshChildren) = 0;
  virtual HRESULT GetObjectSize(ULONG* size) = 0;
};

struct IDXTransform : IDXBaseObject {
  static constexpr IID iid = vorna::com::guid("{30A5FB78-E11F-11D1-9064-00C04FD9189D}");
  // Binds the frames: exactly one input and one output, both non-empty and of
  // the same size; E_INVALIDARG otherwise (the earlier binding stays). The
  // frames are the caller's and must outlive their use. The inputs are
  // read-only views: the transform never writes them.
  virtual HRESULT Setup(const dxt::ConstSurface* inputs, ULONG inputCount, const dxt::Surface* outputs,
                        ULONG outputCount, DWORD flags) = 0;
  // Renders one frame of the bound input into every sample of the bound
  // output. bounds null or the whole output; a partial region is refused with
  // E_INVALIDARG. DXTERR_UNINITIALIZED before Setup. requestId and placement
  // are not used (null is fine).
  virtual HRESULT Execute(const GUID* requestId, const DXBNDS* bounds, const DXVEC* placement) = 0;
  virtual HRESULT GetQuality(float* quality) = 0;  // E_NOTIMPL
  virtual HRESULT SetQuality(float quality) = 0;   // E_NOTIMPL
};

// Why the last Execute failed, where the effect can say more than its status
// ("cannot read picture.png: no such file"). Empty after a frame that
// succeeded, or when the status says all there is.
struct IDXTransformError : IUnknown {
  static constexpr IID iid = vorna::com::guid("{6C1E9D52-3F0B-4A47-9A61-0D2C7B5E8A13}");
  virtual HRESULT GetLastErrorDescription(BSTR* text) = 0;  // caller frees; E_POINTER for null
};

struct IDXEffect : IDispatch {
  static constexpr IID iid = vorna::com::guid("{E31FB81B-1335-11D1-8189-0000F87557DB}");
  virtual HRESULT get_Capabilities(int32_t* out) = 0;
  virtual HRESULT get_Progress(float* out) = 0;
  virtual HRESULT put_Progress(float value) = 0;
  virtual HRESULT get_StepResolution(float* out) = 0;
  virtual HRESULT get_Duration(float* out) = 0;
  virtual HRESULT put_Duration(float value) = 0;
};

constexpr DISPID DISPID_DXE_CAPABILITIES = 0x2710;
constexpr DISPID DISPID_DXE_PROGRESS = 0x2711;
constexpr DISPID DISPID_DXE_STEPRESOLUTION = 0x2712;
constexpr DISPID DISPID_DXE_DURATION = 0x2713;

struct IDXSurfacePick : IUnknown {
  static constexpr IID iid = vorna::com::guid("{30A5FB79-E11F-11D1-9064-00C04FD9189D}");
  // The input sample a point of the output comes from: input 0, the same
  // point, weight 255. S_FALSE for a point outside the output.
  virtual HRESULT PointPick(const DXVEC* point, ULONG* inputIndex, DXVEC* inputPoint, uint8_t* weight) = 0;
};

struct IObjectWithSite : IUnknown {
  static constexpr IID iid = vorna::com::guid("{FC4801A3-2BA9-11CF-A229-00AA003D7352}");
  virtual HRESULT SetSite(IUnknown* site) = 0;
  virtual HRESULT GetSite(REFIID riid, void** out) = 0;  // E_FAIL without a site
};

// The embedding interface, reduced to what a transform answers: its client
// site and class. Everything else of embedding has no meaning for a frame
// transform.
struct IOleObject : IUnknown {
  static constexpr IID iid = vorna::com::guid("{00000112-0000-0000-C000-000000000046}");
  virtual HRESULT SetClientSite(IUnknown* site) = 0;
  virtual HRESULT GetClientSite(IUnknown** site) = 0;
  virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
  virtual HRESULT Close(DWORD saveOption) = 0;
};

namespace dxt {

// The base of an effect object. A derived class adds its dispatch interface
// (derived from IDXEffect, whose members it forwards to the *Member functions
// here) and implements work().
class TransformBase : public vorna::com::CUnknown,
                      public IDXTransform,
                      public IDXTransformError,
                      public IDXSurfacePick,
                      public IObjectWithSite,
                      public IOleObject {
 public:
  TransformBase(IUnknown* outer, const CLSID& clsid);
  ~TransformBase() override;
  VORNA_DELEGATING_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IDXBaseObject
  HRESULT GetGenerationId(ULONG* id) override;
  HRESULT IncrementGenerationId(BOOL refreshChildren) override;
  HRESULT GetObjectSize(ULONG* size) override;
  // IDXTransform
  HRESULT Setup(const ConstSurface* inputs, ULONG inputCount, const Surface* outputs, ULONG outputCount,
                DWORD flags) override;
  HRESULT Execute(const GUID* requestId, const DXBNDS* bounds, const DXVEC* placement) override;
  HRESULT GetQuality(float* quality) override;
  HRESULT SetQuality(float quality) override;
  // IDXTransformError
  HRESULT GetLastErrorDescription(BSTR* text) override;
  // IDXSurfacePick
  HRESULT PointPick(const DXVEC* point, ULONG* inputIndex, DXVEC* inputPoint, uint8_t* weight) override;
  // IObjectWithSite
  HRESULT SetSite(IUnknown* site) override;
  HRESULT GetSite(REFIID riid, void** out) override;
  // IOleObject
  HRESULT SetClientSite(IUnknown* site) override;
  HRESULT GetClientSite(IUnknown** site) override;
  HRESULT GetUserClassID(CLSID* clsid) override;
  HRESULT Close(DWORD saveOption) override;

  // The IDXEffect members.
  HRESULT capabilitiesMember(int32_t* out) const;
  HRESULT progressMember(float* out) const;
  HRESULT putProgressMember(float value);
  HRESULT stepResolutionMember(float* out) const;
  HRESULT durationMember(float* out) const;
  HRESULT putDurationMember(float value);

  const CLSID& classId() const { return clsid_; }
  // Cleared to ask a running frame to stop early (it still succeeds).
  ContinueFlag& continueFlag() { return flag_; }

 protected:
  // Renders one frame: reads input, writes every sample of output (same
  // size). Runs under the object lock, so never twice at once. A failure
  // may set *reason to say more than the status.
  virtual HRESULT work(float progress, const ConstSurface& input, const Surface& output, ContinueFlag& flag,
                       std::string* reason) = 0;

 private:
  IUnknown* site_ = nullptr;
  IUnknown* clientSite_ = nullptr;
  CLSID clsid_;

  mutable std::mutex lock_;  // the object lock
  ConstSurface input_;
  Surface output_;
  bool setUp_ = false;
  // Written under the lock; read without it.
  std::atomic<float> progress_{0.0f};
  std::atomic<float> duration_{0.5f};
  std::atomic<ULONG> generation_{0};
  std::string lastError_;
  ContinueFlag flag_;
};

}  // namespace dxt
