// Colour looks: Flash, Color, Posterize, XOR, Cinema and Saturate. Each pixel
// is recoloured from itself alone (Flash also from its position).
#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/film/FilmLooks.h"
#include "effects/film/FilmSimd.h"

namespace vorna::film {

namespace {

// One channel of the flash: a two-step blend of c towards f by weight p,
// kept between c and f.
inline uint32_t flashChannel(int32_t c, int32_t f, double p) {
  int32_t t = truncSat(c + f * p);
  int32_t v = clampByte(truncSat(t - c * p));
  if (c < f) {
    if (v > f)
      v = f;
    else if (v < c)
      v = c;
  } else if (c > f) {
    if (v < f)
      v = f;
    else if (v > c)
      v = c;
  }
  return static_cast<uint32_t>(v);
}

}  // namespace

namespace {

// flashChannel for weights that keep every intermediate value well inside the
// int32 range: the same steps without the saturation checks.
inline uint32_t flashChannelInRange(int32_t c, int32_t f, double p) {
  const int32_t t = static_cast<int32_t>(c + f * p);
  int32_t v = static_cast<int32_t>(t - c * p);
  v = v < 0 ? 0 : (v > 255 ? 255 : v);
  if (c != f) {
    const int32_t lo = c < f ? c : f, hi = c < f ? f : c;
    v = v < lo ? lo : (v > hi ? hi : v);
  }
  return static_cast<uint32_t>(v);
}

FILM_ROW_CLONES void flashRowInRange(const uint32_t* in, uint32_t* o, const double* weights, int w, int32_t fr,
                                     int32_t fg, int32_t fb) {
  for (int x = 0; x < w; ++x) {
    const double weight = weights[x];
    const uint32_t px = in[x];
    o[x] = (px & kAlphaMask) | rgb(flashChannelInRange(static_cast<int32_t>(red(px)), fr, weight),
                                   flashChannelInRange(static_cast<int32_t>(green(px)), fg, weight),
                                   flashChannelInRange(static_cast<int32_t>(blue(px)), fb, weight));
  }
}

// A coordinate the centre mirrors exactly onto another pixel: 2 x centre as
// an integer, or -1 when the centre is not on a whole or half pixel.
int64_t mirrorSum(double centre) {
  const double twice = 2.0 * centre;
  if (!(twice >= 0.0 && twice < 4.0e9) || twice != std::floor(twice)) return -1;
  return static_cast<int64_t>(twice);
}

}  // namespace

HRESULT renderFlash(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  const FilmProperties& p = s.props;
  const int w = src.width, h = src.height;
  const double cx = w * static_cast<double>(p.flashXPos.load(std::memory_order_relaxed));
  const double cy = h * static_cast<double>(p.flashYPos.load(std::memory_order_relaxed));
  const double fw = static_cast<double>(p.flashWidth.load(std::memory_order_relaxed)) * w;
  const double fh = static_cast<double>(p.flashHeight.load(std::memory_order_relaxed)) * h;
  const double k = 0.5 * std::sqrt(0.25 * (fw * fw + fh * fh));
  const double bright = p.brightness.load(std::memory_order_relaxed);
  const uint32_t colour = static_cast<uint32_t>(p.flashColor.load(std::memory_order_relaxed));
  const int32_t fr = static_cast<int32_t>(red(colour)), fg = static_cast<int32_t>(green(colour)),
                fb = static_cast<int32_t>(blue(colour));

  // The weight of a pixel depends on its squared distance from the centre
  // alone. Where the centre lies on a whole or half pixel, the pixels x and
  // 2 cx - x (rows y and 2 cy - y) have bit-identical squared distances, so
  // their weights are computed once: columns within each row, and rows of the
  // upper half kept for the lower half.
  const int64_t mx = mirrorSum(cx), my = mirrorSum(cy);
  const size_t rowLen = static_cast<size_t>(w);
  // Rows are kept up to 16 MiB of weights (a 1920 x 1080 frame needs 8 MiB);
  // larger frames share weights within rows only.
  int cachedRows = my < 0 ? 0 : static_cast<int>(std::min<int64_t>(h, (my + 1) / 2));
  if (rowLen * static_cast<size_t>(cachedRows) > (size_t{16} << 20) / sizeof(double)) cachedRows = 0;
  const bool haveCache = FilmState::reserve(s.flashWeights, rowLen * (static_cast<size_t>(cachedRows) + 1));
  std::vector<double> fallbackRow;
  if (!haveCache) {
    // Without the cache each row is computed where it is used; a single row
    // the size of the frame's width must still be had.
    if (!FilmState::reserve(fallbackRow, rowLen)) return E_OUTOFMEMORY;
  }
  double* scratch = haveCache ? s.flashWeights.data() + rowLen * static_cast<size_t>(cachedRows) : fallbackRow.data();
  // Plain integer conversions are exact when no intermediate value can leave
  // the int32 range: every weight lies in [0, Brightness].
  const bool inRange = std::isfinite(cx) && std::isfinite(cy) && std::isfinite(k) && bright >= 0.0 && bright < 1.0e6;

  for (int y = 0; y < h; ++y) {
    if (!flag.poll()) return S_OK;
    const uint32_t* in = src.row(y);
    uint32_t* o = out.row(y);
    const double* weights;
    const int64_t mirrorRow = my < 0 ? -1 : my - y;
    if (haveCache && mirrorRow >= 0 && mirrorRow < y && mirrorRow < cachedRows) {
      weights = s.flashWeights.data() + rowLen * static_cast<size_t>(mirrorRow);
    } else {
      double* row = haveCache && y < cachedRows ? s.flashWeights.data() + rowLen * static_cast<size_t>(y) : scratch;
      const double dy2 = (cy - y) * (cy - y);
      for (int x = 0; x < w; ++x) {
        const int64_t mirrorCol = mx < 0 ? -1 : mx - x;
        if (mirrorCol >= 0 && mirrorCol < x) {
          row[x] = row[mirrorCol];
          continue;
        }
        const double d = std::sqrt((cx - x) * (cx - x) + dy2);
        // At the centre itself the weight is the full brightness, also when
        // the flash has no size (0 / 0).
        row[x] = (d == 0.0 ? 1.0 : std::exp(-d / k)) * bright;
      }
      weights = row;
    }
    if (inRange) {
      flashRowInRange(in, o, weights, w, fr, fg, fb);
    } else {
      for (int x = 0; x < w; ++x) {
        const double weight = weights[x];
        const uint32_t px = in[x];
        o[x] = (px & kAlphaMask) | rgb(flashChannel(static_cast<int32_t>(red(px)), fr, weight),
                                       flashChannel(static_cast<int32_t>(green(px)), fg, weight),
                                       flashChannel(static_cast<int32_t>(blue(px)), fb, weight));
      }
    }
  }
  return S_OK;
}

HRESULT renderColor(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  const FilmProperties& p = s.props;
  const double bright = p.brightness.load(std::memory_order_relaxed);
  const uint32_t colour = static_cast<uint32_t>(p.flashColor.load(std::memory_order_relaxed));
  // Factors above 255 (a component times a Brightness above 1) are clamped to 255.
  auto factor = [&](uint32_t f) { return static_cast<uint32_t>(clampByte(truncSat(f * bright))); };
  const uint32_t kr = factor(red(colour)), kg = factor(green(colour)), kb = factor(blue(colour));
  // Bytes B, G, R, A in memory, four pixels at a time in 16-bit lanes; the
  // factor 255 leaves alpha as it is (mul255(a, 255) = a), and
  // c x k + 128 + 255 < 2^16.
  const uint16_t b16 = static_cast<uint16_t>(kb), g16 = static_cast<uint16_t>(kg), r16 = static_cast<uint16_t>(kr);
  const simd::u16x16 k = {b16, g16, r16, 255, b16, g16, r16, 255, b16, g16, r16, 255, b16, g16, r16, 255};
  const int w = src.width;
  for (int y = 0; y < src.height; ++y) {
    if (!flag.poll()) return S_OK;
    const uint32_t* in = src.row(y);
    uint32_t* o = out.row(y);
    int x = 0;
    for (; x + 4 <= w; x += 4) {
      const simd::u16x16 c = __builtin_convertvector(simd::loadBytes(in + x), simd::u16x16);
      const simd::u16x16 t = c * k + 128;
      simd::storeBytes(o + x, __builtin_convertvector((t + (t >> 8)) >> 8, simd::u8x16));
    }
    for (; x < w; ++x) {
      const uint32_t px = in[x];
      o[x] = (px & kAlphaMask) | rgb(dxt::mul255(red(px), kr), dxt::mul255(green(px), kg), dxt::mul255(blue(px), kb));
    }
  }
  return S_OK;
}

HRESULT renderPosterize(FilmState&, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  mapRows(src, out, flag, [](uint32_t px) { return px & 0xFFE0E0E0u; });
  return S_OK;
}

HRESULT renderXor(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  FilmProperties& p = s.props;
  const float seen = p.xorValue.load(std::memory_order_relaxed);
  float x = frameControlValue(p, seen, 0.1);
  if (x < 0.0f)
    x = 0.0f;
  else if (x > 1.0f)
    x = 1.0f;
  storeControlValue(p.xorValue, seen, x);

  const double xd = x;
  uint32_t lut[256];
  bool identity = true, negative = true;
  for (uint32_t c = 0; c < 256; ++c) {
    lut[c] = satByte((1.0 - xd) * c + (255.0 - c) * xd);
    identity = identity && lut[c] == c;
    negative = negative && lut[c] == 255 - c;
  }
  // The two ends of the blend are a copy and a bit flip; any other value
  // goes through the table.
  if (identity) {
    mapRows(src, out, flag, [](uint32_t px) { return px; });
  } else if (negative) {
    mapRows(src, out, flag, [](uint32_t px) { return px ^ 0x00FFFFFFu; });
  } else {
    mapRows(src, out, flag, [&](uint32_t px) {
      return (px & kAlphaMask) | (lut[red(px)] << 16) | (lut[green(px)] << 8) | lut[blue(px)];
    });
  }
  return S_OK;
}

HRESULT renderCinema(FilmState&, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  const int w = src.width, h = src.height;
  int b = truncSat((h - w * 0.5625) * 0.5);
  if (b < 0) b = 0;
  // Bars are opaque black: their input rows are never read.
  for (int j = 0; j < b; ++j) {
    if (!flag.poll()) return S_OK;
    uint32_t* top = out.row(j);
    uint32_t* bottom = out.row(h - b + j);
    for (int x = 0; x < w; ++x) top[x] = kOpaque;
    for (int x = 0; x < w; ++x) bottom[x] = kOpaque;
  }
  for (int y = b; y < h - b; ++y) {
    if (!flag.poll()) return S_OK;
    const uint32_t* in = src.row(y);
    uint32_t* o = out.row(y);
    int x = 0;
#if defined(__SSE2__)
    x = simd::cinemaBoost(in, o, w);
#endif
    for (; x < w; ++x) {
      const uint32_t px = in[x];
      const int32_t r = static_cast<int32_t>(red(px)), g = static_cast<int32_t>(green(px)),
                    bl = static_cast<int32_t>(blue(px));
      const int32_t r2 = clampByte((133 * r - 16 * (g + bl)) / 100);
      const int32_t g2 = clampByte((133 * g - 16 * (bl + r2)) / 100);
      const int32_t b2 = clampByte((125 * bl - 12 * (r2 + g2)) / 100);
      o[x] = (px & kAlphaMask) | rgb(static_cast<uint32_t>(r2), static_cast<uint32_t>(g2), static_cast<uint32_t>(b2));
    }
  }
  return S_OK;
}

HRESULT renderSaturate(FilmState&, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  // The saturating byte of c x 1.33f - q (q an integer), the difference
  // rounded to single precision: c x 1.33f = 1.33 c + e with 0 <= e < 1.1e-5,
  // so its fraction is a multiple of 0.01 plus e, never within rounding
  // distance of the next integer; the result is (133 c) div 100 - q,
  // clamped. c x 1.25f - q is exact in single precision: (5 c) div 4 - q,
  // clamped. Both equal the floating-point formula for every input.
  const int w = src.width;
  for (int y = 0; y < src.height; ++y) {
    if (!flag.poll()) return S_OK;
    const uint32_t* in = src.row(y);
    uint32_t* o = out.row(y);
    int x = 0;
#if defined(__SSE2__)
    x = simd::saturate(in, o, w);
#endif
    for (; x < w; ++x) {
      const uint32_t px = in[x];
      const int32_t r = static_cast<int32_t>(red(px)), g = static_cast<int32_t>(green(px)),
                    b = static_cast<int32_t>(blue(px));
      const int32_t r2 = clampByte(133 * r / 100 - (g + b) / 6);
      const int32_t g2 = clampByte(133 * g / 100 - (b + r) / 6);
      const int32_t b2 = clampByte(5 * b / 4 - (r + g) / 8);
      o[x] = (px & kAlphaMask) | rgb(static_cast<uint32_t>(r2), static_cast<uint32_t>(g2), static_cast<uint32_t>(b2));
    }
  }
  return S_OK;
}

}  // namespace vorna::film
