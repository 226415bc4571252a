// Acid1 and Acid2: diamond waves around the frame centre. Each channel mixes
// with the same channel of a pixel up to A positions further on in row order,
// weighted by a triangle wave over the distance from the centre; the look's
// process-wide counter moves the waves from frame to frame.
#include <algorithm>
#include <vector>

#include "effects/film/FilmLooks.h"
#include "effects/film/FilmRuntime.h"

namespace vorna::film {

namespace {

HRESULT renderAcidWave(FilmState& s, const dxt::Surface& src, const dxt::Surface& out, dxt::ContinueFlag& flag,
                       AcidCounter which, int reachA, bool inverted) {
  const uint32_t counter = lookCounter(which);
  const int w = src.width, h = src.height;
  // Frames under 2 pixels wide have no wave period: they pass unchanged.
  if (w < 2) {
    copyRows(src, out, flag);
    advanceLookCounter(which);
    return S_OK;
  }

  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  const size_t span = static_cast<size_t>(w) + static_cast<size_t>(h) + 1;  // values of c + b
  if (!FilmState::reserve(s.frameCopy, n) || !FilmState::reserve(s.waves, 3 * span)) {
    advanceLookCounter(which);
    return E_OUTOFMEMORY;
  }
  uint32_t* f = s.frameCopy.data();
  dxt::Surface copy{f, w, h, w};
  const int rowsRead = copyRows(src, copy, flag);
  advanceLookCounter(which);
  // Rows the flag kept from being read hold no input: nothing is written.
  if (rowsRead < h) return S_OK;

  // Tables over c + b = 0 .. W + H.
  FilmState::Wave* waveR = s.waves.data();
  FilmState::Wave* waveG = waveR + span;
  FilmState::Wave* waveB = waveG + span;

  const uint32_t half = static_cast<uint32_t>(w) >> 1, m = 2 * half, t3 = half / 3, m3 = m / 3;
  const uint32_t t = 20u * counter;
  auto tri = [&](uint32_t p) {
    return p < half ? static_cast<double>(p) / half : 1.0 - static_cast<double>(p - half) / half;
  };
  for (uint32_t cb = 0; cb < span; ++cb) {
    const double wr = static_cast<float>(tri((cb - t) % m));
    const double wg = static_cast<float>(tri((cb + t + t3) % m));
    const double wb = tri((cb - t + m3) % m);
    waveR[cb] = {wr, static_cast<uint32_t>(wr * reachA)};
    waveG[cb] = {wg, static_cast<uint32_t>(wg * reachA)};
    waveB[cb] = {wb, static_cast<uint32_t>(wb * reachA)};
  }

  // Every neighbour lies at the same or a later position in row order, so
  // rewriting in place leaves each pixel's neighbours at their input values.
  // Positions past the end of the frame read its last pixel.
  const size_t last = n - 1;
  const uint32_t flip = inverted ? 255u : 0u;
  for (int j = 0; j < h; ++j) {
    const uint32_t b = static_cast<uint32_t>(std::abs(2 * j - h));
    const size_t rowStart = static_cast<size_t>(j) * static_cast<size_t>(w);
    for (int k = 0; k < w; ++k) {
      const uint32_t cb = static_cast<uint32_t>(std::abs(2 * k - w)) + b;
      const FilmState::Wave& wr = waveR[cb];
      const FilmState::Wave& wg = waveG[cb];
      const FilmState::Wave& wb = waveB[cb];
      const size_t i = rowStart + static_cast<size_t>(k);
      const uint32_t sg = green(f[std::min(i + wg.reach, last)]) ^ flip;
      const uint32_t sb = blue(f[std::min(i + wb.reach, last)]) ^ flip;
      const uint32_t sr = red(f[std::min(i + wr.reach, last)]) ^ flip;
      const uint32_t px = f[i];
      const uint32_t r2 = satByte(sr * wr.weight + (1.0 - wr.weight) * red(px));
      const uint32_t g2 = satByte((1.0 - wg.weight) * green(px) + sg * wg.weight);
      const uint32_t b2 = satByte((1.0 - wb.weight) * blue(px) + sb * wb.weight);
      f[i] = (px & kAlphaMask) | rgb(r2, g2, b2);
    }
  }

  copyRows(copy, out, flag);
  return S_OK;
}

}  // namespace

HRESULT renderAcid1(FilmState& s, const dxt::Surface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  return renderAcidWave(s, src, out, flag, AcidCounter::kAcid1, 30, false);
}

HRESULT renderAcid2(FilmState& s, const dxt::Surface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  return renderAcidWave(s, src, out, flag, AcidCounter::kAcid2, 20, true);
}

}  // namespace vorna::film
