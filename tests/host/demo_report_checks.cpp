#include "demo_report_checks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "analysis/common/DescriptorReader.h"
#include "host/picture_sheet.h"
#include "png_pixels.h"

namespace vorna::test {

namespace {

// Runs of pixels that differ from the sheet's background along row y.
int tilesAlongRow(const Pixels& p, int y) {
  const uint32_t background = p.rgb(0, y);
  int runs = 0;
  bool inside = false;
  for (int x = 0; x < p.width; ++x) {
    const bool tile = p.rgb(x, y) != background;
    if (tile && !inside) ++runs;
    inside = tile;
  }
  return runs;
}

}  // namespace

void expectDemoReport(const std::filesystem::path& outDir, const std::string& terminal) {
  const auto report = outDir / "report";
  const auto index = report / "index.html";
  ASSERT_TRUE(std::filesystem::is_regular_file(index));
  size_t reportLines = 0;
  std::istringstream lines(terminal);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("report") != std::string::npos) {
      ++reportLines;
      EXPECT_NE(line.find(index.string()), std::string::npos) << line;
    }
  }
  EXPECT_EQ(reportLines, 1u) << terminal;

  std::ifstream in(index);
  std::stringstream text;
  text << in.rdbuf();
  const std::string html = text.str();

  // Every link and picture resolves to a file beside or above the index.
  const std::regex ref(R"re((href|src)="([^"]+)")re");
  int refs = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), ref); it != std::sregex_iterator(); ++it) {
    ++refs;
    const std::string target = (*it)[2];
    EXPECT_EQ(target.find(':'), std::string::npos) << target;  // relative, opens from disk
    EXPECT_TRUE(std::filesystem::is_regular_file(report / target)) << target;
  }
  EXPECT_GE(refs, 10);

  // Pictures: the size the index states, not blank.
  const std::regex img(R"re(<img src="([^"]+)" width="(\d+)" height="(\d+)")re");
  std::vector<std::string> pictures;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), img); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    pictures.push_back(name);
    SCOPED_TRACE(name);
    const Pixels p = readPng((report / name).string());
    EXPECT_EQ(p.width, std::stoi((*it)[2]));
    EXPECT_EQ(p.height, std::stoi((*it)[3]));
    EXPECT_GT(p.distinctColours(), 20u);
  }
  EXPECT_EQ(pictures, (std::vector<std::string>{"music-plot.png", "video-plot.png", "contact-sheet.png", "looks.png"}));
  const Pixels plot = readPng((report / "music-plot.png").string());
  EXPECT_EQ(plot.width, 1600);
  EXPECT_EQ(plot.height, 900);

  // One contact-sheet tile per shot: the cut-time record holds the first
  // frame, each cut and the last frame.
  const Descriptor video = readDescriptorFile((outDir / "demo-video.desc").string());
  const size_t shots = std::get<std::vector<float>>(video.records.at(1).payload).size() - 1;
  const Pixels sheet = readPng((report / "contact-sheet.png").string());
  ASSERT_GT(sheet.width, 0);
  EXPECT_EQ(static_cast<size_t>(tilesAlongRow(sheet, host::SheetLayout::kTitle + 60)), shots);

  // Looks: the original and the rendered looks side by side.
  const Pixels looks = readPng((report / "looks.png").string());
  ASSERT_GT(looks.width, 0);
  EXPECT_GE(tilesAlongRow(looks, host::SheetLayout::kTitle + 60), 3);
}

}  // namespace vorna::test
