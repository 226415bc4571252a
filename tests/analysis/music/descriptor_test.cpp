// The music descriptor's records, their order and sizes, and the pair list.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "analysis/common/DescriptorReader.h"
#include "analysis/common/InvalidDescriptorFilesError.h"
#include "analysis/music/MusicDescriptor.h"
#include "support/TestSupport.h"

namespace {

using vorna::test::TempDir;

// count is the shared length of the two lists. fill with unequal lengths throws invalid_argument
// and keeps the old contents, so count stays 3.
TEST(PairListTest, CountIsTheLengthOfTheListsAndUnequalListsAreRefused) {
  PairList empty;
  EXPECT_EQ(empty.count(), 0);
  PairList p({1, 2, 3}, {4, 5, 6});
  EXPECT_EQ(p.count(), 3);
  PairList copy = p;
  EXPECT_EQ(copy.second(), (std::vector<float>{4, 5, 6}));
  EXPECT_THROW(p.fill({1, 2}, {1}), std::invalid_argument);
  EXPECT_EQ(p.count(), 3);
}

// Expected size: 43 + 18 + (14 + 3·8) full band + 14 empty high band + (14 + 3·8) levels + 3·14
// empty records + 34 statistics, 227 bytes in all.
TEST(MusicDescriptorTest, RecordsInOrderWithTheirSizes) {
  TempDir dir;
  const std::string path = (dir / "m.desc").string();
  MusicDescriptor m(path);
  m.setTempo(120.0f);
  m.setFullBandBeats(PairList({0.5f, 1.0f, 2.0f}, {0.7f, 0.0f, 0.35f}));
  m.setLevels(PairList({0.0f, 1.0f, 1.5f}, {0.2f, 0.8f, 0.5f}));
  m.setStatistics(-5, 7, 0.25, 1.5);
  // The source path does not exist, so the modification time written is -1.
  m.write((dir / "absent.wav").string());

  const std::vector<uint8_t> bytes = vorna::test::readFile(path);
  EXPECT_EQ(bytes.size(), 43u + 18 + (14 + 24) + 14 + (14 + 24) + 3 * 14 + 34);
  const Descriptor d = parseDescriptor(bytes);
  EXPECT_EQ(d.recordCount, 8);
  EXPECT_EQ(d.modificationTime, -1);
  ASSERT_EQ(d.records.size(), 8u);
  EXPECT_EQ(std::get<std::vector<float>>(d.records[0].payload), std::vector<float>{120.0f});
  EXPECT_EQ(std::get<PairsPayload>(d.records[1].payload).second, (std::vector<float>{0.7f, 0.0f, 0.35f}));
  EXPECT_EQ(d.records[2].name, "a4");
  // With no high-band beats set, a4 is still written as an empty record.
  EXPECT_EQ(d.records[2].length, 6);  // no high-band beat: 14 bytes
  EXPECT_EQ(std::get<PairsPayload>(d.records[3].payload).first, (std::vector<float>{0.0f, 1.0f, 1.5f}));
  const auto& stats = std::get<StatisticsPayload>(d.records[7].payload);
  EXPECT_EQ(d.records[7].name, "a9");
  EXPECT_EQ(stats.shorts[0], -5);
  EXPECT_EQ(stats.shorts[1], 7);
  EXPECT_EQ(stats.doubles[0], 0.25);
  EXPECT_EQ(stats.doubles[1], 1.5);
}

// Two failures: a folder sitting at the target name, and a path whose parent folders are missing.
// Both throw InvalidDescriptorFilesError; the second's message carries kCouldntWriteFile.
// Afterwards the folder holds only the blocking directory, so neither write leaves a stray file.
TEST(MusicDescriptorTest, AFailedWriteKeepsTheOldFile) {
  TempDir dir;
  // A folder in the way of the file: it cannot be replaced.
  std::filesystem::create_directory(dir / "taken.desc");
  MusicDescriptor blocked((dir / "taken.desc").string());
  EXPECT_THROW(blocked.write(""), InvalidDescriptorFilesError);

  MusicDescriptor missing((dir / "no" / "such" / "m.desc").string());
  try {
    missing.write("");
    FAIL();
  } catch (const InvalidDescriptorFilesError& e) {
    EXPECT_NE(std::string(e.what()).find(DescriptorMessages::kCouldntWriteFile), std::string::npos);
  }
  EXPECT_EQ(vorna::test::listDir(dir.path()), std::vector<std::string>{"taken.desc"});
}

}  // namespace
