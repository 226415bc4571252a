// CDXTInkline: the per-frame work (layout, plain and supersampled frames).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "effects/overlay/CDXTInkline.h"
#include "effects/overlay/InklineUtils.h"
#include "platform/dxt/Scale.h"

namespace vorna::effects {

namespace {

// c x w / 255 (mul255) of the two channels in bits 0-7 and 16-23 of x at once.
inline uint32_t mulLanes(uint32_t x, uint32_t w) {
  const uint32_t t = x * w + 0x00800080u;
  return ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

// mul255(t, a) + mul255(b, 255 - a) per channel, alpha included.
inline uint32_t blend(uint32_t t, uint32_t b, uint32_t a, uint32_t ia) {
  const uint32_t rb = mulLanes(t & 0x00FF00FFu, a) + mulLanes(b & 0x00FF00FFu, ia);
  const uint32_t ag = mulLanes((t >> 8) & 0x00FF00FFu, a) + mulLanes((b >> 8) & 0x00FF00FFu, ia);
  return rb | (ag << 8);
}

// Kernel weights of the 3 x 3 down-sampling: corners, edges, centre (sum 255).
constexpr uint32_t kCorner = 15, kEdge = 30, kCentre = 75;

// The 3 x 3 block whose top-left sample is p (rows stride apart), filtered.
inline uint32_t downsample(const uint32_t* p, ptrdiff_t stride) {
  const uint32_t* r0 = p;
  const uint32_t* r1 = p + stride;
  const uint32_t* r2 = p + 2 * stride;
  const uint32_t corner[4] = {r0[0], r0[2], r2[0], r2[2]};
  const uint32_t edge[4] = {r0[1], r1[0], r1[2], r2[1]};
  uint32_t rb = mulLanes(r1[1] & 0x00FF00FFu, kCentre);
  uint32_t ag = mulLanes((r1[1] >> 8) & 0x00FF00FFu, kCentre);
  for (int i = 0; i < 4; ++i) {
    rb += mulLanes(corner[i] & 0x00FF00FFu, kCorner) + mulLanes(edge[i] & 0x00FF00FFu, kEdge);
    ag += mulLanes((corner[i] >> 8) & 0x00FF00FFu, kCorner) + mulLanes((edge[i] >> 8) & 0x00FF00FFu, kEdge);
  }
  return rb | (ag << 8);
}

// Truncation toward zero of a float, saturated to int.
int truncToInt(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int>(v);
}

void copyRow(uint32_t* dst, const uint32_t* src, int width) {
  if (dst != src) std::memcpy(dst, src, static_cast<size_t>(width) * sizeof(uint32_t));
}

}  // namespace

namespace {

// The opaque background sample of a stored background colour.
uint32_t backgroundSample(int32_t stored) {
  return 0xFF000000u | static_cast<uint32_t>(InklineUtils::swapRedBlue(stored));
}

// Row y of what lies behind the text: the background colour when opaque,
// else the input row.
void writeBackgroundRow(const dxt::ConstSurface& input, const dxt::Surface& output, int y, bool opaque, uint32_t fill) {
  uint32_t* out = output.row(y);
  if (opaque) {
    std::fill(out, out + output.width, fill);
  } else {
    copyRow(out, input.row(y), output.width);
  }
}

// One axis of the text box, as [start, end): moving across the frame with the
// progress value p when scrolling, else aligned (0 start, 1 centre, 2 end)
// inside the margin.
std::pair<int, int> placeAxis(int32_t scroll, int32_t align, float p, int frame, int size, int margin) {
  if (scroll != 0) {
    const int start = truncToInt((1.0f - p) * static_cast<float>(frame) - p * static_cast<float>(size));
    return {start, start + size};
  }
  if (align == 1) {
    const int d = (frame - size) / 2;
    return {d, frame - d};
  }
  if (align == 0) return {margin, margin + size};
  return {frame - margin - size, frame - margin};
}

}  // namespace

bool CDXTInkline::layout(int bufferWidth, int bufferHeight, float p) {
  return layoutWith(settings(), bufferWidth, bufferHeight, p);
}

bool CDXTInkline::layoutWith(const Settings& s, int bufferWidth, int bufferHeight, float p) {
  layout_ = Layout{};
  layout_.textRect = {0, 0, bufferWidth, bufferHeight};
  gdi::Font* f = s.font.get();
  const std::u16string& text = s.text;
  const int32_t horizAlign = s.horizAlign, vertAlign = s.vertAlign;
  const int32_t horizScroll = s.horizScroll, vertScroll = s.vertScroll;
  const int32_t shadowX = s.shadowX, shadowY = s.shadowY;
  layout_.horizAlign = horizAlign;
  layout_.shadowX = shadowX;
  layout_.shadowY = shadowY;
  const int bw = bufferWidth, bh = bufferHeight;
  int marginX = truncToInt(bw * 0.1), marginY = truncToInt(bh * 0.1);
  layout_.marginX = marginX;
  layout_.marginY = marginY;
  const float hp = horizScroll < 0 ? 1.0f - p : p;
  const float vp = vertScroll < 0 ? 1.0f - p : p;
  const int availW = bw - 2 * marginX, availH = bh - 2 * marginY;
  if (!f) return false;  // no metrics: nothing is drawn
  const int avgChar = f->averageCharWidth();
  const gdi::TextExtent extent = gdi::measureText(*f, text, availW, static_cast<gdi::Align>(horizAlign));
  const int tw = extent.width, th = extent.height;

  // Side allowance; a box wider than the wrap width eats into the margin.
  const int allowance = 4 * avgChar;
  int boxW = 0;
  if (tw < availW) {
    boxW = tw + allowance;
    if (tw >= availW - allowance) marginX -= (tw - availW + allowance) / 2;
  } else {
    marginX -= allowance / 2;
    boxW = availW + allowance / 2;
  }
  const int boxH = std::min(th, availH);
  layout_.marginX = marginX;

  gdi::Rect box;
  std::tie(box.left, box.right) = placeAxis(horizScroll, horizAlign, hp, bw, boxW, marginX);
  std::tie(box.top, box.bottom) = placeAxis(vertScroll, vertAlign, vp, bh, boxH, marginY);
  layout_.box = box;
  if (box.left >= bw || box.right <= 0 || box.top >= bh || box.bottom <= 0) {
    layout_.outside = true;
    return true;
  }
  // Shadow offsets may be any 32-bit value: widen in 64 bits, then clip.
  int64_t left = box.left, right = box.right, top = box.top, bottom = box.bottom;
  if (shadowX < 0) {
    left += shadowX;
  } else {
    right += shadowX;
  }
  if (shadowY < 0) {
    top += shadowY;
  } else {
    bottom += shadowY;
  }
  gdi::Rect r;
  r.left = static_cast<int>(std::clamp<int64_t>(left, 0, bw));
  r.right = static_cast<int>(std::clamp<int64_t>(right, 0, bw));
  r.top = static_cast<int>(std::clamp<int64_t>(top, 0, bh));
  r.bottom = static_cast<int>(std::clamp<int64_t>(bottom, 0, bh));
  layout_.textRect = r;
  return true;
}

void CDXTInkline::drawLaidOut(const Settings& s, const dxt::Surface& buffer, int originX, int originY) const {
  gdi::Font* f = s.font.get();
  const std::u16string& text = s.text;
  if (!f || layout_.outside) return;
  const gdi::Align align = static_cast<gdi::Align>(layout_.horizAlign);
  const int32_t shadowX = layout_.shadowX, shadowY = layout_.shadowY;
  gdi::Rect box = layout_.box;
  box.left -= originX;
  box.right -= originX;
  box.top -= originY;
  box.bottom -= originY;
  // A shadow that misses the buffer is not drawn (its offset may be any
  // 32-bit value; one that meets the buffer has coordinates near it).
  const int64_t sLeft = int64_t{box.left} + shadowX, sRight = int64_t{box.right} + shadowX;
  const int64_t sTop = int64_t{box.top} + shadowY, sBottom = int64_t{box.bottom} + shadowY;
  if ((shadowX != 0 || shadowY != 0) && sLeft < buffer.width && sRight > 0 && sTop < buffer.height && sBottom > 0) {
    const gdi::Rect shadow{static_cast<int>(sLeft), static_cast<int>(sTop), static_cast<int>(sRight),
                           static_cast<int>(sBottom)};
    gdi::drawText(*f, text, buffer, shadow, align, static_cast<uint32_t>(InklineUtils::swapRedBlue(s.shadowColor)));
  }
  gdi::drawText(*f, text, buffer, box, align, static_cast<uint32_t>(InklineUtils::swapRedBlue(s.textColor)));
}

HRESULT CDXTInkline::render(const dxt::ConstSurface& input, const dxt::Surface& output, dxt::ContinueFlag& flag) {
  if (input.empty() || output.empty() || input.width != output.width || input.height != output.height) {
    return E_INVALIDARG;
  }
  layout_ = Layout{};
  // One copy of the values for the whole frame.
  const Settings s = settings();
  if (s.antiAliaseConv != 0 && s.textFade != 0.0f) return renderSupersampled(s, input, output, flag);
  return renderPlain(s, input, output, flag);
}

HRESULT CDXTInkline::renderPlain(const Settings& s, const dxt::ConstSurface& input, const dxt::Surface& output,
                                 dxt::ContinueFlag& flag) {
  const int w = output.width, h = output.height;
  const bool opaque = s.bkgndMode == 2;
  const uint32_t fill = backgroundSample(s.bkgndColor);
  auto backgroundRow = [&](int y) { writeBackgroundRow(input, output, y, opaque, fill); };
  auto copyBackground = [&]() {
    if (!flag.poll()) return;
    for (int y = 0; y < h; ++y) backgroundRow(y);
  };
  if (s.textFade == 0.0f) {
    copyBackground();
    return S_OK;
  }

  const bool laidOut = layoutWith(s, w, h, s.progress);
  if (s.textFade == 1.0f) {
    // The text layer is the output itself: background, then the text.
    if (!flag.poll()) return S_OK;
    for (int y = 0; y < h; ++y) backgroundRow(y);
    if (laidOut) drawLaidOut(s, output, 0, 0);
    return S_OK;
  }
  if (layout_.outside) {
    copyBackground();
    return S_OK;
  }

  // Outside the text rectangle the text layer equals the background, so only
  // the rectangle's part of it is built.
  const gdi::Rect r = layout_.textRect;
  const int rw = std::max(r.width(), 0), rh = std::max(r.height(), 0);
  window_.resize(static_cast<size_t>(rw) * static_cast<size_t>(rh));
  const dxt::Surface layer{window_.data(), rw, rh, rw};
  for (int y = 0; y < rh; ++y) {
    uint32_t* dst = layer.row(y);
    if (opaque) {
      std::fill(dst, dst + rw, fill);
    } else {
      std::memcpy(dst, input.row(r.top + y) + r.left, static_cast<size_t>(rw) * sizeof(uint32_t));
    }
  }
  if (laidOut && rw > 0 && rh > 0) drawLaidOut(s, layer, r.left, r.top);

  const uint32_t a = static_cast<uint32_t>(s.fadeWeight) & 0xFF, ia = 255 - a;
  for (int y = 0; y < h; ++y) {
    if (!flag.poll()) return S_OK;
    // Blending reads the background row before the output row is written,
    // so an output that is the input itself works too.
    uint32_t* out = output.row(y);
    if (y >= r.top && y < r.bottom) {
      const uint32_t* t = layer.row(y - r.top);
      const uint32_t* in = input.row(y);
      for (int x = r.left; x < r.right; ++x) out[x] = blend(t[x - r.left], opaque ? fill : in[x], a, ia);
      if (opaque) {
        std::fill(out, out + r.left, fill);
        std::fill(out + r.right, out + w, fill);
      } else {
        copyRow(out, in, r.left);
        copyRow(out + r.right, in + r.right, w - r.right);
      }
    } else {
      backgroundRow(y);
    }
  }
  return S_OK;
}

HRESULT CDXTInkline::renderSupersampled(const Settings& s, const dxt::ConstSurface& input, const dxt::Surface& output,
                                        dxt::ContinueFlag& flag) {
  const int w = output.width, h = output.height;
  if (w > INT32_MAX / 3 || h > INT32_MAX / 3) return E_OUTOFMEMORY;
  const bool opaque = s.bkgndMode == 2;
  const uint32_t fill = backgroundSample(s.bkgndColor);
  auto backgroundRow = [&](int y) { writeBackgroundRow(input, output, y, opaque, fill); };

  const bool laidOut = layoutWith(s, 3 * w, 3 * h, s.progress);
  if (layout_.outside) {
    if (!flag.poll()) return S_OK;
    for (int y = 0; y < h; ++y) backgroundRow(y);
    return S_OK;
  }

  // The frame's part of the text rectangle: whole 3 x 3 blocks only.
  const gdi::Rect sr = layout_.textRect;
  const int left = std::clamp(sr.left / 3, 0, w), right = std::clamp(sr.right / 3, 0, w);
  const int top = std::clamp(sr.top / 3, 0, h), bottom = std::clamp(sr.bottom / 3, 0, h);

  // Only the supersampled buffer's part under those blocks is made. In
  // background mode 1 it is the input scaled up three times; one source pixel
  // around it is scaled along so that the filter at its edges sees the same
  // neighbours as when the whole frame is scaled.
  dxt::Surface layer;
  int originX = 0, originY = 0;
  if (left < right && top < bottom) {
    int sx0 = left, sx1 = right, sy0 = top, sy1 = bottom;
    if (!opaque) {
      sx0 = std::max(left - 1, 0), sx1 = std::min(right + 1, w);
      sy0 = std::max(top - 1, 0), sy1 = std::min(bottom + 1, h);
    }
    const int lw = 3 * (sx1 - sx0), lh = 3 * (sy1 - sy0);
    scaled_.resize(static_cast<size_t>(lw) * static_cast<size_t>(lh));
    layer = dxt::Surface{scaled_.data(), lw, lh, lw};
    if (opaque) {
      std::fill(scaled_.begin(), scaled_.end(), fill);
    } else if (!dxt::scaleWindow(input, sx0, sy0, sx1, sy1, layer)) {
      return E_FAIL;
    }
    originX = 3 * sx0;
    originY = 3 * sy0;
    if (laidOut) drawLaidOut(s, layer, originX, originY);
  }

  const bool full = s.textFade == 1.0f;
  const uint32_t a = static_cast<uint32_t>(s.fadeWeight) & 0xFF, ia = 255 - a;
  for (int y = 0; y < h; ++y) {
    if (!flag.poll()) return S_OK;
    uint32_t* out = output.row(y);
    backgroundRow(y);
    if (y < top || y >= bottom) continue;
    const uint32_t* block = layer.row(3 * y - originY) + (3 * left - originX);
    for (int x = left; x < right; ++x, block += 3) {
      const uint32_t k = downsample(block, layer.stride);
      out[x] = full ? k : blend(k, out[x], a, ia);
    }
  }
  return S_OK;
}

}  // namespace vorna::effects
