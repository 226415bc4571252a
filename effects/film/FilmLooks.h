// The looks of the film effect and the arithmetic they share. Internal to
// effects/film: the effect object dispatches to these by EffectType.
//
// Every look takes the object's state, the source frame, the output frame
// (both W x H, W and H at least 1) and the continue flag. Row looks poll the
// flag before each row and stop at once when it is clear; a stopped look is
// no failure. Looks return S_OK, or E_OUTOFMEMORY when a working buffer
// cannot be had.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "effects/film/FilmEffect.h"
#include "platform/com/hresult.h"
#include "platform/dxt/ContinueFlag.h"
#include "platform/dxt/Surface.h"

namespace vorna::film {

// ---- arithmetic -----------------------------------------------------------

// Truncation toward zero that saturates instead of overflowing: not-a-number
// gives 0, values beyond the int32 range give its limits.
inline int32_t truncSat(double v) {
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  if (!(v == v)) return 0;
  return static_cast<int32_t>(v);
}

// The same into 0..2^32-1 (negative values and not-a-number give 0).
inline uint32_t truncSatU(double v) {
  if (v >= 4294967295.0) return UINT32_MAX;
  if (!(v > 0.0)) return 0;
  return static_cast<uint32_t>(v);
}

// Saturating byte of a real value: 0 below 0 (and for not-a-number), 255 above 255.
inline uint32_t satByte(double v) {
  if (v > 255.0) return 255;
  if (v >= 0.0) return static_cast<uint32_t>(v);
  return 0;
}
inline uint32_t satByte(float v) {
  if (v > 255.0f) return 255;
  if (v >= 0.0f) return static_cast<uint32_t>(v);
  return 0;
}
inline int32_t clampByte(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// A double rounded to single precision; beyond the float range it saturates
// at the largest finite float.
inline float toFloatSat(double v) {
  if (v > static_cast<double>(FLT_MAX)) return FLT_MAX;
  if (v < -static_cast<double>(FLT_MAX)) return -FLT_MAX;
  return static_cast<float>(v);
}

inline uint32_t red(uint32_t p) { return (p >> 16) & 0xFF; }
inline uint32_t green(uint32_t p) { return (p >> 8) & 0xFF; }
inline uint32_t blue(uint32_t p) { return p & 0xFF; }
inline uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }
inline constexpr uint32_t kAlphaMask = 0xFF000000u;
inline constexpr uint32_t kOpaque = 0xFF000000u;

// Decay mapping of a control value with floor f: v' = D (f / D)^((D - v) / (D - f))
// at double precision, D = DecayEffectMaxValue. Only meaningful for a finite
// D above the floor as a property holds it (f rounded to single precision, so
// that D = 0.05 counts as the floor 0.05); otherwise, and when the result is
// not a number, v is returned unchanged.
inline float decayValue(float v, float d, double f) {
  double dd = d;
  if (!(dd > static_cast<double>(static_cast<float>(f))) || !std::isfinite(dd)) return v;
  double r = dd * std::pow(f / dd, (dd - static_cast<double>(v)) / (dd - f));
  if (std::isnan(r)) return v;
  return toFloatSat(r);
}

// A decaying look's control value for this frame: the decay mapping with
// floor f when ExpLinearFlag is 1, else the value as it stands.
inline float frameControlValue(const FilmProperties& p, float v, double f) {
  if (p.expLinearFlag.load(std::memory_order_relaxed) != 1) return v;
  return decayValue(v, p.decayEffectMaxValue.load(std::memory_order_relaxed), f);
}

// Stores a frame's new control value in place of the one the frame read,
// unless a put changed it in between: that put is kept, and the next frame
// starts from it.
inline void storeControlValue(std::atomic<float>& value, float seen, float next) {
  value.compare_exchange_strong(seen, next, std::memory_order_relaxed);
}

// Copies whole rows of src to out under the row contract: the flag polled
// before each row. Returns the number of rows done.
inline int copyRows(const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  size_t bytes = static_cast<size_t>(src.width) * sizeof(uint32_t);
  for (int y = 0; y < src.height; ++y) {
    if (!flag.poll()) return y;
    std::memmove(out.row(y), src.row(y), bytes);
  }
  return src.height;
}

// Row loop of the per-pixel looks: the flag before each row, then
// out[x] = f(src[x]) for the row. Every output sample depends only on its own
// input sample, so writing straight to the output row equals the scratch-row
// walk (also when src and out are the same frame).
template <class PixelFn>
inline void mapRows(const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag, PixelFn&& fn) {
  const int w = src.width;
  for (int y = 0; y < src.height; ++y) {
    if (!flag.poll()) return;
    const uint32_t* in = src.row(y);
    uint32_t* o = out.row(y);
    for (int x = 0; x < w; ++x) o[x] = fn(in[x]);
  }
}

// Row loops marked so are also built for AVX2 on x86-64 with GCC and chosen
// when the processor has it; the operations, and so the results, are the same.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define FILM_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define FILM_ROW_CLONES
#endif

// ---- looks ----------------------------------------------------------------

// Colour looks.
HRESULT renderFlash(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);
HRESULT renderColor(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);
HRESULT renderPosterize(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);
HRESULT renderXor(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);
HRESULT renderCinema(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);
HRESULT renderSaturate(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);

// Palette and grain looks.
HRESULT renderFire(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);
HRESULT renderAcid0(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);
HRESULT renderGrainy(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);
HRESULT renderGrainyGray(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);
// Ramp lookup of ramp 0..4 (fire red, fire green, fire blue, acid red and blue,
// acid green) at an 8-bit index.
int32_t rampLookup(int ramp, uint32_t index);
// The closed form Acid0 renders with, for comparing with rampLookup.
uint8_t acidRampForTest(uint32_t index);

// Bevel frame looks.
HRESULT renderGreyFrame(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);
HRESULT renderPhotoFrame(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);
// Bevel level at distance d from the edge: 250 - 4 d, not below 0.
uint32_t bevelLevel(uint32_t d);

// Old movie look.
HRESULT renderOldMovie(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);

// Zoom and fragment looks. Zoom onto an output apart from its input scales
// straight into it (renderZoomInto); onto its own input, prepareZoom runs
// before the dispatch: it scales the window into s.zoomed and sets *zoomed to
// a view of it, which renderZoom copies out. Both give the same frame.
HRESULT prepareZoom(FilmState& s, const dxt::ConstSurface& input, dxt::ConstSurface* zoomed);
HRESULT renderZoom(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);
HRESULT renderZoomInto(FilmState& s, const dxt::ConstSurface& input, const dxt::Surface& out, dxt::ContinueFlag& flag);
HRESULT renderFragment(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);

// Acid wave looks.
HRESULT renderAcid1(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);
HRESULT renderAcid2(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag);

}  // namespace vorna::film
