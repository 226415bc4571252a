// What a host knows of the analyser modules (sonvex, optrix): their class
// ids and the analysers' own interface. Besides the descriptor reader, this is
// the one header of analysis/ that the host includes.
#pragma once

#include <cstdint>

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"

namespace vorna::analysis {

constexpr CLSID kMusicAnalyserClsid = vorna::com::guid("{12379C41-9EC4-11D4-B63B-00E0293197BC}");
constexpr CLSID kVideoAnalyserClsid = vorna::com::guid("{17865D21-9DDA-11D4-B63B-00E0293197BC}");

// Reported with EC_ERRORABORT by the video analyser when its stream ended
// without a single frame (no descriptor is then written).
constexpr HRESULT kNoFramesError = static_cast<HRESULT>(0x80040300u);

}  // namespace vorna::analysis

using REFERENCE_TIME = int64_t;  // 100-ns units

// The analysers' own interface; no type library describes it, callers reach
// it by its id and method order.
struct IMediaAnalyser : IUnknown {
  static constexpr IID iid = vorna::com::guid("{92BF4CC1-E71F-11D4-B63B-00E0293197BC}");
  // Start and stop time of the last sample received; E_POINTER for a null pointer.
  virtual HRESULT GetSampleTimes(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  // The source media file named in the descriptor.
  virtual HRESULT SetSourceFileName(LPCOLESTR name) = 0;
  // 0x20200 for the music analyser, 0x20100 for the video analyser.
  virtual HRESULT GetVersion(uint32_t* version) = 0;
};

// Ours, beside the analysers' interface: why the analyser last refused a media
// type or could not end its stream, in its own words, so that a host can show
// the reason and not only a status.
struct IAnalyserDiagnostics : IUnknown {
  static constexpr IID iid = vorna::com::guid("{7BD47E1E-43F1-45C0-85F3-FFBC11CDABE7}");
  // S_OK and the text (the caller frees it with SysFreeString); S_FALSE and
  // null when nothing was refused; E_POINTER for a null pointer.
  virtual HRESULT GetLastProblem(BSTR* text) = 0;
};
