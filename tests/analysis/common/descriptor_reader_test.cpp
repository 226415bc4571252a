/*
 * Reads descriptors that the writer produced in memory back through parseDescriptor. sampleFile
 * builds a complete kind 1 (audio) or kind 0 (video) file. The tests read back each record type,
 * cut the file at every length, damage single fields at known offsets and change a record's type.
 * The offsets follow the writer's layout: a 43-byte header with the record count at 29, then
 * records each starting with "data", a length, a four-byte name and a two-byte type.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "analysis/common/DescriptorReader.h"
#include "analysis/common/DescriptorWriter.h"

namespace {

// The stream is binary and open for both reading and writing. Kind 1 gets a float list, a pair
// list and statistics. Kind 0 gets two float lists and a video table.
std::vector<uint8_t> sampleFile(int kind) {
  std::stringstream s(std::ios::in | std::ios::out | std::ios::binary);
  DescriptorWriter w;
  w.init(kind, s);
  w.setModificationTime(1700000000);
  w.setVersion(kind == 1 ? "zeph v 2.2" : "zeph v 2.1");
  w.writeHeader();
  if (kind == 1) {
    w.writeFloats(1, {120.0f});
    w.writePairs(2, {0.5f, 1.0f}, {0.7f, 0.1f});
    const int16_t shorts[2] = {-100, 200};
    const double doubles[2] = {1.5, 2.5};
    w.writeStatistics(8, shorts, doubles);
  } else {
    w.writeFloats(10, {25.0f});
    w.writeFloats(11, {0.0f, 1.16f});
    w.beginRecord(12, DescriptorWriter::kTypeVideoTable);
    for (int row = 0; row < 2; ++row) {
      // Each table row is 6 floats and 36 int16 values, 24 + 72 = 96 bytes, hence endRecord(2 *
      // 96). Row 1's floats run 1.0, 1.1 … 1.5.
      for (int k = 0; k < 6; ++k) w.putFloat(static_cast<float>(row) + 0.1f * static_cast<float>(k));
      for (int z = 0; z < 36; ++z) w.putInt16(static_cast<int16_t>(row * 100 + z));
    }
    w.endRecord(2 * 96);
  }
  std::string str = s.str();
  return {str.begin(), str.end()};
}

// Overwrites four bytes at at with v in little-endian order.
void patch32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(u >> (8 * i));
}

TEST(DescriptorReader, ReadsEveryRecordType) {
  Descriptor a = parseDescriptor(sampleFile(1));
  EXPECT_EQ(a.version, "zeph v 2.2");
  EXPECT_EQ(a.kind, 1);
  EXPECT_EQ(a.modificationTime, 1700000000);
  ASSERT_EQ(a.records.size(), 3u);
  // Record id 1 is stored under the name "a2", as the writer test also shows.
  EXPECT_EQ(a.records[0].name, "a2");
  EXPECT_EQ(std::get<std::vector<float>>(a.records[0].payload), std::vector<float>{120.0f});
  const auto& pairs = std::get<PairsPayload>(a.records[1].payload);
  EXPECT_EQ(pairs.first, (std::vector<float>{0.5f, 1.0f}));
  EXPECT_EQ(pairs.second, (std::vector<float>{0.7f, 0.1f}));
  const auto& stats = std::get<StatisticsPayload>(a.records[2].payload);
  EXPECT_EQ(stats.shorts[0], -100);
  EXPECT_EQ(stats.doubles[1], 2.5);

  Descriptor v = parseDescriptor(sampleFile(0));
  EXPECT_EQ(v.kind, 0);
  ASSERT_EQ(v.records.size(), 3u);
  const auto& rows = std::get<std::vector<VideoTableRow>>(v.records[2].payload);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].startTime, 1.0f);
  // For row 1, the second float (1.1) is the brightness and the sixth (1.0 + 0.5) the reserved
  // field.
  EXPECT_EQ(rows[1].brightness, 1.1f);
  EXPECT_EQ(rows[1].reserved, 1.0f + 0.1f * 5);
  // Row 1's last zone value is 1 * 100 + 35.
  EXPECT_EQ(rows[1].zoneColours[35], 135);
}

// Every length from 0 up to one byte short must throw; only the full file parses.
TEST(DescriptorReader, EveryTruncationIsRefused) {
  for (int kind : {0, 1}) {
    const auto full = sampleFile(kind);
    for (size_t n = 0; n < full.size(); ++n) {
      // An exact-size copy, so that ASan catches any read past the end.
      std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<ptrdiff_t>(n));
      EXPECT_THROW(parseDescriptor(cut.data(), cut.size()), DescriptorError)
          << "kind " << kind << ", " << n << " bytes";
    }
    EXPECT_NO_THROW(parseDescriptor(full));
  }
}

// The first record of sampleFile(1) is 8 + 10 = 18 bytes, so the pair list starts at 61 with its
// length at 65. Its true length is 22 (4 name + 2 type + 16 payload). Setting it to 18 leaves 12
// payload bytes, which is not a whole number of pairs, and the error is reported at the record's
// start, 61.
TEST(DescriptorReader, DamageIsNamedWithItsOffset) {
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>&);
    const char* message;
    uint64_t offset;
  } cases[] = {
      {"magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, "bad magic", 0},
      {"kind tag", [](std::vector<uint8_t>& b) { b[15] = 'x'; }, "unknown kind tag", 15},
      {"huge record length", [](std::vector<uint8_t>& b) { patch32(b, 47, 0x7FFFFFFF); }, "past the end", 47},
      {"negative record length", [](std::vector<uint8_t>& b) { patch32(b, 47, -8); }, "below the minimum", 47},
      {"count too high", [](std::vector<uint8_t>& b) { b[29] = 4; }, "disagrees", 29},
      {"count too low", [](std::vector<uint8_t>& b) { b[29] = 1; }, "disagrees", 29},
      {"record id", [](std::vector<uint8_t>& b) { b[43] = 'D'; }, "\"data\"", 43},
      {"pair list of odd size",
       [](std::vector<uint8_t>& b) {
         // second record (pair list at 61) loses 4 bytes of payload: its length says 18, not 22
         patch32(b, 65, 18);
       },
       "not a multiple of 8", 61},
  };
  for (const auto& c : cases) {
    auto b = sampleFile(1);
    c.damage(b);
    try {
      parseDescriptor(b);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const DescriptorError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
      EXPECT_EQ(e.offset, c.offset) << c.name << ": " << e.what();
    }
  }
}

TEST(DescriptorReader, UnknownRecordTypesAreKeptRaw) {
  auto b = sampleFile(1);
  // Offset 55 is 43 + 12: past the first record's "data", length and name.
  b[55] = 9;  // the first record's type
  Descriptor d = parseDescriptor(b);
  EXPECT_EQ(d.records[0].type, 9);
  // The raw payload is the record's single float, 4 bytes.
  EXPECT_EQ(std::get<RawPayload>(d.records[0].payload).bytes.size(), 4u);
}

}  // namespace
