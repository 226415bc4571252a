// The picture loader on arbitrary bytes (as a file, since it reads files):
// a picture within the size limits, or a failure naming the reason, with the
// caller's image untouched.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "FuzzSupport.h"
#include "platform/dxt/Picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = vorna::fuzz::scratchFolder() + "/picture";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  dxt::Image image(3, 2, 0x12345678);
  std::string error;
  HRESULT hr = dxt::loadPicture(path, &image, &error);
  if (SUCCEEDED(hr)) {
    if (image.width() <= 0 || image.height() <= 0 || image.width() > dxt::kMaxPictureSide ||
        image.height() > dxt::kMaxPictureSide ||
        image.pixels().size() != static_cast<size_t>(image.width()) * static_cast<size_t>(image.height()))
      __builtin_trap();
  } else {
    if (error.empty() || image.width() != 3 || image.height() != 2 || image.at(2, 1) != 0x12345678) __builtin_trap();
  }
  return 0;
}
