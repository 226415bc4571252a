// Picture files (PNG, JPEG) read into ARGB32 images with straight alpha.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/hresult.h"
#include "platform/dxt/Surface.h"

namespace dxt {

// Statuses of a failed load besides E_FAIL (corrupt or unknown content) and
// E_OUTOFMEMORY (a picture larger than the limits below).
constexpr HRESULT kPictureNotFound = static_cast<HRESULT>(0x80070002u);      // no such file
constexpr HRESULT kPictureAccessDenied = static_cast<HRESULT>(0x80070005u);  // not readable

// Larger pictures are refused before any pixel memory is taken.
constexpr int kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t{1} << 26;

// Reads a PNG (any colour type and depth; transparency kept) or a JPEG
// (opaque), told apart by content, not by name. On success *image holds the
// picture and S_OK is returned; on failure *image is left as it was, the
// status says why and *error (when given) names the file and the reason.
HRESULT loadPicture(const std::string& path, Image* image, std::string* error = nullptr);

}  // namespace dxt
