// vorna inspect --csv: one schema (record, field, index, time, value) whose
// lines agree with the descriptor, value for value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "descriptor_fixtures.h"
#include "support/TestSupport.h"

namespace vorna::test {
namespace {

// One data line of the export; index is parsed as an integer, while time and value stay text so
// tests can compare them as text or as floats.
struct CsvLine {
  std::string record, field;
  int index = 0;
  std::string time, value;
};

// Checks the header, splits each later line on commas with no quoting, and keeps only lines of
// exactly five cells, reporting the others as failures.
std::vector<CsvLine> parseCsv(const std::string& text) {
  std::vector<CsvLine> lines;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "record,field,index,time,value");
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream cellsIn(line);
    std::string cell;
    while (std::getline(cellsIn, cell, ',')) cells.push_back(cell);
    // getline yields no cell after a final comma, so a line with an empty value gives four cells
    // until this adds the empty fifth.
    if (!line.empty() && line.back() == ',') cells.push_back("");
    EXPECT_EQ(cells.size(), 5u) << line;
    if (cells.size() != 5) continue;
    lines.push_back({cells[0], cells[1], std::atoi(cells[2].c_str()), cells[3], cells[4]});
  }
  return lines;
}

// Keeps the lines of one record and field, in export order.
std::vector<CsvLine> linesOf(const std::vector<CsvLine>& all, const std::string& record, const std::string& field) {
  std::vector<CsvLine> out;
  for (const auto& l : all) {
    if (l.record == record && l.field == field) out.push_back(l);
  }
  return out;
}

// strtof gives 0 for text that is not a number.
float asFloat(const std::string& s) { return std::strtof(s.c_str(), nullptr); }

std::vector<CsvLine> csvOf(const std::string& desc) {
  const RunResult r = runVorna({"inspect", desc, "--csv"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return parseCsv(r.out);
}

TEST(CsvExport, MusicBeatsLevelsAndTheEndMarker) {
  TempDir dir;
  const std::string desc = (dir / "m.desc").string();
  const MusicFixture m;
  writeMusicFixture(desc, m);
  const auto lines = csvOf(desc);

  // The tempo is a single line whose value prints plainly as 120.
  ASSERT_EQ(linesOf(lines, "a2", "tempo").size(), 1u);
  EXPECT_EQ(linesOf(lines, "a2", "tempo")[0].value, "120");

  struct Pairs {
    const char* record;
    const char* field;
    std::vector<float> times, values;
  };
  // The a3 pairs split in two: the first three are beats, and the last pair (6 s, 0.7) is the end
  // marker.
  const Pairs pairs[] = {
      {"a3",
       "beat",
       {m.fullTimes.begin(), m.fullTimes.end() - 1},
       {m.fullStrengths.begin(), m.fullStrengths.end() - 1}},
      {"a3", "end", {m.fullTimes.back()}, {m.fullStrengths.back()}},
      {"a4", "beat", m.highTimes, m.highStrengths},
      {"a5", "level", m.levelTimes, m.levels},
  };
  for (const Pairs& p : pairs) {
    SCOPED_TRACE(std::string(p.record) + " " + p.field);
    const auto got = linesOf(lines, p.record, p.field);
    ASSERT_EQ(got.size(), p.times.size());
    for (size_t i = 0; i < got.size(); ++i) {
      // Exact float equality: the printed times and values must read back to the very floats
      // written, e.g. 0.35f.
      EXPECT_EQ(asFloat(got[i].time), p.times[i]);
      EXPECT_EQ(asFloat(got[i].value), p.values[i]);
    }
  }
  // index counts pairs from 0, so the fourth pair is 3.
  EXPECT_EQ(linesOf(lines, "a3", "end")[0].index, 3);  // the last pair of the record
  EXPECT_EQ(linesOf(lines, "a9", "lowest")[0].value, "-1200");
  EXPECT_EQ(linesOf(lines, "a9", "highest")[0].value, "1500");
  EXPECT_EQ(linesOf(lines, "a9", "mean_of_means")[0].value, "0.25");
  EXPECT_EQ(linesOf(lines, "a9", "mean_of_variances")[0].value, "1234.5");
  // The empty records a6 to a8 give no lines.
  for (const auto& l : lines) EXPECT_TRUE(l.record != "a6" && l.record != "a7" && l.record != "a8") << l.record;
}

TEST(CsvExport, VideoRowsZonesFromTheBottomAndCutTimes) {
  TempDir dir;
  const std::string desc = (dir / "v.desc").string();
  const VideoFixture v;
  writeVideoFixture(desc, v);
  const auto lines = csvOf(desc);

  EXPECT_EQ(asFloat(linesOf(lines, "v2", "fps").at(0).value), 25.0f);
  const auto first = linesOf(lines, "v3", "first_frame");
  const auto cuts = linesOf(lines, "v3", "cut");
  const auto last = linesOf(lines, "v3", "last_frame");
  // The cut-time record exports its first value as first_frame, the middle ones as cut and the
  // last as last_frame.
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(cuts.size(), 2u);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(asFloat(first[0].time), v.cutTimes[0]);
  EXPECT_EQ(asFloat(cuts[0].time), v.cutTimes[1]);
  EXPECT_EQ(asFloat(cuts[1].time), v.cutTimes[2]);
  EXPECT_EQ(asFloat(last[0].time), v.cutTimes[3]);

  // Per row: four values and 36 zone values, no reserved value.
  size_t v4 = 0;
  // Each v4 line's time must be the start of the row its index names, e.g. index 4 at 2.0 s.
  for (const auto& l : lines) {
    if (l.record != "v4") continue;
    ++v4;
    EXPECT_EQ(l.field.find("reserved"), std::string::npos);
    EXPECT_EQ(asFloat(l.time), v.starts.at(l.index));
  }
  // Four values plus 3 zone rows × 4 columns × 3 channels = 36 zone values give 40 lines per row;
  // 12 rows give 480.
  EXPECT_EQ(v4, v.starts.size() * 40);
  const auto brightness = linesOf(lines, "v4", "brightness");
  ASSERT_EQ(brightness.size(), v.starts.size());
  for (size_t i = 0; i < brightness.size(); ++i) EXPECT_EQ(asFloat(brightness[i].value), v.brightness(i));
  // zone_rRcC: R = 0 is the first zone row the descriptor stores, the bottom of the picture.
  const char* channels[] = {"red", "green", "blue"};
  // Per field only the first row's value is checked; zoneValue gives 160 + 30 × column where the
  // channel matches the zone row and 20 elsewhere, e.g. zone_r1c2_green is 220.
  for (int zr = 0; zr < 3; ++zr) {
    for (int zc = 0; zc < 4; ++zc) {
      for (int ch = 0; ch < 3; ++ch) {
        const std::string field = "zone_r" + std::to_string(zr) + "c" + std::to_string(zc) + "_" + channels[ch];
        const auto got = linesOf(lines, "v4", field);
        ASSERT_EQ(got.size(), v.starts.size()) << field;
        EXPECT_EQ(got[0].value, std::to_string(VideoFixture::zoneValue(zr, zc, ch))) << field;
      }
    }
  }
}

// A file of a few bytes of text; reading it must fail with exit 1, name an offset and print no
// partial CSV.
TEST(CsvExport, DamagedDescriptorFailsWithItsOffset) {
  TempDir dir;
  writeText(dir / "bad.desc", "ZEPH and nothing more");
  const RunResult r = runVorna({"inspect", (dir / "bad.desc").string(), "--csv"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("offset"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
}

}  // namespace
}  // namespace vorna::test
