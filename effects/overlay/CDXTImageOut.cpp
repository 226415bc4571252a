#include "effects/overlay/CDXTImageOut.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/overlay/InklineUtils.h"
#include "platform/com/Utf.h"
#include "platform/dxt/Composite.h"
#include "platform/dxt/Picture.h"
#include "platform/dxt/Scale.h"
#include "platform/fs/files.h"

namespace vorna::effects {

namespace {

bool inRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

int truncToInt(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int>(v);
}

}  // namespace

CDXTImageOut::CDXTImageOut() : imagePath_(u"c:\\temp\\vornaBug.png") {}

HRESULT CDXTImageOut::setProgress(float progress) {
  if (!(progress >= 0.0f && progress <= 1.0f)) return E_INVALIDARG;
  progress_ = progress;
  return S_OK;
}

HRESULT CDXTImageOut::get_ImagePath(std::u16string* out) const {
  if (!out) return E_POINTER;
  std::lock_guard<std::mutex> lock(pathMutex_);
  *out = imagePath_;
  return S_OK;
}
HRESULT CDXTImageOut::put_ImagePath(std::u16string_view value) {
  std::u16string copy(value);
  std::lock_guard<std::mutex> lock(pathMutex_);
  imagePath_ = std::move(copy);
  return S_OK;
}
HRESULT CDXTImageOut::get_HorizAlign(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = horizAlign_;
  return S_OK;
}
HRESULT CDXTImageOut::put_HorizAlign(int32_t value) {
  if (!inRange(value, 0, 2)) return E_INVALIDARG;
  horizAlign_ = value;
  return S_OK;
}
HRESULT CDXTImageOut::get_VertAlign(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = vertAlign_;
  return S_OK;
}
HRESULT CDXTImageOut::put_VertAlign(int32_t value) {
  if (!inRange(value, 0, 2)) return E_INVALIDARG;
  vertAlign_ = value;
  return S_OK;
}
HRESULT CDXTImageOut::get_HorizScroll(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = horizScroll_;
  return S_OK;
}
HRESULT CDXTImageOut::put_HorizScroll(int32_t value) {
  if (!inRange(value, -1, 1)) return E_INVALIDARG;
  horizScroll_ = value;
  return S_OK;
}
HRESULT CDXTImageOut::get_VertScroll(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = vertScroll_;
  return S_OK;
}
HRESULT CDXTImageOut::put_VertScroll(int32_t value) {
  if (!inRange(value, -1, 1)) return E_INVALIDARG;
  vertScroll_ = value;
  return S_OK;
}
HRESULT CDXTImageOut::get_ImageWidth(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = imageWidth_;
  return S_OK;
}
HRESULT CDXTImageOut::put_ImageWidth(int32_t value) {
  imageWidth_ = value;
  return S_OK;
}
HRESULT CDXTImageOut::get_ImageHeight(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = imageHeight_;
  return S_OK;
}
HRESULT CDXTImageOut::put_ImageHeight(int32_t value) {
  imageHeight_ = value;
  return S_OK;
}
HRESULT CDXTImageOut::get_BkgndMode(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = bkgndMode_;
  return S_OK;
}
HRESULT CDXTImageOut::put_BkgndMode(int32_t value) {
  if (value != 1 && value != 2) return E_INVALIDARG;
  bkgndMode_ = value;
  return S_OK;
}
HRESULT CDXTImageOut::get_BkgndColor(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = InklineUtils::swapRedBlue(bkgndColor_);
  return S_OK;
}
HRESULT CDXTImageOut::put_BkgndColor(int32_t value) {
  if (!inRange(value, 0, 0xFFFFFF)) return E_INVALIDARG;
  bkgndColor_ = InklineUtils::swapRedBlue(value);
  return S_OK;
}
HRESULT CDXTImageOut::get_ImageFade(float* out) const {
  if (!out) return E_POINTER;
  *out = imageFade_;
  return S_OK;
}
HRESULT CDXTImageOut::put_ImageFade(float value) {
  if (!(value >= 0.0f && value <= 1.0f)) return E_INVALIDARG;
  imageFade_ = value;
  return S_OK;
}

CDXTImageOut::Placement CDXTImageOut::place(int pictureWidth, int pictureHeight, int frameWidth, int frameHeight,
                                            float p) const {
  Placement pl;
  if (imageWidth_ >= 0 && imageHeight_ >= 0) {
    pl.width = imageWidth_;
    pl.height = imageHeight_;
  } else {
    // Keeps the picture's size relative to a 640 x 480 frame (32-bit unsigned).
    pl.width = static_cast<uint32_t>(pictureWidth) * static_cast<uint32_t>(frameWidth) / 640u;
    pl.height = static_cast<uint32_t>(pictureHeight) * static_cast<uint32_t>(frameHeight) / 480u;
  }
  const float hp = horizScroll_ < 0 ? 1.0f - p : p;
  const float vp = vertScroll_ < 0 ? 1.0f - p : p;
  if (horizScroll_ != 0) {
    const float off = (1.0f - hp) * static_cast<float>(frameWidth) - hp * static_cast<float>(pl.width);
    pl.x = truncToInt(off);
  } else {
    pl.x = truncToInt(static_cast<double>((frameWidth - pl.width + 2) * horizAlign_ / 2));
  }
  if (vertScroll_ != 0) {
    const float off = (1.0f - vp) * static_cast<float>(frameHeight) - vp * static_cast<float>(pl.height);
    pl.y = truncToInt(off);
  } else {
    const int64_t y1 = (frameHeight - pl.height + 2) * vertAlign_ / 2;
    pl.y = truncToInt(static_cast<double>(y1) - frameHeight * (vertAlign_ - 1) * 0.105);
  }
  return pl;
}

HRESULT CDXTImageOut::preparePicture(int w, int h, dxt::Surface* picture, Placement* where) {
  std::u16string wide;
  get_ImagePath(&wide);
  const std::string path =
      fs::mapFixedPath(vorna::com::toNarrow(wide).value_or(vorna::com::utf16ToUtf8(wide).value_or("")));
  // The decoded picture is reused while the file keeps its name, size and time.
  struct stat st;
  std::memset(&st, 0, sizeof st);
  const bool known = ::stat(path.c_str(), &st) == 0;
  const int64_t size = known ? static_cast<int64_t>(st.st_size) : -1;
  const int64_t time = known ? static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
  if (!known || path != cachedPath_ || size != cachedSize_ || time != cachedTime_) {
    cachedPath_.clear();
    scaledValid_ = false;
    dxt::Image loaded;
    std::string error;
    const HRESULT hr = dxt::loadPicture(path, &loaded, &error);
    ++decodeCount_;
    if (FAILED(hr)) {
      lastError_ = error;
      return hr;
    }
    decoded_ = std::move(loaded);
    cachedPath_ = path;
    cachedSize_ = size;
    cachedTime_ = time;
  }

  *where = place(decoded_.width(), decoded_.height(), w, h, progress_);
  if (where->width <= 0 || where->height <= 0) {
    lastError_ = path + ": picture size " + std::to_string(where->width) + " x " + std::to_string(where->height);
    return E_INVALIDARG;
  }
  if (where->width > INT32_MAX || where->height > INT32_MAX || where->width * where->height > dxt::kMaxPicturePixels) {
    lastError_ =
        path + ": picture size " + std::to_string(where->width) + " x " + std::to_string(where->height) + " too large";
    return E_OUTOFMEMORY;
  }
  const int tw = static_cast<int>(where->width), th = static_cast<int>(where->height);
  if (tw == decoded_.width() && th == decoded_.height()) {
    *picture = decoded_.surface();
    return S_OK;
  }
  if (!scaledValid_ || scaled_.width() != tw || scaled_.height() != th) {
    scaled_ = dxt::Image(tw, th);
    if (!dxt::scale(decoded_.surface(), scaled_.surface())) {
      scaledValid_ = false;
      lastError_ = path + ": cannot scale the picture";
      return E_FAIL;
    }
    scaledValid_ = true;
  }
  *picture = scaled_.surface();
  return S_OK;
}

HRESULT CDXTImageOut::render(const dxt::Surface& input, const dxt::Surface& output, dxt::ContinueFlag& flag) {
  if (input.empty() || output.empty() || input.width != output.width || input.height != output.height) {
    lastError_ = "input and output frames differ in size";
    return E_INVALIDARG;
  }
  const int w = output.width, h = output.height;
  const bool opaque = bkgndMode_ == 2;
  const uint32_t fill = 0xFF000000u | static_cast<uint32_t>(InklineUtils::swapRedBlue(bkgndColor_));

  dxt::Surface picture;
  Placement where;
  const uint32_t weight = dxt::opacityWeight(imageFade_);
  if (imageFade_ != 0.0f) {
    const HRESULT hr = preparePicture(w, h, &picture, &where);
    if (FAILED(hr)) return hr;
  }
  lastError_.clear();

  // The picture's rows and columns that fall inside the frame.
  const int64_t x0 = std::max<int64_t>(where.x, 0), x1 = std::min<int64_t>(int64_t{where.x} + picture.width, w);
  const int64_t y0 = std::max<int64_t>(where.y, 0), y1 = std::min<int64_t>(int64_t{where.y} + picture.height, h);
  const bool visible = imageFade_ != 0.0f && x0 < x1 && y0 < y1;
  for (int y = 0; y < h; ++y) {
    if (!flag.poll()) return S_OK;
    uint32_t* out = output.row(y);
    if (opaque) {
      std::fill(out, out + w, fill);
    } else if (out != input.row(y)) {
      std::memcpy(out, input.row(y), static_cast<size_t>(w) * sizeof(uint32_t));
    }
    if (visible && y >= y0 && y < y1) {
      dxt::overRow(out + x0, picture.row(static_cast<int>(y - where.y)) + (x0 - where.x), static_cast<int>(x1 - x0),
                   weight);
    }
  }
  return S_OK;
}

namespace {

using Img = CDXTImageOut;

template <HRESULT (Img::*Get)(int32_t*) const>
HRESULT getInt(const void* object, PropValue* out) {
  if (!out) return E_POINTER;
  int32_t v = 0;
  const HRESULT hr = (static_cast<const Img*>(object)->*Get)(&v);
  if (SUCCEEDED(hr)) *out = v;
  return hr;
}
template <HRESULT (Img::*Put)(int32_t)>
HRESULT putInt(void* object, const PropValue& value) {
  const int32_t* v = std::get_if<int32_t>(&value);
  return v ? (static_cast<Img*>(object)->*Put)(*v) : E_INVALIDARG;
}
HRESULT getFade(const void* object, PropValue* out) {
  if (!out) return E_POINTER;
  float v = 0;
  const HRESULT hr = static_cast<const Img*>(object)->get_ImageFade(&v);
  if (SUCCEEDED(hr)) *out = v;
  return hr;
}
HRESULT putFade(void* object, const PropValue& value) {
  const float* v = std::get_if<float>(&value);
  return v ? static_cast<Img*>(object)->put_ImageFade(*v) : E_INVALIDARG;
}
HRESULT getPath(const void* object, PropValue* out) {
  if (!out) return E_POINTER;
  std::u16string v;
  const HRESULT hr = static_cast<const Img*>(object)->get_ImagePath(&v);
  if (SUCCEEDED(hr)) *out = std::move(v);
  return hr;
}
HRESULT putPath(void* object, const PropValue& value) {
  const std::u16string* v = std::get_if<std::u16string>(&value);
  return v ? static_cast<Img*>(object)->put_ImagePath(*v) : E_INVALIDARG;
}

constexpr PropType kInt = PropType::Int;

const PropertyRow kRows[] = {
    {"ImagePath", 0x2714, PropType::String, "Image Path",
     "picture file (PNG or JPEG); c:\\temp\\NAME means NAME in the temporary folder", "any text", getPath, putPath},
    {"HorizAlign", 0x2715, kInt, "Horizontal Alignment", "0 left, 1 centre, 2 right", "0, 1 or 2",
     getInt<&Img::get_HorizAlign>, putInt<&Img::put_HorizAlign>},
    {"VertAlign", 0x2716, kInt, "Vertical Alignment", "0 top, 1 centre, 2 bottom", "0, 1 or 2",
     getInt<&Img::get_VertAlign>, putInt<&Img::put_VertAlign>},
    {"HorizScroll", 0x2717, kInt, "Horizontal Scroll", "0 none, 1 right to left, -1 left to right", "-1, 0 or 1",
     getInt<&Img::get_HorizScroll>, putInt<&Img::put_HorizScroll>},
    {"VertScroll", 0x2718, kInt, "Vertical Scroll", "0 none, 1 upward, -1 downward", "-1, 0 or 1",
     getInt<&Img::get_VertScroll>, putInt<&Img::put_VertScroll>},
    {"ImageWidth", 0x2719, kInt, "Image Width", "target width, pixels; negative: sized relative to a 640 x 480 frame",
     "any integer", getInt<&Img::get_ImageWidth>, putInt<&Img::put_ImageWidth>},
    {"ImageHeight", 0x271a, kInt, "Image Height",
     "target height, pixels; negative: sized relative to a 640 x 480 frame", "any integer",
     getInt<&Img::get_ImageHeight>, putInt<&Img::put_ImageHeight>},
    {"BkgndColor", 0x271c, kInt, "Background Color", "background colour 0xRRGGBB (mode 2)", "0 to 0xFFFFFF",
     getInt<&Img::get_BkgndColor>, putInt<&Img::put_BkgndColor>},
    {"BkgndMode", 0x271b, kInt, "Background Mode", "1 the video shows behind the picture, 2 solid background colour",
     "1 or 2", getInt<&Img::get_BkgndMode>, putInt<&Img::put_BkgndMode>},
    {"ImageFade", 0x271d, PropType::Float, "Image Fade", "opacity of the picture", "0.0 to 1.0", getFade, putFade},
};

}  // namespace

PropertyTable CDXTImageOut::propertyTable() { return PropertyTable(kRows); }

}  // namespace vorna::effects
