/*
 * Turns a music or video descriptor into a PNG plot. The records are first read into MusicPlotData
 * or VideoPlotData. A PlotLayout, which maps time to pixel columns and stacks the strips, is then
 * computed from that data alone, and the draw functions paint onto a Canvas. Painting goes in
 * order: strips (background, grid, value ticks, label), then the data marks, then the frames and
 * the time axis, then the title. Stems and cut lines go through fillPixels at columnFor(time), so
 * they land on pixel columns that can be predicted from the layout.
 */
#include "host/plot_descriptor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/cli.h"

namespace vorna::host::plot {

namespace {

constexpr Colour kInk{0x202020};
constexpr Colour kMuted{0x606060};
constexpr Colour kStripBackground{0xF4F5F7};
constexpr Colour kGrid{0xDADDE2};
// The margins leave room on the left for tick labels and the rotated strip label, above for the
// title, and below for the time axis.
constexpr double kLeftMargin = 130;
constexpr double kRightMargin = 40;
constexpr double kTopMargin = 70;
constexpr double kBottomMargin = 70;
constexpr double kGap = 22;

// Returns the first record with that name, or null; a missing record makes every caller below read
// it as empty.
const DescriptorRecord* findRecord(const Descriptor& d, const char* name) {
  for (const auto& r : d.records) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

const std::vector<float>* floatsOf(const Descriptor& d, const char* name) {
  const DescriptorRecord* r = findRecord(d, name);
  // A record of the right name but another payload type also counts as missing.
  return r ? std::get_if<std::vector<float>>(&r->payload) : nullptr;
}

// The finite pairs of a pair record.
void pairsOf(const Descriptor& d, const char* name, std::vector<float>& first, std::vector<float>& second) {
  const DescriptorRecord* r = findRecord(d, name);
  const PairsPayload* pairs = r ? std::get_if<PairsPayload>(&r->payload) : nullptr;
  // Only indices present in both arrays are read, and a pair is dropped if either value is NaN or
  // infinite, so both outputs stay the same length.
  if (!pairs) return;
  for (size_t i = 0; i < pairs->first.size() && i < pairs->second.size(); ++i) {
    if (std::isfinite(pairs->first[i]) && std::isfinite(pairs->second[i])) {
      first.push_back(pairs->first[i]);
      second.push_back(pairs->second[i]);
    }
  }
}

std::string fixed(double v, int decimals) {
  char buf[48];
  // The "%.*f" format takes its precision from decimals, so fixed(12.345, 2) gives "12.35" and
  // fixed(120, 0) gives "120".
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Splits the height between the margins into strips of the given shares.
std::vector<PlotStrip> stackStrips(int height, const std::vector<double>& shares) {
  double total = 0;
  for (double s : shares) total += s;
  // For a height of 900 and three strips, the usable height is 900 - 70 - 70 - 2*22 = 716. Shares
  // {0.4, 0.3, 0.3} then give rows 70..356, 378..593 and 615..830, so the last bottom meets the
  // bottom margin.
  const double usable = height - kTopMargin - kBottomMargin - kGap * static_cast<double>(shares.size() - 1);
  std::vector<PlotStrip> strips;
  double y = kTopMargin;
  for (double s : shares) {
    PlotStrip strip;
    // Only the stored edges are rounded; y itself keeps the exact sum, so rounding errors don't
    // add up down the stack.
    strip.top = std::round(y);
    strip.bottom = std::round(y + usable * s / total);
    strips.push_back(strip);
    y += usable * s / total + kGap;
  }
  return strips;
}

PlotLayout baseLayout(int width, int height, double t1) {
  PlotLayout layout;
  layout.width = width;
  layout.height = height;
  layout.left = kLeftMargin;
  layout.right = width - kRightMargin;
  layout.t0 = 0;
  // A zero, negative or non-finite end falls back to one second, which keeps the division in xFor
  // away from zero.
  layout.t1 = (std::isfinite(t1) && t1 > 0) ? t1 : 1.0;
  return layout;
}

double xFor(const PlotLayout& layout, double t) {
  const double x = layout.left + (t - layout.t0) / (layout.t1 - layout.t0) * (layout.right - layout.left);
  // Times outside [t0, t1] are pinned to the plot's edge columns rather than drawn outside it.
  return std::clamp(x, layout.left, layout.right);
}

// Marks are checked with this before being placed, because xFor would otherwise pile out-of-range
// times at the edges.
bool inRange(const PlotLayout& layout, double t) { return t >= layout.t0 && t <= layout.t1; }

// Background, grid, value ticks and label of one strip.
void drawStrip(Canvas& c, const PlotLayout& layout, const PlotStrip& s, bool valueTicks) {
  c.fillPixels(layout.left, s.top, layout.right, s.bottom, kStripBackground);
  cairo_t* cr = c.cr();
  cairo_set_line_width(cr, 1);
  // Aims for about one time tick per 110 pixels: 1430 px between the default margins gives 13.
  const auto timeTicks = niceTicks(layout.t0, layout.t1, static_cast<int>((layout.right - layout.left) / 110));
  c.setColour(kGrid);
  for (double t : timeTicks) {
    // Adding half a pixel puts a 1-pixel line on a pixel centre, so it stays sharp.
    const double x = std::round(xFor(layout, t)) + 0.5;
    cairo_move_to(cr, x, s.top);
    cairo_line_to(cr, x, s.bottom);
  }
  if (valueTicks) {
    // Aims for one value tick per 45 pixels, and never fewer than 2.
    const auto ticks = niceTicks(s.low, s.high, std::max(2, static_cast<int>((s.bottom - s.top) / 45)));
    // The label's decimals come from the spacing of the first two ticks. A single tick uses a step
    // of 1.
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
    for (double v : ticks) {
      const double y = std::round(s.yFor(v)) + 0.5;
      c.setColour(kGrid);
      cairo_move_to(cr, layout.left, y);
      cairo_line_to(cr, layout.right, y);
      cairo_stroke(cr);
      c.text(layout.left - 8, y + 5, tickLabel(v, step), 14, kMuted, Canvas::Align::Right);
    }
  }
  c.setColour(kGrid);
  cairo_stroke(cr);
  // The label is centred on the strip at column 60 (kLeftMargin - 70), turned a quarter left.
  c.verticalText(kLeftMargin - 70, (s.top + s.bottom) / 2, s.label, 16, kInk);
}

void drawFrame(Canvas& c, const PlotLayout& layout, const PlotStrip& s) {
  cairo_t* cr = c.cr();
  c.setColour(kMuted);
  cairo_set_line_width(cr, 1);
  // The rectangle sits half a pixel outside the strip, so its 1-pixel border lies just around the
  // filled area and doesn't cover it.
  cairo_rectangle(cr, layout.left - 0.5, s.top - 0.5, layout.right - layout.left + 1, s.bottom - s.top + 1);
  cairo_stroke(cr);
}

// Seconds ticks and the axis label under the last strip.
void drawTimeAxis(Canvas& c, const PlotLayout& layout) {
  // Requires at least one strip. The ticks hang 6 px below the last strip, and the labels sit 24
  // px below it.
  const PlotStrip& last = layout.strips.back();
  // Uses the same tick count as drawStrip, so the axis ticks line up with the vertical grid lines.
  const auto ticks = niceTicks(layout.t0, layout.t1, static_cast<int>((layout.right - layout.left) / 110));
  const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : 1.0;
  cairo_t* cr = c.cr();
  c.setColour(kMuted);
  cairo_set_line_width(cr, 1);
  for (double t : ticks) {
    const double x = std::round(xFor(layout, t)) + 0.5;
    cairo_move_to(cr, x, last.bottom);
    cairo_line_to(cr, x, last.bottom + 6);
  }
  cairo_stroke(cr);
  for (double t : ticks) {
    c.text(xFor(layout, t), last.bottom + 24, tickLabel(t, step), 14, kMuted, Canvas::Align::Centre);
  }
  c.text((layout.left + layout.right) / 2, layout.height - 16, "time (s)", 16, kInk, Canvas::Align::Centre);
}

void drawStems(Canvas& c, const PlotLayout& layout, const PlotStrip& s, const std::vector<float>& times,
               const std::vector<float>& strengths, Colour colour) {
  for (size_t i = 0; i < times.size(); ++i) {
    if (!inRange(layout, times[i])) continue;
    const int col = layout.columnFor(times[i]);
    // Fills columns col-1 and col, from the strength's row down to the strip bottom. Strengths
    // past the strip's range are clamped by yFor.
    c.fillPixels(col - 1, s.yFor(strengths[i]), col + 1, s.bottom, colour);
  }
}

void drawMusic(Canvas& c, const MusicPlotData& data, const PlotLayout& layout, const std::string& name) {
  const PlotStrip& levels = layout.strips[0];
  const PlotStrip& full = layout.strips[1];
  const PlotStrip& high = layout.strips[2];
  // All three strips get value ticks. The beat strips run from 0 to 0.7, as set by
  // musicPlotLayout.
  for (const auto& s : layout.strips) drawStrip(c, layout, s, true);
  // Notes first: the marks are drawn over them and stay whole.
  c.text(layout.left + 8, levels.top + 18, std::to_string(data.levels.size()) + " levels, one per second", 13, kMuted);
  c.text(layout.left + 8, full.top + 18,
         std::to_string(data.beatTimes.size()) + " beats, stem height = strength (0 to 0.7)", 13, kMuted);
  c.text(layout.left + 8, high.top + 18, std::to_string(data.highTimes.size()) + " beats", 13, kMuted);

  cairo_t* cr = c.cr();
  // Loudness: a line through the levels over a light fill.
  if (!data.levelTimes.empty()) {
    // The fill outline starts at level 0 below the first sample, follows the levels, and drops
    // back to 0 after the last one.
    cairo_move_to(cr, xFor(layout, data.levelTimes[0]), levels.yFor(0));
    for (size_t i = 0; i < data.levelTimes.size(); ++i) {
      cairo_line_to(cr, xFor(layout, data.levelTimes[i]), levels.yFor(data.levels[i]));
    }
    cairo_line_to(cr, xFor(layout, data.levelTimes.back()), levels.yFor(0));
    cairo_close_path(cr);
    c.setColour(kLevelColour, 0.18);
    cairo_fill(cr);
    // cairo_fill clears the path, so the line is traced again. The first cairo_line_to with no
    // current point acts as a move.
    for (size_t i = 0; i < data.levelTimes.size(); ++i) {
      cairo_line_to(cr, xFor(layout, data.levelTimes[i]), levels.yFor(data.levels[i]));
    }
    c.setColour(kLevelColour);
    cairo_set_line_width(cr, 2.5);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  }
  drawStems(c, layout, full, data.beatTimes, data.beatStrengths, kFullBandColour);
  drawStems(c, layout, high, data.highTimes, data.highStrengths, kHighBandColour);

  // The full band's end marker is the music's end, not a beat.
  if (data.hasEnd && inRange(layout, data.endTime)) {
    const double x = std::round(xFor(layout, data.endTime)) + 0.5;
    const double dash[] = {6, 4};
    // The dash pattern is 6 px on and 4 px off. It is reset right after the stroke, so later lines
    // and frames are drawn solid.
    cairo_set_dash(cr, dash, 2, 0);
    cairo_set_line_width(cr, 1);
    c.setColour(kEndColour);
    cairo_move_to(cr, x, levels.top);
    cairo_line_to(cr, x, high.bottom);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    c.text(x + 4, levels.top + 14, "end", 13, kEndColour);
  }
  for (const auto& s : layout.strips) drawFrame(c, layout, s);

  drawTimeAxis(c, layout);

  // Without an end marker, the duration is the last level's time, or 0 when there are no levels.
  const double duration = data.hasEnd ? data.endTime : (data.levelTimes.empty() ? 0.0 : data.levelTimes.back());
  std::string title = name + "  \xC2\xB7  music  \xC2\xB7  ";
  // A tempo of 0 or below (the default is -1) shows as "no tempo".
  title += data.tempo > 0 ? fixed(data.tempo, 0) + " bpm" : "no tempo";
  title += "  \xC2\xB7  " + fixed(duration, 2) + " s";
  c.text(layout.left, 40, title, 24, kInk, Canvas::Align::Left, true);
}

void drawVideo(Canvas& c, const VideoPlotData& data, const PlotLayout& layout, const std::string& name) {
  // The first four strips hold values. The fifth is the zone band and has no value ticks.
  const size_t valueStrips = 4;
  for (size_t i = 0; i < layout.strips.size(); ++i) drawStrip(c, layout, layout.strips[i], i < valueStrips);
  cairo_t* cr = c.cr();
  const double window = data.windowSeconds();
  const double end = data.endTime();
  // A row lasts one window, but it is cut short by the plot's end and by the next row's start, so
  // rows never overlap.
  auto rowEnd = [&](size_t i) {
    double e = std::min(static_cast<double>(data.rows[i].startTime) + window, end);
    if (i + 1 < data.rows.size()) e = std::min(e, static_cast<double>(data.rows[i + 1].startTime));
    return e;
  };

  // Each row's value holds over its window: steps, broken where rows are missing.
  const Colour colours[] = {kBrightnessColour, kActivityColour, kQualityColour, kSkinColour};
  for (size_t k = 0; k < valueStrips; ++k) {
    const PlotStrip& s = layout.strips[k];
    auto value = [&](const VideoTableRow& r) {
      const float v[] = {r.brightness, r.activity, r.quality, r.skin};
      // A non-finite value is drawn as 0, so the line keeps going through it.
      return std::isfinite(v[k]) ? v[k] : 0.0f;
    };
    bool joined = false;
    for (size_t i = 0; i < data.rows.size(); ++i) {
      const double x0 = xFor(layout, data.rows[i].startTime), x1 = xFor(layout, rowEnd(i));
      const double y = s.yFor(value(data.rows[i]));
      if (joined) {
        cairo_line_to(cr, x0, y);
      } else {
        cairo_move_to(cr, x0, y);
      }
      cairo_line_to(cr, x1, y);
      // The next row joins this one with a vertical step only if it starts within 1e-4 s of where
      // this row ends. Otherwise a new subpath begins and leaves a gap.
      joined = i + 1 < data.rows.size() && std::abs(rowEnd(i) - data.rows[i + 1].startTime) < 1e-4;
    }
    c.setColour(colours[k]);
    cairo_set_line_width(cr, 2.5);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
  }

  // The zones of each row, as they sit in the picture: zone row 0 at the bottom.
  const PlotStrip& band = layout.strips[valueStrips];
  for (size_t i = 0; i < data.rows.size(); ++i) {
    const double x0 = xFor(layout, data.rows[i].startTime), x1 = xFor(layout, rowEnd(i));
    // Each row's span is split into four equal columns, one for each zone across.
    const double w = (x1 - x0) / 4;
    for (int zr = 0; zr < 3; ++zr) {
      for (int zc = 0; zc < 4; ++zc) {
        // Zone k = 4*zr + zc has its red, green and blue at 3k, 3k+1 and 3k+2. Each value is
        // clamped to 0..255 before it is packed as 0xRRGGBB.
        const int k = 4 * zr + zc;
        auto channel = [&](int j) {
          return static_cast<uint32_t>(std::clamp<int>(data.rows[i].zoneColours[3 * k + j], 0, 255));
        };
        const Colour zone{channel(0) << 16 | channel(1) << 8 | channel(2)};
        // The band's range is 0 to 3, so zone row zr fills from yFor(zr+1) down to yFor(zr): row 0
        // sits at the bottom.
        c.fillPixels(x0 + zc * w, band.yFor(zr + 1), x0 + (zc + 1) * w, band.yFor(zr), zone);
      }
    }
  }

  // Cut lines over the value strips.
  const auto cuts = data.cuts();
  for (float t : cuts) {
    if (!inRange(layout, t)) continue;
    const int col = layout.columnFor(t);
    for (size_t k = 0; k < valueStrips; ++k) {
      c.fillPixels(col - 1, layout.strips[k].top, col + 1, layout.strips[k].bottom, kCutColour);
    }
    // The label sits just above the first strip, 4 px right of the line.
    c.text(col + 4, layout.strips[0].top - 6, "cut " + fixed(t, 2) + " s", 13, kCutColour);
  }
  for (const auto& s : layout.strips) drawFrame(c, layout, s);
  c.text(layout.left + 8, band.top - 6, "zone colours of each row: 4 across, 3 high, as in the picture", 13, kMuted);
  drawTimeAxis(c, layout);

  std::string title = name + "  \xC2\xB7  video  \xC2\xB7  ";
  // A whole frame rate shows no decimals ("25 fps"); any other shows three ("29.970 fps").
  title += data.fps > 0 ? fixed(data.fps, data.fps == std::round(data.fps) ? 0 : 3) + " fps" : "no frame rate";
  // N cuts make N+1 shots, and "shot" gets its "s" only when there is at least one cut.
  title += "  \xC2\xB7  " + fixed(end, 2) + " s  \xC2\xB7  " + std::to_string(cuts.size() + 1) + " shot" +
           (cuts.empty() ? "" : "s") + "  \xC2\xB7  " + std::to_string(data.rows.size()) + " rows";
  c.text(layout.left, 40, title, 24, kInk, Canvas::Align::Left, true);
}

}  // namespace

double PlotStrip::yFor(double value) const {
  // NaN and infinities are drawn at the bottom of the strip. For a strip from row 378 to 593 with
  // a range of 0..0.7, the value 0.35 maps to 593 - 0.5*215 = 485.5.
  if (!std::isfinite(value)) value = low;
  const double v = std::clamp(value, low, high);
  return bottom - (v - low) / (high - low) * (bottom - top);
}

// Rounds the mark's x to a column but keeps it at least left+1, so the two filled columns, col-1
// and col, never start left of the plot.
int PlotLayout::columnFor(double t) const { return static_cast<int>(std::lround(std::max(xFor(*this, t), left + 1))); }

double VideoPlotData::endTime() const {
  // With an fps of 25 and a last frame at 10.0 s, the end is 10.04 s, the end of that frame.
  // Otherwise the end falls back to one window after the last row, and then to one second.
  if (fps > 0 && std::isfinite(fps) && !cutTimes.empty()) return cutTimes.back() + 1.0 / fps;
  if (!rows.empty()) return rows.back().startTime + windowSeconds();
  return 1.0;
}

std::vector<float> VideoPlotData::cuts() const {
  // The first and last entries are the first and last frames. With fewer than three entries there
  // are no cuts.
  if (cutTimes.size() < 3) return {};
  return std::vector<float>(cutTimes.begin() + 1, cutTimes.end() - 1);
}

double VideoPlotData::windowSeconds() const {
  double smallest = 0;
  for (size_t i = 1; i < rows.size(); ++i) {
    const double d = rows[i].startTime - rows[i - 1].startTime;
    // Rows at 0, 0.5 and 1.5 give 0.5. Repeated or out-of-order start times are skipped. With
    // fewer than two rows, 0.5 s is used.
    if (d > 0 && (smallest == 0 || d < smallest)) smallest = d;
  }
  return smallest > 0 ? smallest : 0.5;
}

MusicPlotData musicPlotData(const Descriptor& d) {
  MusicPlotData data;
  if (const auto* tempo = floatsOf(d, "a2"); tempo && !tempo->empty() && std::isfinite(tempo->front())) {
    data.tempo = tempo->front();
  }
  pairsOf(d, "a3", data.beatTimes, data.beatStrengths);
  // The last a3 pair is the end marker. It becomes endTime and is left out of the stems.
  if (!data.beatTimes.empty()) {
    data.hasEnd = true;
    data.endTime = data.beatTimes.back();
    data.beatTimes.pop_back();
    data.beatStrengths.pop_back();
  }
  pairsOf(d, "a4", data.highTimes, data.highStrengths);
  pairsOf(d, "a5", data.levelTimes, data.levels);
  return data;
}

VideoPlotData videoPlotData(const Descriptor& d) {
  VideoPlotData data;
  if (const auto* fps = floatsOf(d, "v2"); fps && !fps->empty() && std::isfinite(fps->front())) {
    data.fps = fps->front();
  }
  if (const auto* cuts = floatsOf(d, "v3")) {
    for (float t : *cuts) {
      if (std::isfinite(t)) data.cutTimes.push_back(t);
    }
  }
  if (const DescriptorRecord* r = findRecord(d, "v4")) {
    if (const auto* rows = std::get_if<std::vector<VideoTableRow>>(&r->payload)) {
      for (const auto& row : *rows) {
        // Rows whose start time is not finite are dropped, because they could not be placed on the
        // time axis.
        if (std::isfinite(row.startTime)) data.rows.push_back(row);
      }
    }
  }
  return data;
}

PlotLayout musicPlotLayout(const MusicPlotData& data, int width, int height) {
  double duration = data.hasEnd ? data.endTime : 0.0;
  for (float t : data.levelTimes) duration = std::max<double>(duration, t);
  for (float t : data.beatTimes) duration = std::max<double>(duration, t);
  for (float t : data.highTimes) duration = std::max<double>(duration, t);
  // A little room after the end, so the end line stands inside the plot.
  PlotLayout layout = baseLayout(width, height, std::max(1.0, duration * 1.03));
  layout.strips = stackStrips(height, {0.4, 0.3, 0.3});
  layout.strips[0].label = "loudness level";
  layout.strips[1].label = "full-band beats";
  layout.strips[1].high = 0.7;
  layout.strips[2].label = "high-band beats";
  layout.strips[2].high = 0.7;
  return layout;
}

PlotLayout videoPlotLayout(const VideoPlotData& data, int width, int height) {
  PlotLayout layout = baseLayout(width, height, data.endTime());
  layout.strips = stackStrips(height, {1, 1, 1, 1, 1.05});
  const char* labels[] = {"brightness", "activity", "quality", "skin", "zones"};
  for (size_t i = 0; i < layout.strips.size(); ++i) layout.strips[i].label = labels[i];
  // The zone band counts in zone rows, so its range is 0..3, with one unit for each of the three
  // rows.
  layout.strips[4].high = 3;
  return layout;
}

void writeDescriptorPlot(const Descriptor& d, const std::string& name, const std::string& pngPath, int width,
                         int height) {
  // Kind 1 is drawn as music and kind 0 as video. Any other kind throws before a canvas is made.
  if (d.kind != 0 && d.kind != 1) throw CommandError(name, "is neither a music nor a video descriptor");
  Canvas canvas(width, height);
  if (d.kind == 1) {
    const MusicPlotData data = musicPlotData(d);
    drawMusic(canvas, data, musicPlotLayout(data, width, height), name);
  } else {
    const VideoPlotData data = videoPlotData(d);
    drawVideo(canvas, data, videoPlotLayout(data, width, height), name);
  }
  canvas.save(pngPath);
}

}  // namespace vorna::host::plot
