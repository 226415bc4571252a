// Old Movie: sepia or grey toning, picture jumps, scratch lines and worms,
// all chance events drawn from the calling thread's generator in a fixed order.
#include <algorithm>
#include <array>
#include <vector>

#include "effects/film/FilmLooks.h"
#include "effects/film/FilmRuntime.h"

namespace vorna::film {

namespace {

// An offset from the worm's origin (x0, y0), in pixels.
struct WormPoint {
  int16_t dx, dy;
};
using WormShape = std::array<WormPoint, 20>;  // unlisted points are (0, 0)

// Ten shapes of twenty points; the padding points (0, 0) plot the origin again. The shape index
// draw x 9 / 32767 reaches 9 only for the draw 32767.
const WormShape kWorms[10] = {
    {{{0, 0},
      {1, 1},
      {2, 2},
      {2, 3},
      {2, 4},
      {3, 5},
      {4, 6},
      {5, 6},
      {6, 6},
      {7, 6},
      {8, 6},
      {9, 5},
      {10, 4},
      {11, 3}}},
    {{{0, 0},
      {1, 1},
      {2, 2},
      {3, 2},
      {4, 2},
      {5, 2},
      {6, 2},
      {7, 2},
      {8, 2},
      {9, 2},
      {10, 3},
      {11, 3},
      {11, 4},
      {10, 4},
      {9, 4},
      {8, 5},
      {7, 6},
      {6, 7}}},
    {{{0, 0},
      {1, 1},
      {2, 1},
      {3, 1},
      {4, 1},
      {5, 1},
      {6, 1},
      {7, 1},
      {8, 1},
      {9, 1},
      {10, 1},
      {11, 1},
      {12, 0},
      {13, -1},
      {13, -2},
      {13, -3}}},
    {{{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 3}, {7, 2}, {8, 2}, {9, 1}}},
    {{{0, 0},
      {0, 1},
      {0, 2},
      {0, 3},
      {0, 4},
      {0, 5},
      {0, 6},
      {0, 7},
      {1, 8},
      {2, 8},
      {3, 7},
      {3, 6},
      {3, 5},
      {3, 4},
      {4, 3},
      {5, 2}}},
    {{{0, 0},
      {0, 1},
      {0, 0},
      {1, -1},
      {2, -2},
      {3, -2},
      {4, -1},
      {4, 0},
      {5, 1},
      {6, 2},
      {7, 2},
      {8, 3},
      {9, 3},
      {10, 2},
      {11, 1},
      {11, 0}}},
    {{{0, 0},
      {0, 1},
      {1, 1},
      {2, 1},
      {3, 1},
      {0, 2},
      {1, 2},
      {2, 2},
      {3, 2},
      {0, 3},
      {1, 3},
      {2, 3},
      {1, -1},
      {2, -2}}},
    {{{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 2}}},
    {{{0, 0},
      {0, 1},
      {1, 2},
      {2, 3},
      {3, 3},
      {4, 3},
      {5, 3},
      {6, 3},
      {7, 3},
      {8, 3},
      {9, 3},
      {10, 3},
      {11, 4},
      {12, 5},
      {12, 6},
      {12, 7},
      {12, 8},
      {12, 9},
      {11, 10}}},
    {{{0, 0},
      {0, 4},
      {0, 5},
      {1, 6},
      {2, 7},
      {3, 7},
      {4, 7},
      {5, 7},
      {6, 7},
      {7, 7},
      {8, 7},
      {9, 7},
      {10, 6},
      {1, 3},
      {2, 2},
      {2, 1},
      {2, 0}}},
};

// The float 1/32767 widened to double, so uniform() and lineColumn scale by the float's value
// rather than by exact 1/32767.
constexpr double kUniformD = kUniform;

// Each call advances the calling thread's generator one step, so every call site below moves all
// later draws along the sequence.
uint32_t draw() { return FilmRandom::rand15(); }
double uniform() { return draw() * kUniformD; }
// A grey level 0..190 from one draw.
int32_t levelOf(uint32_t r) { return static_cast<int32_t>(static_cast<double>(r * 190) * (1.0 / 32767)); }
// A line column 1..width from one draw.
int32_t lineColumn(uint32_t r, int width) {
  // The draw scales to 1..width, truncated: width 640 and draw 16384 give 16384 x 639 / 32767 + 1,
  // about 320.5, so column 320.
  return truncSat(static_cast<double>(static_cast<int64_t>(r) * (width - 1)) * kUniformD + 1);
}

// Opaque line and worm colour of a level: grey, or the sepia palette.
uint32_t colourOf(int32_t level, bool grey) {
  // Levels 0..190 never wrap: level 190 gives sepia (255, 227, 190), level 0 gives (65, 37, 0).
  const uint32_t v = static_cast<uint32_t>(level) & 0xFF;
  if (grey) return kOpaque | rgb(v, v, v);
  return kOpaque | rgb((v + 65) & 0xFF, (v + 37) & 0xFF, v);
}

// Toned colour of every luminance Y = (30 R + 59 G + 11 B) div 100, 0..255.
struct ToneTable {
  uint32_t rgbOf[256];
};

ToneTable makeTones(bool grey) {
  ToneTable t;
  for (int32_t y = 0; y < 256; ++y) {
    if (grey) {
      t.rgbOf[y] = rgb(static_cast<uint32_t>(y), static_cast<uint32_t>(y), static_cast<uint32_t>(y));
    } else {
      // Clamping flattens the sepia ends: Y up to 45 gives (65, 37, 0) and Y from 235 gives (255,
      // 227, 190); Y 128 gives (148, 120, 83).
      const int32_t v = std::clamp(y - 15, 30, 220);
      t.rgbOf[y] = rgb(static_cast<uint32_t>(v + 35), static_cast<uint32_t>(v + 7), static_cast<uint32_t>(v - 30));
    }
  }
  return t;
}

// Polls before each row and stops on a refused poll; a column outside the surface (such as width
// itself) draws nothing.
void drawLine(const dxt::Surface& out, int32_t column, uint32_t colour, dxt::ContinueFlag& flag) {
  for (int y = 0; y < out.height; ++y) {
    if (!flag.poll()) return;
    if (column >= 0 && column < out.width) out.row(y)[column] = colour;
  }
}

}  // namespace

HRESULT renderOldMovie(FilmState& s, const dxt::ConstSurface& src, const dxt::Surface& out, dxt::ContinueFlag& flag) {
  const FilmProperties& p = s.props;
  OldMovieState& m = s.oldMovie;
  const int w = src.width, h = src.height;
  const bool grey = p.sepiaGray.load(std::memory_order_relaxed) != 0;

  // Set-up on the object's first Old Movie frame.
  if (s.frameCounter == 0) {
    // Seeds the calling thread's generator only on the object's first frame; later frames continue
    // that thread's sequence, which other looks on the thread also draw from.
    FilmRandom::seed(oldMovieSeed());
    // For height 480 the picture jumps 43 rows up or 40 rows down.
    m.jitterUp = static_cast<uint16_t>(h / 11);
    m.jitterDown = static_cast<uint16_t>(h / 12);
    m.line1Level = levelOf(draw());
    m.line2Level = levelOf(draw());
    m.line1X = lineColumn(draw(), w);
    m.line2X = lineColumn(draw(), w);
  }

  // Jitter: the picture moves down (shift > 0), up (shift < 0) or stays.
  int shift = 0;
  // The second uniform() is drawn only when the first passes flickerTh, so the number of draws per
  // frame varies.
  if (uniform() > p.flickerTh.load(std::memory_order_relaxed)) {
    shift = uniform() > 0.5 ? m.jitterDown : -static_cast<int>(m.jitterUp);
  }
  shift = std::clamp(shift, -h, h);

  // Picture pass over the source rows that land inside the frame.
  static const ToneTable kSepia = makeTones(false), kGrey = makeTones(true);
  const ToneTable& tones = grey ? kGrey : kSepia;
  // For h 480 and shift 40, source rows 0..439 land on rows 40..479, and rows 0..39 are filled
  // black afterwards.
  const int firstSource = shift < 0 ? -shift : 0;
  const int endSource = shift > 0 ? h - shift : h;
  bool complete = true;
  for (int sy = firstSource; sy < endSource; ++sy) {
    if (!flag.poll()) {
      complete = false;
      break;
    }
    const uint32_t* in = src.row(sy);
    uint32_t* o = out.row(sy + shift);
    for (int x = 0; x < w; ++x) {
      const uint32_t px = in[x];
      // The weights sum to 100, so luma stays within 0..255 and indexes the table directly.
      const uint32_t luma = (30 * red(px) + 59 * green(px) + 11 * blue(px)) / 100;
      o[x] = (px & kAlphaMask) | tones.rgbOf[luma];
    }
  }
  // Rows the jump uncovered turn opaque black once the whole picture is down.
  if (complete && shift != 0) {
    const int from = shift > 0 ? 0 : h + shift, to = shift > 0 ? shift : h;
    for (int y = from; y < to; ++y) std::fill_n(out.row(y), w, kOpaque);
  }

  // Scratch lines.
  const double u1 = uniform();
  if (u1 > p.singleLineTh.load(std::memory_order_relaxed)) {
    const uint32_t perLine = static_cast<uint32_t>(p.framesPerLine.load(std::memory_order_relaxed));
    // A period of 0 (FramesPerLine 0 or 1) counts as 1: the values change every frame.
    const uint32_t period = std::max(perLine / 2, 1u);
    const uint32_t movePeriod = std::max(perLine, 1u);
    const uint32_t n = s.frameCounter;
    if (n % period == 0) m.line1Level = levelOf(draw());
    const uint32_t colour1 = colourOf(m.line1Level, grey);
    if (n % movePeriod == 0) m.line1X = lineColumn(draw(), w);
    if (n % period == 0) {
      // The second line sits up to 70 columns right of the first, wrapped into 0..width-1 by % w.
      m.line2X = truncSat(static_cast<double>(draw() * 70) * kUniformD + m.line1X) % w;
      m.line2Level = levelOf(draw());
    }
    drawLine(out, m.line1X, colour1, flag);
    if (u1 > p.doubleLineTh.load(std::memory_order_relaxed))
      drawLine(out, m.line2X, colourOf(m.line2Level, grey), flag);
  }

  // Worms, whatever the flag.
  if (uniform() > p.wormTh.load(std::memory_order_relaxed)) {
    // Worms are drawn even after the flag stops the frame. maxWorms 20 with draw 16384 gives 16384
    // x 20 / 32767 = 10 worms.
    const int64_t maxWorms = p.maxWormsInOneFrame.load(std::memory_order_relaxed);
    // The count is 16-bit: above 32767 it saturates instead of wrapping.
    const int64_t count = std::min<int64_t>(static_cast<int64_t>(draw()) * maxWorms / 32767, 32767);
    for (int64_t i = 0; i < count; ++i) {
      const int shape = static_cast<int>(static_cast<double>(draw() * 9) * (1.0 / 32767));
      const int64_t x0 = static_cast<int64_t>(draw()) * w / 32767;
      // Origins run from row 5 to row h - 10; points outside the frame are skipped below.
      const int64_t y0 = static_cast<int64_t>(draw()) * (h - 15) / 32767 + 5;
      const uint32_t colour = colourOf(levelOf(draw()), grey);
      for (const WormPoint& pt : kWorms[shape]) {
        const int64_t x = x0 + pt.dx, y = y0 + pt.dy;
        if (x >= 0 && x < w && y >= 0 && y < h) out.row(static_cast<int>(y))[x] = colour;
      }
    }
  }

  // Counts every rendered frame, stopped or not; the line periods above use it.
  ++s.frameCounter;
  return S_OK;
}

}  // namespace vorna::film
