// Colour looks: Flash, Color, Posterize, XOR, Cinema and Saturate. Each pixel
// is recoloured from itself alone (Flash also from its position).
#include <cmath>

#include "effects/film/FilmLooks.h"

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

HRESULT renderFlash(FilmState& s, const dxt::Surface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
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

  for (int y = 0; y < h; ++y) {
    if (!flag.poll()) return S_OK;
    const uint32_t* in = src.row(y);
    uint32_t* o = out.row(y);
    const double dy2 = (cy - y) * (cy - y);
    for (int x = 0; x < w; ++x) {
      const double d = std::sqrt((cx - x) * (cx - x) + dy2);
      // At the centre itself the weight is the full brightness, also when
      // the flash has no size (0 / 0).
      const double weight = (d == 0.0 ? 1.0 : std::exp(-d / k)) * bright;
      const uint32_t px = in[x];
      o[x] = (px & kAlphaMask) | rgb(flashChannel(static_cast<int32_t>(red(px)), fr, weight),
                                     flashChannel(static_cast<int32_t>(green(px)), fg, weight),
                                     flashChannel(static_cast<int32_t>(blue(px)), fb, weight));
    }
  }
  return S_OK;
}

HRESULT renderColor(FilmState& s, const dxt::Surface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  const FilmProperties& p = s.props;
  const double bright = p.brightness.load(std::memory_order_relaxed);
  const uint32_t colour = static_cast<uint32_t>(p.flashColor.load(std::memory_order_relaxed));
  // Factors above 255 (a component times a Brightness above 1) are clamped to 255.
  auto factor = [&](uint32_t f) { return static_cast<uint32_t>(clampByte(truncSat(f * bright))); };
  const uint32_t kr = factor(red(colour)), kg = factor(green(colour)), kb = factor(blue(colour));
  uint32_t lutR[256], lutG[256], lutB[256];
  for (uint32_t c = 0; c < 256; ++c) {
    lutR[c] = dxt::mul255(c, kr) << 16;
    lutG[c] = dxt::mul255(c, kg) << 8;
    lutB[c] = dxt::mul255(c, kb);
  }
  mapRows(src, out, flag,
          [&](uint32_t px) { return (px & kAlphaMask) | lutR[red(px)] | lutG[green(px)] | lutB[blue(px)]; });
  return S_OK;
}

HRESULT renderPosterize(FilmState&, const dxt::Surface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  mapRows(src, out, flag, [](uint32_t px) { return px & 0xFFE0E0E0u; });
  return S_OK;
}

HRESULT renderXor(FilmState& s, const dxt::Surface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  FilmProperties& p = s.props;
  float x = p.xorValue.load(std::memory_order_relaxed);
  if (p.expLinearFlag.load(std::memory_order_relaxed) == 1) {
    x = decayValue(x, p.decayEffectMaxValue.load(std::memory_order_relaxed), 0.1);
  }
  if (x < 0.0f)
    x = 0.0f;
  else if (x > 1.0f)
    x = 1.0f;
  p.xorValue.store(x, std::memory_order_relaxed);

  const double xd = x;
  uint32_t lut[256];
  for (uint32_t c = 0; c < 256; ++c) lut[c] = satByte((1.0 - xd) * c + (255.0 - c) * xd);
  mapRows(src, out, flag, [&](uint32_t px) {
    return (px & kAlphaMask) | (lut[red(px)] << 16) | (lut[green(px)] << 8) | lut[blue(px)];
  });
  return S_OK;
}

HRESULT renderCinema(FilmState&, const dxt::Surface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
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
    for (int x = 0; x < w; ++x) {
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

HRESULT renderSaturate(FilmState&, const dxt::Surface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  // c x 1.33f (or 1.25f) is exact at double precision; the difference is
  // rounded once to single precision before the saturating byte.
  double lut133[256], lut125[256];
  for (int c = 0; c < 256; ++c) {
    lut133[c] = c * static_cast<double>(1.33f);
    lut125[c] = c * static_cast<double>(1.25f);
  }
  mapRows(src, out, flag, [&](uint32_t px) {
    const uint32_t r = red(px), g = green(px), b = blue(px);
    const uint32_t r2 = satByte(static_cast<float>(lut133[r] - static_cast<int32_t>((g + b) / 6)));
    const uint32_t g2 = satByte(static_cast<float>(lut133[g] - static_cast<int32_t>((b + r) / 6)));
    const uint32_t b2 = satByte(static_cast<float>(lut125[b] - static_cast<int32_t>((r + g) / 8)));
    return (px & kAlphaMask) | rgb(r2, g2, b2);
  });
  return S_OK;
}

}  // namespace vorna::film
