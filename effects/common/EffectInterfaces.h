// What a host knows of the effect modules (inkline, flash): class ids,
// ProgIDs, the dispatch interfaces' ids and the image-transform category.
// Besides these, the host reaches effects only through IDispatch and the
// interfaces of platform/. This is the one header of effects/ that the host
// includes.
#pragma once

#include "platform/com/Guid.h"

namespace vorna::effects {

// The DirectX Transform image-transform component category.
constexpr CATID kImageTransformCategory = vorna::com::guid("{C501EDBE-9E70-11D1-9053-00C04FD9189D}");
constexpr IID kIDXEffectIid = vorna::com::guid("{E31FB81B-1335-11D1-8189-0000F87557DB}");

// inkline
constexpr CLSID kInklineEffectClsid = vorna::com::guid("{F29031E1-1308-11D5-B63C-00E0293197BC}");
constexpr CLSID kInklinePropPageClsid = vorna::com::guid("{F29031E2-1308-11D5-B63C-00E0293197BC}");
constexpr CLSID kImageOutEffectClsid = vorna::com::guid("{3AB1D5A1-7AB5-11D5-B63C-00E0293197BC}");
constexpr CLSID kImageOutPropPageClsid = vorna::com::guid("{3AB1D5A2-7AB5-11D5-B63C-00E0293197BC}");
constexpr IID kIDXTInklineEffectIid = vorna::com::guid("{F29031E0-1308-11D5-B63C-00E0293197BC}");
constexpr IID kIDXTImageOutEffectIid = vorna::com::guid("{3AB1D5A0-7AB5-11D5-B63C-00E0293197BC}");
constexpr GUID kInklineLibid = vorna::com::guid("{F29031E3-1308-11D5-B63C-00E0293197BC}");
constexpr const char* kInklineEffectProgId = "DXImageTransform.Vorna.DXTInklineEffect";
constexpr const char* kImageOutEffectProgId = "DXImageTransform.Vorna.DXTImageOutEffect";

// flash
constexpr CLSID kFlashEffectClsid = vorna::com::guid("{A83362E3-941E-4D36-8A4C-AC6EE5FB0D7B}");
constexpr CLSID kFlashPropPageClsid = vorna::com::guid("{3B62A8E8-A3FA-4638-94A0-184BC69F20FD}");
constexpr IID kIDXTFlashEffectIid = vorna::com::guid("{A83362E2-941E-4D36-8A4C-AC6EE5FB0D7B}");
constexpr GUID kFlashLibid = vorna::com::guid("{C9FD8996-E800-487C-8445-DF8B18B0B931}");
constexpr const char* kFlashEffectProgId = "DXImageTransform.Vorna.DXTFlashEffect";

}  // namespace vorna::effects
