// vorna inspect --plot: the pictures are made at their size, and the beat
// stems, cut lines and zone colours stand where the descriptor puts them
// (checked on the pixels by colour, never on the glyphs).
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "descriptor_fixtures.h"
#include "host/plot_descriptor.h"
#include "png_pixels.h"
#include "support/TestSupport.h"

namespace vorna::test {
namespace {

using host::plot::Colour;
using host::plot::PlotLayout;
using host::plot::PlotStrip;

// Columns of the picture holding the colour anywhere between the strip's rows.
std::set<int> columnsWith(const Pixels& p, const PlotStrip& s, Colour c) {
  std::set<int> columns;
  for (int y = static_cast<int>(s.top); y < static_cast<int>(s.bottom); ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (p.rgb(x, y) == c.rgb) columns.insert(x);
    }
  }
  return columns;
}

int countInColumn(const Pixels& p, int x, const PlotStrip& s, Colour c) {
  int n = 0;
  for (int y = static_cast<int>(s.top); y < static_cast<int>(s.bottom); ++y) n += p.rgb(x, y) == c.rgb;
  return n;
}

Pixels plotOf(const TempDir& dir, const std::string& desc) {
  const std::string png = (dir / "plot.png").string();
  const RunResult r = runVorna({"inspect", desc, "--plot", png});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(png), std::string::npos) << r.out;
  Pixels p = readPng(png);
  EXPECT_EQ(p.width, 1600);
  EXPECT_EQ(p.height, 900);
  EXPECT_GT(p.distinctColours(), 20u);  // not blank
  return p;
}

TEST(Plot, MusicBeatStemsStandAtTheBeatsWithTheirStrengthAsHeight) {
  TempDir dir;
  const std::string desc = (dir / "m.desc").string();
  const MusicFixture m;
  writeMusicFixture(desc, m);
  const Pixels p = plotOf(dir, desc);
  ASSERT_GT(p.width, 0);
  const PlotLayout layout = host::plot::musicPlotLayout(host::plot::musicPlotData(readDescriptorFile(desc)));
  ASSERT_EQ(layout.strips.size(), 3u);

  struct Band {
    const char* name;
    const PlotStrip& strip;
    std::vector<float> times, strengths;
    Colour colour;
  };
  // The full band's last pair is its end marker: no stem.
  const Band bands[] = {
      {"full band",
       layout.strips[1],
       {m.fullTimes.begin(), m.fullTimes.end() - 1},
       {m.fullStrengths.begin(), m.fullStrengths.end() - 1},
       host::plot::kFullBandColour},
      {"high band", layout.strips[2], m.highTimes, m.highStrengths, host::plot::kHighBandColour},
  };
  for (const Band& b : bands) {
    SCOPED_TRACE(b.name);
    std::set<int> expected;
    for (float t : b.times) expected.insert({layout.columnFor(t) - 1, layout.columnFor(t)});
    EXPECT_EQ(columnsWith(p, b.strip, b.colour), expected);
    for (size_t i = 0; i < b.times.size(); ++i) {
      const double height = b.strip.bottom - b.strip.yFor(b.strengths[i]);
      EXPECT_NEAR(countInColumn(p, layout.columnFor(b.times[i]), b.strip, b.colour), height, 2.0) << b.times[i];
    }
  }
  // Seconds run evenly from the left: 2.5 s lies halfway between 1 s and 4 s.
  const int at1 = layout.columnFor(1.0), at25 = layout.columnFor(2.5), at4 = layout.columnFor(4.0);
  EXPECT_LT(at1, at25);
  EXPECT_NEAR(2 * (at25 - at1), at4 - at1, 2);
  // No stem colour at the end marker's time (6 s) in either band.
  for (const Band& b : bands) EXPECT_EQ(countInColumn(p, layout.columnFor(6.0), b.strip, b.colour), 0);
}

TEST(Plot, VideoCutLinesAndZoneColoursStandWhereTheDescriptorPutsThem) {
  TempDir dir;
  const std::string desc = (dir / "v.desc").string();
  const VideoFixture v;
  writeVideoFixture(desc, v);
  const Pixels p = plotOf(dir, desc);
  ASSERT_GT(p.width, 0);
  const PlotLayout layout = host::plot::videoPlotLayout(host::plot::videoPlotData(readDescriptorFile(desc)));
  ASSERT_EQ(layout.strips.size(), 5u);

  // Cut lines at 2 s and 4 s through each value strip; none at the first and
  // last frames' times.
  std::set<int> cutColumns;
  for (float t : {2.0f, 4.0f}) cutColumns.insert({layout.columnFor(t) - 1, layout.columnFor(t)});
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(layout.strips[k].label);
    EXPECT_EQ(columnsWith(p, layout.strips[k], host::plot::kCutColour), cutColumns);
    const int full = static_cast<int>(layout.strips[k].bottom - layout.strips[k].top);
    EXPECT_NEAR(countInColumn(p, layout.columnFor(2.0), layout.strips[k], host::plot::kCutColour), full, 1);
  }

  // Brightness of the second shot's first row (0.8) is drawn at its height.
  const PlotStrip& brightness = layout.strips[0];
  const int x = layout.columnFor(2.24);
  const int y = static_cast<int>(std::lround(brightness.yFor(0.8)));
  bool found = false;
  for (int dy = -3; dy <= 3; ++dy) {
    const uint32_t c = p.rgb(x, y + dy);
    const uint32_t want = host::plot::kBrightnessColour.rgb;
    found = found || (std::abs(static_cast<int>(c >> 16) - static_cast<int>(want >> 16)) < 40 &&
                      std::abs(static_cast<int>((c >> 8) & 0xFF) - static_cast<int>((want >> 8) & 0xFF)) < 40 &&
                      std::abs(static_cast<int>(c & 0xFF) - static_cast<int>(want & 0xFF)) < 40);
  }
  EXPECT_TRUE(found);

  // Zones as they sit in the picture: zone row 0 (red) at the bottom of the
  // band, row 2 (blue) at the top, columns left to right.
  const PlotStrip& band = layout.strips[4];
  for (float start : {0.0f, 2.48f, 4.96f}) {
    for (int zr = 0; zr < 3; ++zr) {
      for (int zc = 0; zc < 4; ++zc) {
        const int zx = layout.columnFor(start + (zc + 0.5) * 0.48 / 4);
        const int zy = static_cast<int>(band.yFor(zr + 0.5));
        const uint32_t want =
            static_cast<uint32_t>(VideoFixture::zoneValue(zr, zc, 0) << 16 | VideoFixture::zoneValue(zr, zc, 1) << 8 |
                                  VideoFixture::zoneValue(zr, zc, 2));
        EXPECT_EQ(p.rgb(zx, zy), want) << "row at " << start << " s, zone row " << zr << " column " << zc;
      }
    }
  }
}

TEST(Plot, FailuresLeaveNoPicture) {
  TempDir dir;
  const std::string good = (dir / "v.desc").string();
  writeVideoFixture(good);
  std::vector<uint8_t> bytes = readFile(good);
  bytes.resize(bytes.size() - 7);
  writeFile(dir / "cut.desc", bytes);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {"damaged descriptor", {"inspect", (dir / "cut.desc").string(), "--plot", (dir / "a.png").string()}, 1},
      {"missing folder", {"inspect", good, "--plot", (dir / "no" / "a.png").string()}, 1},
      {"with --json", {"inspect", good, "--json", "--plot", (dir / "a.png").string()}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = runVorna(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"cut.desc", "v.desc"}));
  }
}

}  // namespace
}  // namespace vorna::test
