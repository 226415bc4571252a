// Zoom enlarges a window of the input around a chosen centre to fill the
// frame; Fragment fills each quadrant with shrunk, repeated copies of itself.
// Both may let their control value decay from frame to frame.
#include <algorithm>

#include "effects/film/FilmLooks.h"
#include "platform/dxt/Scale.h"

namespace vorna::film {

namespace {

// Window of the zoom amount pz around (cx, cy) on a w x h frame.
ZoomWindow zoomWindowFor(int w, int h, int cx, int cy, int mx, int my, double pz) {
  ZoomWindow z;
  z.left = truncSat((cx - mx) * pz);
  z.right = truncSat(w - (w - mx - cx) * pz);
  z.top = truncSat((cy - my) * pz);
  z.bottom = truncSat(h - (h - my - cy) * pz);
  return z;
}

int zoomCentre(int size, float shift) {
  const int margin = size / 20, half = size / 2;
  if (shift >= -1.0f && shift <= 1.0f) return truncSat((half - margin) * static_cast<double>(shift) + half);
  return half;
}

}  // namespace

namespace {

// The window of this frame's zoom, kept in s.zoomWindow.
ZoomWindow frameZoomWindow(FilmState& s, const dxt::ConstSurface& input) {
  const FilmProperties& p = s.props;
  const int w = input.width, h = input.height;
  const int mx = w / 20, my = h / 20;
  const int cx = zoomCentre(w, p.centreShiftX.load(std::memory_order_relaxed));
  const int cy = zoomCentre(h, p.centreShiftY.load(std::memory_order_relaxed));
  const double pz = p.percentageZoom.load(std::memory_order_relaxed);

  ZoomWindow z = zoomWindowFor(w, h, cx, cy, mx, my, pz);
  // A zoom far enough past 1 empties or inverts the window; such a frame
  // uses the window of 1 instead (values just past 1 keep their own window).
  if (z.right <= z.left || z.bottom <= z.top) z = zoomWindowFor(w, h, cx, cy, mx, my, 1.0);
  // Frames under 20 pixels in a direction have no margin, so even the
  // window of 1 is empty there: keep one pixel at the centre.
  if (z.right <= z.left) {
    z.left = std::clamp(std::min(z.left, z.right), 0, w - 1);
    z.right = z.left + 1;
  }
  if (z.bottom <= z.top) {
    z.top = std::clamp(std::min(z.top, z.bottom), 0, h - 1);
    z.bottom = z.top + 1;
  }
  z.left = std::max(z.left, 0);
  z.top = std::max(z.top, 0);
  z.right = std::min(z.right, w);
  z.bottom = std::min(z.bottom, h);
  s.zoomWindow = z;
  return z;
}

// The control value after a frame: decayed, then held within [0, 1].
void advanceZoom(FilmProperties& p) {
  const float seen = p.percentageZoom.load(std::memory_order_relaxed);
  float pz = frameControlValue(p, seen, 0.05);
  if (pz <= 0.0f)
    pz = 0.0f;
  else if (pz >= 1.0f)
    pz = 1.0f;
  storeControlValue(p.percentageZoom, seen, pz);
}

}  // namespace

HRESULT prepareZoom(FilmState& s, const dxt::ConstSurface& input, dxt::ConstSurface* zoomed) {
  const ZoomWindow z = frameZoomWindow(s, input);
  const int w = input.width, h = input.height;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (!FilmState::reserve(s.zoomed, n)) return E_OUTOFMEMORY;
  dxt::Surface scaled{s.zoomed.data(), w, h, w};
  if (!dxt::scaleWindow(input, z.left, z.top, z.right, z.bottom, scaled)) return E_FAIL;
  *zoomed = scaled;
  return S_OK;
}

HRESULT renderZoom(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  advanceZoom(s.props);
  copyRows(src, out, flag);
  return S_OK;
}

HRESULT renderZoomInto(FilmState& s, const dxt::ConstSurface& input, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  const ZoomWindow z = frameZoomWindow(s, input);
  dxt::WindowScaler scaler;
  if (!scaler.begin(input, z.left, z.top, z.right, z.bottom, out)) return E_FAIL;
  advanceZoom(s.props);
  // Rows are scaled in bands; each row's poll comes before its band is
  // written, so a stop leaves exactly the rows before it done.
  constexpr int kBand = 16;
  for (int y = 0; y < out.height;) {
    const int end = std::min(y + kBand, out.height);
    int ready = y;
    while (ready < end && flag.poll()) ++ready;
    if (!scaler.rows(y, ready)) return E_FAIL;
    if (ready < end) break;
    y = end;
  }
  return S_OK;
}

HRESULT renderFragment(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  FilmProperties& p = s.props;
  const float seen = p.fragmentValue.load(std::memory_order_relaxed);
  const float fv = frameControlValue(p, seen, 0.01);
  // Fragment keeps no clamp: only a decayed value is written back.
  if (p.expLinearFlag.load(std::memory_order_relaxed) == 1) storeControlValue(p.fragmentValue, seen, fv);

  const uint32_t w = static_cast<uint32_t>(src.width), h = static_cast<uint32_t>(src.height);
  const size_t n = static_cast<size_t>(w) * h;
  if (!FilmState::reserve(s.frameCopy, n)) return E_OUTOFMEMORY;
  uint32_t* f = s.frameCopy.data();
  dxt::Surface copy{f, src.width, src.height, src.width};
  // Rows the flag kept from being read hold no input: stop without writing anything.
  if (copyRows(src, copy, flag) < src.height) return S_OK;

  const double m = static_cast<double>(fv) + 1.0;
  const uint32_t hh = h / 2, wh = w / 2;
  const size_t c = n / 2 + wh;
  auto move = [f](size_t to, size_t from) { f[to] = (f[to] & kAlphaMask) | (f[from] & 0x00FFFFFFu); };
  for (uint32_t j = 0; j < hh; ++j) {
    const size_t r = truncSatU(j * m) % hh;
    const size_t jw = static_cast<size_t>(j) * w, rw = r * w;
    for (uint32_t k = 0; k < wh; ++k) {
      const size_t hk = truncSatU(k * m) % wh;
      move(c + jw - k, c + rw - hk);
      if (k > 0) move(c + jw + k, c + rw + hk);
      if (j > 0) move(c - jw - k, c - rw - hk);
      if (j > 0 && k > 0) move(c - jw + k, c - rw + hk);
    }
  }

  copyRows(copy, out, flag);
  return S_OK;
}

}  // namespace vorna::film
