// Palette and grain looks: Fire and Acid0 recolour through interpolated
// palette ramps, Grainy adds brightness noise, GrainyGray turns the frame grey
// with noise. The noise comes from the calling thread's generator, one draw
// per pixel in row order.
#include <array>

#include "effects/film/FilmLooks.h"
#include "effects/film/FilmRuntime.h"
#include "effects/film/FilmSimd.h"

namespace vorna::film {

namespace {

constexpr int32_t kRamps[5][9] = {
    {16, 64, 128, 192, 244, 256, 256, 256, 256},  // fire red
    {0, 4, 8, 12, 32, 96, 176, 240, 256},         // fire green
    {0, 0, 0, 0, 0, 0, 0, 48, 112},               // fire blue
    {0, 64, 128, 192, 256, 192, 128, 64, 0},      // acid red and blue
    {192, 256, 192, 128, 64, 0, 64, 128, 192},    // acid green
};
enum { kFireRed, kFireGreen, kFireBlue, kAcidRB, kAcidGreen };

constexpr int32_t lookup(int ramp, uint32_t v) {
  const uint32_t s = (v >> 5) & 7, f = v & 31;
  const int32_t a = kRamps[ramp][s], b = kRamps[ramp][s + 1];
  // >> of a negative product rounds toward minus infinity.
  const int32_t prod = (b - a) * static_cast<int32_t>(f);
  const int32_t step = prod >= 0 ? (prod >> 5) : -((-prod + 31) >> 5);
  const int32_t value = a + step;
  return value < 0 ? 0 : (value > 255 ? 255 : value);
}

struct RampTables {
  std::array<std::array<uint8_t, 256>, 5> t{};
};

constexpr RampTables makeRampTables() {
  RampTables r;
  for (int ramp = 0; ramp < 5; ++ramp) {
    for (uint32_t v = 0; v < 256; ++v) r.t[ramp][v] = static_cast<uint8_t>(lookup(ramp, v));
  }
  return r;
}

constexpr RampTables kRampTables = makeRampTables();

}  // namespace

int32_t rampLookup(int ramp, uint32_t index) { return lookup(ramp, index & 0xFF); }

namespace {

// tables: red bits by index 0..255, then green and blue bits by luminance.
void fireRow(const uint32_t* in, uint32_t* o, int w, const uint32_t* tables) {
  int x = 0;
#if defined(FILM_HAVE_SSSE3_KERNELS)
  if (simd::hasSsse3()) x = simd::fireSsse3(in, o, w);
#endif
  for (; x < w; ++x) {
    const uint32_t px = in[x];
    const uint32_t r = red(px), g = green(px), b = blue(px);
    const uint32_t l = (3 * r + 4 * g + b) >> 3;
    o[x] = (px & kAlphaMask) | tables[(r + l) >> 1] | tables[256 + l];
  }
}

}  // namespace

HRESULT renderFire(FilmState&, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  // Tables of whole colour bits: red by its index, green and blue (both
  // following the luminance) by the luminance.
  static const auto kTables = [] {
    std::array<uint32_t, 512> t{};
    for (uint32_t v = 0; v < 256; ++v) {
      t[v] = static_cast<uint32_t>(kRampTables.t[kFireRed][v]) << 16;
      t[256 + v] = rgb(0, kRampTables.t[kFireGreen][v], kRampTables.t[kFireBlue][v]);
    }
    return t;
  }();
  for (int y = 0; y < src.height; ++y) {
    if (!flag.poll()) return S_OK;
    fireRow(src.row(y), out.row(y), src.width, kTables.data());
  }
  return S_OK;
}

namespace {

// The acid red-and-blue ramp in closed form: 2 v rising to 256 (clamped to
// 255) at 128, then 512 - 2 v. Acid green is the same ramp 96 steps on.
inline uint8_t acidRamp(uint16_t v) {
  const uint16_t up = static_cast<uint16_t>(2 * v), down = static_cast<uint16_t>(512 - 2 * v);
  const uint16_t r = v < 128 ? up : down;
  return static_cast<uint8_t>(r > 255 ? 255 : r);
}

}  // namespace

uint8_t acidRampForTest(uint32_t v) { return acidRamp(static_cast<uint16_t>(v & 0xFF)); }

HRESULT renderAcid0(FilmState&, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  const uint32_t c = lookCounter(AcidCounter::kAcid0) & 0xFF;
  // Bytes B, G, R, A in memory: B + 4c, G + 2c (+ 96 for the green ramp),
  // R + c, in 8 bits; four pixels at a time in 16-bit lanes, alpha kept.
  const uint16_t offB = static_cast<uint16_t>((4 * c) & 0xFF), offG = static_cast<uint16_t>((2 * c + 96) & 0xFF),
                 offR = static_cast<uint16_t>(c);
  const int w = src.width;
  for (int y = 0; y < src.height; ++y) {
    if (!flag.poll()) break;
    const uint32_t* in = src.row(y);
    uint32_t* o = out.row(y);
    int x = 0;
#if defined(__SSE2__)
    x = simd::acidPalette(in, o, w, static_cast<uint8_t>(offB), static_cast<uint8_t>(offG), static_cast<uint8_t>(offR));
#endif
    for (; x < w; ++x) {
      const uint32_t px = in[x];
      o[x] = (px & kAlphaMask) | rgb(acidRamp(static_cast<uint16_t>((red(px) + offR) & 0xFF)),
                                     acidRamp(static_cast<uint16_t>((green(px) + offG) & 0xFF)),
                                     acidRamp(static_cast<uint16_t>((blue(px) + offB) & 0xFF)));
    }
  }
  advanceLookCounter(AcidCounter::kAcid0);
  return S_OK;
}

HRESULT renderGrainy(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  const double depth = s.props.grainDepth.load(std::memory_order_relaxed);
  // For each of the 65 noise values n and each channel value c, the
  // saturating byte of c + n x depth rounded to single precision.
  uint8_t grain[65][256];
  for (int n = 0; n < 65; ++n) {
    const double d = (n - 31) * depth;
    for (int c = 0; c < 256; ++c) grain[n][c] = static_cast<uint8_t>(satByte(static_cast<float>(c + d)));
  }
  const int w = src.width;
  for (int y = 0; y < src.height; ++y) {
    if (!flag.poll()) return S_OK;
    const uint32_t* in = src.row(y);
    uint32_t* o = out.row(y);
    uint32_t state = FilmRandom::state;
    auto grainPixel = [&](int x, uint32_t step) {
      const uint8_t* g = grain[step];
      const uint32_t px = in[x];
      o[x] = (px & kAlphaMask) | rgb(g[red(px)], g[green(px)], g[blue(px)]);
    };
    int x = 0;
#if defined(__SSE2__)
    // The noise steps of eight pixels at a time from the generator's lanes,
    // which keeps the table look-ups off the generator's chain of steps.
    if (w >= 8) {
      simd::RandomLanes random(state);
      alignas(16) uint16_t steps[8];
      for (;;) {
        _mm_store_si128(reinterpret_cast<__m128i*>(steps), simd::div511(random.draws()));
        for (int i = 0; i < 8; ++i) grainPixel(x + i, steps[i]);
        x += 8;
        if (x + 8 > w) break;
        random.next();
      }
      state = random.last();
    }
#endif
    for (; x < w; ++x) grainPixel(x, FilmRandom::rand15(state) / 511);
    FilmRandom::state = state;
  }
  return S_OK;
}

HRESULT renderGrainyGray(FilmState&, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  const double k001 = 0.01f, k06 = 0.6f;
  double noise[65];
  for (int n = 0; n < 65; ++n) noise[n] = (n - 31) * k06;
  const int w = src.width;
  for (int y = 0; y < src.height; ++y) {
    if (!flag.poll()) return S_OK;
    const uint32_t* in = src.row(y);
    uint32_t* o = out.row(y);
    uint32_t state = FilmRandom::state;
    int x = 0;
#if defined(__SSE2__)
    x = simd::grainyGray(in, o, w, state);
#endif
    for (; x < w; ++x) {
      const double n = noise[FilmRandom::rand15(state) / 511];
      const uint32_t px = in[x];
      const uint32_t luma = 59 * green(px) + 30 * red(px) + 11 * blue(px);
      const uint32_t v = satByte(static_cast<float>(luma * k001 + n));
      o[x] = (px & kAlphaMask) | rgb(v, v, v);
    }
    FilmRandom::state = state;
  }
  return S_OK;
}

}  // namespace vorna::film
