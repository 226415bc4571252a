// Palette and grain looks: Fire and Acid0 recolour through interpolated
// palette ramps, Grainy adds brightness noise, GrainyGray turns the frame grey
// with noise. The noise comes from the calling thread's generator, one draw
// per pixel in row order.
#include <array>

#include "effects/film/FilmLooks.h"
#include "effects/film/FilmRuntime.h"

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

HRESULT renderFire(FilmState&, const dxt::Surface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  const auto& t = kRampTables.t;
  mapRows(src, out, flag, [&](uint32_t px) {
    const uint32_t r = red(px), g = green(px), b = blue(px);
    const uint32_t l = (3 * r + 4 * g + b) >> 3;
    return (px & kAlphaMask) | rgb(t[kFireRed][(r + l) >> 1], t[kFireGreen][l], t[kFireBlue][l]);
  });
  return S_OK;
}

HRESULT renderAcid0(FilmState&, const dxt::Surface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  const uint32_t c = lookCounter(AcidCounter::kAcid0) & 0xFF;
  const auto& t = kRampTables.t;
  uint32_t lutR[256], lutG[256], lutB[256];
  for (uint32_t v = 0; v < 256; ++v) {
    lutR[v] = static_cast<uint32_t>(t[kAcidRB][(v + c) & 0xFF]) << 16;
    lutG[v] = static_cast<uint32_t>(t[kAcidGreen][(v + 2 * c) & 0xFF]) << 8;
    lutB[v] = t[kAcidRB][(v + 4 * c) & 0xFF];
  }
  mapRows(src, out, flag,
          [&](uint32_t px) { return (px & kAlphaMask) | lutR[red(px)] | lutG[green(px)] | lutB[blue(px)]; });
  advanceLookCounter(AcidCounter::kAcid0);
  return S_OK;
}

HRESULT renderGrainy(FilmState& s, const dxt::Surface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  const double depth = s.props.grainDepth.load(std::memory_order_relaxed);
  // The offset of each of the 65 noise values, and each channel plus offset
  // rounded to single precision, are the same for the whole frame.
  double offset[65];
  for (int n = 0; n < 65; ++n) offset[n] = (n - 31) * depth;
  const int w = src.width;
  for (int y = 0; y < src.height; ++y) {
    if (!flag.poll()) return S_OK;
    const uint32_t* in = src.row(y);
    uint32_t* o = out.row(y);
    uint32_t state = FilmRandom::state;
    for (int x = 0; x < w; ++x) {
      const double d = offset[FilmRandom::rand15(state) / 511];
      const uint32_t px = in[x];
      o[x] =
          (px & kAlphaMask) | rgb(satByte(static_cast<float>(red(px) + d)), satByte(static_cast<float>(green(px) + d)),
                                  satByte(static_cast<float>(blue(px) + d)));
    }
    FilmRandom::state = state;
  }
  return S_OK;
}

HRESULT renderGrainyGray(FilmState&, const dxt::Surface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  const double k001 = 0.01f, k06 = 0.6f;
  double noise[65];
  for (int n = 0; n < 65; ++n) noise[n] = (n - 31) * k06;
  const int w = src.width;
  for (int y = 0; y < src.height; ++y) {
    if (!flag.poll()) return S_OK;
    const uint32_t* in = src.row(y);
    uint32_t* o = out.row(y);
    uint32_t state = FilmRandom::state;
    for (int x = 0; x < w; ++x) {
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
