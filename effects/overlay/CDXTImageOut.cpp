/*
 * Composites a picture file over every frame, either over the video itself or over a solid colour.
 * render copies the property values once into a Settings value; preparePicture then loads the
 * decoded picture or reuses it, and makes a scaled copy when one is needed. placeWith works out
 * the picture's size and corner from those settings and the progress. Each output row is then
 * copied or filled, and the part of the picture that falls inside the frame is blended onto it.
 * Property values sit in atomics, or under pathMutex_ for the path, and the static table reads and
 * writes them; only render and preparePicture change the cache and lastError_.
 */
#include "effects/overlay/CDXTImageOut.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "effects/overlay/InklineUtils.h"
#include "platform/com/Utf.h"
#include "platform/dxt/Composite.h"
#include "platform/dxt/Picture.h"
#include "platform/dxt/Scale.h"
#include "platform/fs/files.h"

namespace vorna::effects {

namespace {

constexpr char16_t kInitialPath[] = u"c:\\temp\\vornaBug.png";

// Converts with bounds and truncates toward zero: 3e10 gives INT32_MAX and -7.9 gives -7. NaN
// fails the first test, so it gives INT32_MIN.
int truncToInt(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int>(v);
}

}  // namespace

// Every other property starts from its member initializer, and those match the defaults listed in
// the table.
CDXTImageOut::CDXTImageOut() : imagePath_(kInitialPath) {}

HRESULT CDXTImageOut::setProgress(float progress) {
  // The test is written so that NaN fails it too, because every comparison with NaN is false.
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
  // The copy is made before the lock is taken, so the allocation happens outside it and the lock
  // only covers the move.
  std::u16string copy(value);
  std::lock_guard<std::mutex> lock(pathMutex_);
  imagePath_ = std::move(copy);
  return S_OK;
}
HRESULT CDXTImageOut::get_BkgndColor(int32_t* out) const {
  if (!out) return E_POINTER;
  *out = InklineUtils::swapRedBlue(bkgndColor_);
  return S_OK;
}
HRESULT CDXTImageOut::put_BkgndColor(int32_t value) {
  bkgndColor_ = InklineUtils::swapRedBlue(value);
  return S_OK;
}

CDXTImageOut::Settings CDXTImageOut::settings() const {
  // Each value is read on its own, and only the path is read under the lock. The frame then uses
  // this copy, so puts made during the frame do not affect it.
  Settings s;
  get_ImagePath(&s.imagePath);
  s.horizAlign = horizAlign_;
  s.vertAlign = vertAlign_;
  s.horizScroll = horizScroll_;
  s.vertScroll = vertScroll_;
  s.imageWidth = imageWidth_;
  s.imageHeight = imageHeight_;
  s.bkgndMode = bkgndMode_;
  s.bkgndColor = bkgndColor_;
  s.imageFade = imageFade_;
  s.progress = progress_;
  return s;
}

CDXTImageOut::Placement CDXTImageOut::place(int pictureWidth, int pictureHeight, int frameWidth, int frameHeight,
                                            float p) const {
  // Uses the current property values, but takes the progress from p rather than from progress_.
  return placeWith(settings(), pictureWidth, pictureHeight, frameWidth, frameHeight, p);
}

CDXTImageOut::Placement CDXTImageOut::placeWith(const Settings& s, int pictureWidth, int pictureHeight, int frameWidth,
                                                int frameHeight, float p) {
  Placement pl;
  if (s.imageWidth >= 0 && s.imageHeight >= 0) {
    pl.width = s.imageWidth;
    pl.height = s.imageHeight;
  } else {
    // Keeps the picture's size relative to a 640 x 480 frame (32-bit unsigned).
    pl.width = static_cast<uint32_t>(pictureWidth) * static_cast<uint32_t>(frameWidth) / 640u;
    pl.height = static_cast<uint32_t>(pictureHeight) * static_cast<uint32_t>(frameHeight) / 480u;
  }
  // A negative scroll runs the progress backwards. With a positive scroll, p = 0 puts the picture
  // just past the right or bottom edge (off = frame size), and p = 1 puts it just past the left or
  // top edge (off = -size).
  const float hp = s.horizScroll < 0 ? 1.0f - p : p;
  const float vp = s.vertScroll < 0 ? 1.0f - p : p;
  if (s.horizScroll != 0) {
    const float off = (1.0f - hp) * static_cast<float>(frameWidth) - hp * static_cast<float>(pl.width);
    pl.x = truncToInt(off);
  } else {
    // Alignment 0, 1 or 2 gives 0, half or all of the free space plus 2. For a 640-wide frame and
    // a 200-wide picture that is 0, 221 or 442.
    pl.x = truncToInt(static_cast<double>((frameWidth - pl.width + 2) * s.horizAlign / 2));
  }
  if (s.vertScroll != 0) {
    const float off = (1.0f - vp) * static_cast<float>(frameHeight) - vp * static_cast<float>(pl.height);
    pl.y = truncToInt(off);
  } else {
    const int64_t y1 = (frameHeight - pl.height + 2) * s.vertAlign / 2;
    // This is pulled toward the middle by 10.5% of the frame height. For a 480-high frame and a
    // 100-high picture, alignment 0, 1 and 2 give 50, 191 and 331.
    pl.y = truncToInt(static_cast<double>(y1) - frameHeight * (s.vertAlign - 1) * 0.105);
  }
  return pl;
}

HRESULT CDXTImageOut::preparePicture(const Settings& s, int w, int h, dxt::ConstSurface* picture, Placement* where) {
  const std::u16string& wide = s.imagePath;
  // Tries the narrow conversion first, then UTF-8, then an empty path.
  const std::string path =
      fs::mapFixedPath(vorna::com::toNarrow(wide).value_or(vorna::com::utf16ToUtf8(wide).value_or("")));
  // The decoded picture is reused while the file keeps its name, size and time.
  struct stat st;
  std::memset(&st, 0, sizeof st);
  // If the file cannot be stat'ed, it is always reloaded, so a missing file is reported on every
  // frame.
  const bool known = ::stat(path.c_str(), &st) == 0;
  const int64_t size = known ? static_cast<int64_t>(st.st_size) : -1;
  const int64_t time = known ? static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
  if (!known || path != cachedPath_ || size != cachedSize_ || time != cachedTime_) {
    // The cache is cleared before decoding, so a failed load forces a new attempt on the next
    // frame instead of reusing an older picture.
    cachedPath_.clear();
    scaledValid_ = false;
    dxt::Image loaded;
    std::string error;
    const HRESULT hr = dxt::loadPicture(path, &loaded, &error);
    // The count goes up for every attempt, including the ones that fail.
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

  *where = placeWith(s, decoded_.width(), decoded_.height(), w, h, s.progress);
  if (where->width <= 0 || where->height <= 0) {
    lastError_ = path + ": picture size " + std::to_string(where->width) + " x " + std::to_string(where->height);
    return E_INVALIDARG;
  }
  // The product is formed only after both sides are known to fit in 32 bits, so the int64_t
  // multiplication cannot overflow.
  if (where->width > INT32_MAX || where->height > INT32_MAX || where->width * where->height > dxt::kMaxPicturePixels) {
    lastError_ =
        path + ": picture size " + std::to_string(where->width) + " x " + std::to_string(where->height) + " too large";
    return E_OUTOFMEMORY;
  }
  const int tw = static_cast<int>(where->width), th = static_cast<int>(where->height);
  // When the target size equals the file's size, the decoded picture is used as it is and nothing
  // is scaled.
  if (tw == decoded_.width() && th == decoded_.height()) {
    *picture = std::as_const(decoded_).surface();
    return S_OK;
  }
  // The scaled copy is kept while the target size stays the same. Any new decode has already set
  // scaledValid_ to false.
  if (!scaledValid_ || scaled_.width() != tw || scaled_.height() != th) {
    scaled_ = dxt::Image(tw, th);
    if (!dxt::scale(decoded_.surface(), scaled_.surface())) {
      scaledValid_ = false;
      lastError_ = path + ": cannot scale the picture";
      return E_FAIL;
    }
    scaledValid_ = true;
  }
  *picture = std::as_const(scaled_).surface();
  return S_OK;
}

HRESULT CDXTImageOut::render(const dxt::ConstSurface& input, const dxt::Surface& output, dxt::ContinueFlag& flag) {
  // A failure here, or in preparePicture, returns before any row is written.
  if (input.empty() || output.empty() || input.width != output.width || input.height != output.height) {
    lastError_ = "input and output frames differ in size";
    return E_INVALIDARG;
  }
  const int w = output.width, h = output.height;
  // One copy of the values for the whole frame.
  const Settings s = settings();
  // Mode 2 replaces the video with the colour; any other mode shows the input behind the picture.
  const bool opaque = s.bkgndMode == 2;
  const uint32_t fill = 0xFF000000u | static_cast<uint32_t>(InklineUtils::swapRedBlue(s.bkgndColor));

  dxt::ConstSurface picture;
  Placement where;
  const uint32_t weight = dxt::opacityWeight(s.imageFade);
  // A fade of 0 skips loading completely. picture and where then stay empty and visible is false,
  // so a missing file causes no error.
  if (s.imageFade != 0.0f) {
    const HRESULT hr = preparePicture(s, w, h, &picture, &where);
    if (FAILED(hr)) return hr;
  }
  // Cleared only once the picture is ready, so after a failed frame lastError_ keeps the reason.
  lastError_.clear();

  // The picture's rows and columns that fall inside the frame.
  const int64_t x0 = std::max<int64_t>(where.x, 0), x1 = std::min<int64_t>(int64_t{where.x} + picture.width, w);
  const int64_t y0 = std::max<int64_t>(where.y, 0), y1 = std::min<int64_t>(int64_t{where.y} + picture.height, h);
  const bool visible = s.imageFade != 0.0f && x0 < x1 && y0 < y1;
  for (int y = 0; y < h; ++y) {
    // A stop leaves the rows before this one finished and still counts as success.
    if (!flag.poll()) return S_OK;
    uint32_t* out = output.row(y);
    if (opaque) {
      std::fill(out, out + w, fill);
    } else if (out != input.row(y)) {
      std::memcpy(out, input.row(y), static_cast<size_t>(w) * sizeof(uint32_t));
    }
    if (visible && y >= y0 && y < y1) {
      // Picture row y - where.y and column x0 - where.x line up with output pixel x0, so a picture
      // that starts left of or above the frame is clipped.
      dxt::overRow(out + x0, picture.row(static_cast<int>(y - where.y)) + (x0 - where.x), static_cast<int>(x1 - x0),
                   weight);
    }
  }
  return S_OK;
}

HRESULT CDXTImageOut::getProperty(const PropertyRow& row, PropValue* out) const { return table().get(*this, row, out); }

HRESULT CDXTImageOut::putProperty(const PropertyRow& row, const PropValue& value) {
  return table().put(*this, row, value);
}

PropertyTable CDXTImageOut::propertyTable() { return table().rows(); }

const PropertyTableOf<CDXTImageOut>& CDXTImageOut::table() {
  using Img = CDXTImageOut;
  using rows::functions;
  using rows::stored;
  constexpr PropType kInt = PropType::Int;
  const Accepted align = Accepted::oneOf({0, 1, 2}), scroll = Accepted::oneOf({-1, 0, 1});
  // Built once, on the first call. The rows follow the order a property bag is read, not the order
  // of the ids; BkgndColor comes before BkgndMode.
  static const PropertyTableOf<CDXTImageOut> rows = {
      functions<&Img::get_ImagePath, &Img::put_ImagePath>(
          {"ImagePath", 0x2714, PropType::String, "Image Path",
           "picture file (PNG or JPEG); c:\\temp\\NAME means NAME in the temporary folder", Accepted::any(),
           std::u16string(kInitialPath)}),
      stored<&Img::horizAlign_>(
          {"HorizAlign", 0x2715, kInt, "Horizontal Alignment", "0 left, 1 centre, 2 right", align, 1}),
      stored<&Img::vertAlign_>(
          {"VertAlign", 0x2716, kInt, "Vertical Alignment", "0 top, 1 centre, 2 bottom", align, 2}),
      stored<&Img::horizScroll_>(
          {"HorizScroll", 0x2717, kInt, "Horizontal Scroll", "0 none, 1 right to left, -1 left to right", scroll, 0}),
      stored<&Img::vertScroll_>(
          {"VertScroll", 0x2718, kInt, "Vertical Scroll", "0 none, 1 upward, -1 downward", scroll, 0}),
      stored<&Img::imageWidth_>({"ImageWidth", 0x2719, kInt, "Image Width",
                                 "target width, pixels; negative: sized relative to a 640 x 480 frame", Accepted::any(),
                                 -1}),
      stored<&Img::imageHeight_>({"ImageHeight", 0x271a, kInt, "Image Height",
                                  "target height, pixels; negative: sized relative to a 640 x 480 frame",
                                  Accepted::any(), -1}),
      functions<&Img::get_BkgndColor, &Img::put_BkgndColor>({"BkgndColor", 0x271c, kInt, "Background Color",
                                                             "background colour 0xRRGGBB (mode 2)", Accepted::colour(),
                                                             0}),
      stored<&Img::bkgndMode_>({"BkgndMode", 0x271b, kInt, "Background Mode",
                                "1 the video shows behind the picture, 2 solid background colour",
                                Accepted::oneOf({1, 2}), 1}),
      stored<&Img::imageFade_>(
          {"ImageFade", 0x271d, PropType::Float, "Image Fade", "opacity of the picture", Accepted::range(0, 1), 1.0f}),
  };
  return rows;
}

}  // namespace vorna::effects
