// Bevel frame looks: a border of W div 10 pixels, light at the outer edge and
// darker inwards, mitred at the corners. Photo Frame draws it grey, "Grey"
// (EffectType 3) tints it with FlashColor.
#include <algorithm>
#include <vector>

#include "effects/film/FilmLooks.h"

namespace vorna::film {

// The ramp 250 - 4 d stops at 0 instead of wrapping round in 8 bits, so on
// frames 640 pixels wide or more the innermost rings stay dark (d >= 63).
uint32_t bevelLevel(uint32_t d) { return d >= 63 ? 0 : 250 - 4 * d; }

namespace {

// Colour of the border ring at each distance 0..border-1.
struct BevelColours {
  uint32_t ring[256];  // a border is at most 2^31 / 10 wide, but rings past 63 are all level 0
  uint32_t at(uint32_t d) const { return ring[d < 255 ? d : 255]; }
};

BevelColours greyColours() {
  BevelColours c;
  for (uint32_t d = 0; d < 256; ++d) {
    uint32_t v = bevelLevel(d);
    c.ring[d] = rgb(v, v, v);
  }
  return c;
}

BevelColours tintedColours(uint32_t flashColor) {
  const double k = 1.0f / 255.0f;
  const uint32_t fr = red(flashColor), fg = green(flashColor), fb = blue(flashColor);
  BevelColours c;
  for (uint32_t d = 0; d < 256; ++d) {
    const double v = bevelLevel(d);
    c.ring[d] =
        rgb(static_cast<uint32_t>(fr * v * k), static_cast<uint32_t>(fg * v * k), static_cast<uint32_t>(fb * v * k));
  }
  return c;
}

}  // namespace

HRESULT renderGreyFrame(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  const BevelColours colours = tintedColours(static_cast<uint32_t>(s.props.flashColor.load(std::memory_order_relaxed)));
  const int w = src.width, h = src.height;
  const int border = w / 10;
  auto set = [&](uint32_t* row, const uint32_t* in, int x, uint32_t d) {
    row[x] = (in[x] & kAlphaMask) | colours.at(d);
  };
  for (int y = 0; y < h; ++y) {
    if (!flag.poll()) return S_OK;
    const uint32_t* in = src.row(y);
    uint32_t* o = out.row(y);
    std::memmove(o, in, static_cast<size_t>(w) * sizeof(uint32_t));
    if (y < border) {
      for (int x = 0; x < w; ++x) {
        uint32_t d = x < y ? x : (x < w - y ? y : w - 1 - x);
        set(o, in, x, static_cast<uint32_t>(d));
      }
    } else if (y < h - border) {
      for (int x = 0; x < border; ++x) set(o, in, x, static_cast<uint32_t>(x));
      for (int x = w - border; x < w; ++x) set(o, in, x, static_cast<uint32_t>(w - 1 - x));
    } else {
      const int e = h - 1 - y;
      for (int x = 0; x < w; ++x) {
        uint32_t d = x <= e ? x : (x < w - 1 - e ? e : w - 1 - x);
        set(o, in, x, static_cast<uint32_t>(d));
      }
    }
  }
  return S_OK;
}

HRESULT renderPhotoFrame(FilmState&, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  static const BevelColours colours = greyColours();
  const int w = src.width, h = src.height;
  const int border = w / 10;
  // Middle band: picture rows with the side bevels; the alpha of the side
  // bevels stays the input's.
  for (int y = border; y < h - border; ++y) {
    if (!flag.poll()) break;
    const uint32_t* in = src.row(y);
    uint32_t* o = out.row(y);
    std::memmove(o, in, static_cast<size_t>(w) * sizeof(uint32_t));
    for (int x = 0; x < border; ++x) o[x] = (o[x] & kAlphaMask) | colours.at(static_cast<uint32_t>(x));
    for (int x = w - border; x < w; ++x) o[x] = (o[x] & kAlphaMask) | colours.at(static_cast<uint32_t>(w - 1 - x));
  }
  // Top and bottom bands and corners, whatever the flag: no input is read
  // there, so these pixels are opaque.
  for (int y = 0; y < std::min(border, h); ++y) {
    uint32_t* o = out.row(y);
    const uint32_t c = kOpaque | colours.at(static_cast<uint32_t>(y));
    for (int x = 0; x < w; ++x) o[x] = c;
  }
  for (int y = std::max(h - border, 0); y < h; ++y) {
    uint32_t* o = out.row(y);
    const uint32_t c = kOpaque | colours.at(static_cast<uint32_t>(h - 1 - y));
    for (int x = 0; x < w; ++x) o[x] = c;
  }
  for (int k = 0; k < border; ++k) {
    for (int y : {k, h - 1 - k}) {
      if (y < 0 || y >= h) continue;
      uint32_t* o = out.row(y);
      for (int x = 0; x < k; ++x) o[x] = kOpaque | colours.at(static_cast<uint32_t>(x));
      for (int x = std::max(w - k, 0); x < w; ++x) o[x] = kOpaque | colours.at(static_cast<uint32_t>(w - 1 - x));
    }
  }
  return S_OK;
}

}  // namespace vorna::film
