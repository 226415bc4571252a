// Acid1 and Acid2: diamond waves around the frame centre. Each channel mixes
// with the same channel of a pixel up to A positions further on in row order,
// weighted by a triangle wave over the distance from the centre; the look's
// process-wide counter moves the waves from frame to frame.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "effects/film/FilmLooks.h"
#include "effects/film/FilmRuntime.h"

namespace vorna::film {

namespace {

// One output row from the working copy f: row start rowStart, w pixels, b
// the row's distance term; neighbours past last read last (last = SIZE_MAX
// when every neighbour of the row lies inside the frame).
FILM_ROW_CLONES void acidRow(const uint32_t* f, size_t rowStart, size_t last, int w, uint32_t b,
                             const FilmState::Wave* waveR, const FilmState::Wave* waveG, const FilmState::Wave* waveB,
                             uint32_t flip, uint32_t* o) {
  const uint32_t* row = f + rowStart;
  for (int k = 0; k < w; ++k) {
    const uint32_t cb = static_cast<uint32_t>(std::abs(2 * k - w)) + b;
    const FilmState::Wave& wr = waveR[cb];
    const FilmState::Wave& wg = waveG[cb];
    const FilmState::Wave& wb = waveB[cb];
    const size_t i = rowStart + static_cast<size_t>(k);
    const uint32_t sg = green(f[std::min(i + wg.reach, last)]) ^ flip;
    const uint32_t sb = blue(f[std::min(i + wb.reach, last)]) ^ flip;
    const uint32_t sr = red(f[std::min(i + wr.reach, last)]) ^ flip;
    const uint32_t px = row[k];
    // A convex mix of two channel values lies in 0..255: its saturating
    // byte is its plain truncation.
    const uint32_t r2 = static_cast<uint32_t>(sr * wr.weight + wr.keep * red(px));
    const uint32_t g2 = static_cast<uint32_t>(wg.keep * green(px) + sg * wg.weight);
    const uint32_t b2 = static_cast<uint32_t>(wb.keep * blue(px) + sb * wb.weight);
    o[k] = (px & kAlphaMask) | rgb(r2, g2, b2);
  }
}

HRESULT renderAcidWave(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag,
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
  // A frame that fails for want of memory renders nothing and leaves the counter.
  if (!FilmState::reserve(s.frameCopy, n) || !FilmState::reserve(s.waves, 3 * span)) return E_OUTOFMEMORY;
  const uint32_t* f = s.frameCopy.data();
  dxt::Surface copy{s.frameCopy.data(), w, h, w};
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
    waveR[cb] = {wr, 1.0 - wr, static_cast<uint32_t>(wr * reachA)};
    waveG[cb] = {wg, 1.0 - wg, static_cast<uint32_t>(wg * reachA)};
    waveB[cb] = {wb, 1.0 - wb, static_cast<uint32_t>(wb * reachA)};
  }

  // Every neighbour lies at the same or a later position in row order, so
  // the rewritten frame equals one computed from an untouched copy of the
  // input: each output row is computed from the working copy as it is
  // written, under the flag. Positions past the end of the frame read its
  // last pixel.
  const size_t last = n - 1;
  const uint32_t flip = inverted ? 255u : 0u;
  for (int j = 0; j < h; ++j) {
    if (!flag.poll()) return S_OK;
    const size_t rowStart = static_cast<size_t>(j) * static_cast<size_t>(w);
    const bool inside = rowStart + static_cast<size_t>(w) - 1 + static_cast<size_t>(reachA) <= last;
    acidRow(f, rowStart, inside ? SIZE_MAX : last, w, static_cast<uint32_t>(std::abs(2 * j - h)), waveR, waveG, waveB,
            flip, out.row(j));
  }
  return S_OK;
}

}  // namespace

HRESULT renderAcid1(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  return renderAcidWave(s, src, out, flag, AcidCounter::kAcid1, 30, false);
}

HRESULT renderAcid2(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  return renderAcidWave(s, src, out, flag, AcidCounter::kAcid2, 20, true);
}

}  // namespace vorna::film
