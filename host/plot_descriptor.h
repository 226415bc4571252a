// Plots of descriptor files (vorna inspect DESCRIPTOR --plot OUT.png).
//
// Music: the loudness levels over time, then the full-band and the high-band
// beats as stems whose height is the beat's strength (the full band's end
// marker is drawn as a dashed "end" line, not as a stem); tempo and duration
// in the title.
// Video: one strip per value (brightness, activity, quality, skin) over time
// with the cut times as vertical lines, and below them a band of each row's
// twelve zone colours laid out as the zones sit in the picture (four across,
// three high, zone row 0 at the bottom).
//
// The layout is computed apart from the drawing, so that the marks can be
// found on the pixels: stems and cut lines are drawn without blending, two
// pixels wide, in the columns columnFor(time) - 1 and columnFor(time).
#pragma once

#include <string>
#include <vector>

#include "analysis/common/DescriptorReader.h"
#include "host/plot_canvas.h"

namespace vorna::host::plot {

constexpr int kPlotWidth = 1600;
constexpr int kPlotHeight = 900;

constexpr Colour kLevelColour{0x2E6FBF};
constexpr Colour kFullBandColour{0xD0402A};
constexpr Colour kHighBandColour{0x7A3FC0};
constexpr Colour kEndColour{0x707070};
constexpr Colour kBrightnessColour{0xD89A00};
constexpr Colour kActivityColour{0x2E6FBF};
constexpr Colour kQualityColour{0x2E9E4F};
constexpr Colour kSkinColour{0xC85A78};
constexpr Colour kCutColour{0xE8102A};

// One horizontal strip of a plot: a value range drawn between two pixel rows.
struct PlotStrip {
  std::string label;
  double top = 0;     // pixel row of `high`
  double bottom = 0;  // pixel row of `low`
  double low = 0;
  double high = 1;
  double yFor(double value) const;  // pixel row of a value (clamped to the strip)
};

struct PlotLayout {
  int width = kPlotWidth;
  int height = kPlotHeight;
  double left = 0;   // pixel column of t0
  double right = 0;  // pixel column of t1
  double t0 = 0;     // seconds
  double t1 = 1;
  std::vector<PlotStrip> strips;  // top to bottom
  // The pixel column a mark at time t fills (with the column before it).
  int columnFor(double t) const;
};

// What a plot shows, taken from a descriptor (missing records read as empty).
struct MusicPlotData {
  float tempo = -1;                             // "a2"
  std::vector<float> beatTimes, beatStrengths;  // "a3" without its end marker
  bool hasEnd = false;
  float endTime = 0;                            // the end marker's time: the music's duration
  std::vector<float> highTimes, highStrengths;  // "a4"
  std::vector<float> levelTimes, levels;        // "a5"
};
struct VideoPlotData {
  float fps = -1;                   // "v2"
  std::vector<float> cutTimes;      // "v3": the first frame, the cuts, the last frame
  std::vector<VideoTableRow> rows;  // "v4"
  double endTime() const;           // after the last frame
  std::vector<float> cuts() const;  // the cut times between the first and the last frame
  double windowSeconds() const;     // how long one row's window lasts
};
MusicPlotData musicPlotData(const Descriptor& d);
VideoPlotData videoPlotData(const Descriptor& d);

// Strips: levels, full-band beats, high-band beats.
PlotLayout musicPlotLayout(const MusicPlotData& data, int width = kPlotWidth, int height = kPlotHeight);
// Strips: brightness, activity, quality, skin, then the zone band (its range
// 0 to 3 in zone rows, 0 at the bottom).
PlotLayout videoPlotLayout(const VideoPlotData& data, int width = kPlotWidth, int height = kPlotHeight);

// Draws the plot of a descriptor (music or video) and writes it as a PNG file;
// `name` goes in the title. Throws CommandError.
void writeDescriptorPlot(const Descriptor& d, const std::string& name, const std::string& pngPath,
                         int width = kPlotWidth, int height = kPlotHeight);

}  // namespace vorna::host::plot
