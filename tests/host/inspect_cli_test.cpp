/*
 * Runs the vorna inspect command on descriptors written here with DescriptorWriter and checks its
 * JSON and text output and its failures. One sample descriptor, built by writeSample, serves the
 * JSON and text tests and, cut short, the failure test; the video-table test writes its own
 * descriptor. Each test works in its own TempDir and reads the exit code, stdout and stderr of the
 * run.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "analysis/common/DescriptorWriter.h"
#include "support/TestSupport.h"

namespace {

using vorna::test::runVorna;
using vorna::test::TempDir;

void writeSample(const std::string& path) {
  DescriptorFileOutput out(path);
  DescriptorWriter w;
  w.init(1, out.stream());
  w.setModificationTime(1600000000);
  w.setVersion("zeph v 2.2");
  w.writeHeader();
  w.writeFloats(1, {123.25f});
  // The second list holds a very small float and the largest finite float, so the JSON test shows
  // whether extreme values survive printing and parsing.
  w.writePairs(2, {0.1f, 0.2f, 1e-7f}, {0.7f, 3.4028235e38f, -0.0f});
  const int16_t shorts[2] = {-32768, 32767};
  const double doubles[2] = {0.1, 123456.789};
  w.writeStatistics(8, shorts, doubles);
  out.finish();
}

TEST(InspectCli, JsonRoundTripsEveryValue) {
  TempDir dir;
  const std::string path = (dir / "a.desc").string();
  writeSample(path);
  auto r = runVorna({"inspect", path, "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Floats are compared exactly after get<float>, so the JSON text must carry enough digits to
  // parse back to the same float; 0.1f, for one, has no exact decimal form.
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["version"], "zeph v 2.2");
  EXPECT_EQ(j["kind"], "audio");
  EXPECT_EQ(j["recordCount"], 3);
  EXPECT_EQ(j["modificationTime"], 1600000000);
  EXPECT_EQ(j["modified"], "2020-09-13 12:26:40 UTC");
  const auto& recs = j["records"];
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0]["name"], "a2");
  EXPECT_EQ(recs[0]["values"][0].get<float>(), 123.25f);
  EXPECT_EQ(recs[1]["first"].get<std::vector<float>>(), (std::vector<float>{0.1f, 0.2f, 1e-7f}));
  EXPECT_EQ(recs[1]["second"].get<std::vector<float>>(), (std::vector<float>{0.7f, 3.4028235e38f, -0.0f}));
  EXPECT_EQ(recs[2]["type"], 4);
  EXPECT_EQ(recs[2]["shorts"].get<std::vector<int>>(), (std::vector<int>{-32768, 32767}));
  EXPECT_EQ(recs[2]["doubles"].get<std::vector<double>>(), (std::vector<double>{0.1, 123456.789}));
}

TEST(InspectCli, TextListsHeaderAndRecords) {
  TempDir dir;
  const std::string path = (dir / "a.desc").string();
  writeSample(path);
  auto r = runVorna({"inspect", path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* part : {"zeph v 2.2", "audio", "records:   3", "2020-09-13 12:26:40 UTC", "\"a2\"", "123.25",
                           "lowest -32768, highest 32767"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
  }
}

// The video table's columns line up whatever the widths of their numbers.
TEST(InspectCli, VideoTableRowsLineUpWithTheirHeader) {
  TempDir dir;
  const std::string path = (dir / "v.desc").string();
  {
    DescriptorFileOutput out(path);
    DescriptorWriter w;
    w.init(0, out.stream());
    w.writeHeader();
    // Values of very different printed widths, from 1 to 9.9566794e-05, make any column that
    // drifts show up as a bar at another position.
    const std::vector<float> start = {0, 0.46713382f}, activity = {0.0070175854f, 1}, brightness = {0.5f, 0.4978549f},
                             quality = {1, 0.25f}, skin = {9.9566794e-05f, 0, 0, 0};
    const std::vector<int16_t> zones(72, 128);
    w.writeVideoTable(4, {start, activity, brightness, quality, skin, zones});
    out.finish();
  }
  auto r = runVorna({"inspect", path});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<size_t> bars;
  std::istringstream lines(r.out);
  // A table line is one holding " | " or ending in " |", and the position of its first bar is
  // kept. The header and the two rows (start has two entries) give the three positions, which must
  // all be equal.
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" | ") != std::string::npos || line.find(" |") == line.size() - 2) bars.push_back(line.find('|'));
  }
  ASSERT_EQ(bars.size(), 3u) << r.out;
  EXPECT_EQ(bars[1], bars[0]) << r.out;
  EXPECT_EQ(bars[2], bars[0]) << r.out;
}

TEST(InspectCli, FailuresExitWithOneLine) {
  TempDir dir;
  const std::string damaged = (dir / "damaged.desc").string();
  writeSample(damaged);
  auto bytes = vorna::test::readFile(damaged);
  // Dropping the last three bytes leaves the final statistics record incomplete.
  bytes.resize(bytes.size() - 3);
  vorna::test::writeFile(damaged, bytes);

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } cases[] = {
      {{"inspect", damaged}, 1, damaged + ": damaged descriptor: "},
      {{"inspect", (dir / "none.desc").string()}, 1, "No such file or directory"},
      {{"inspect", dir.path().string()}, 1, "is a folder"},
      {{"inspect"}, 2, "DESCRIPTOR is required"},
  };
  // Failures while reading exit 1 and a missing argument exits 2; in every case stdout stays
  // empty.
  for (const auto& c : cases) {
    auto r = runVorna(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // Run once more to check that the damaged-file message is a single line and names the offset
  // where reading stopped.
  auto r = runVorna({"inspect", damaged});
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("at offset"), std::string::npos) << r.err;
}

}  // namespace
