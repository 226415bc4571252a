/*
 * Pins the byte layout DescriptorWriter produces: a 43-byte header (39 without a modification
 * time), record framing, and the float, pair and statistics payloads. It also checks that the
 * header's record count stays current, so the file parses after every record. Further tests check
 * that init refuses unknown kinds and that DescriptorFileOutput leaves only finished files in
 * place.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "analysis/common/DescriptorReader.h"
#include "analysis/common/DescriptorWriter.h"
#include "support/TestSupport.h"

namespace {

// Copies the stream's whole contents into bytes for slicing.
std::vector<uint8_t> bytesOf(const std::stringstream& s) {
  std::string str = s.str();
  return {str.begin(), str.end()};
}

// Splits v into four bytes, low byte first.
std::vector<uint8_t> le32(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 24)};
}

// Copies the float's bits into an int so they can be compared with the stored bytes.
std::vector<uint8_t> floatBytes(float f) {
  int32_t i;
  std::memcpy(&i, &f, 4);
  return le32(i);
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& b, size_t from, size_t n) {
  return {b.begin() + static_cast<ptrdiff_t>(from), b.begin() + static_cast<ptrdiff_t>(from + n)};
}

std::vector<uint8_t> text(const char* s, size_t n) { return {s, s + n}; }

// A writer over an in-memory stream with the header written.
struct Fixture {
  std::stringstream stream{std::ios::in | std::ios::out | std::ios::binary};
  DescriptorWriter writer;
  // Defaults to kind 1 and a fixed modification time. Every test built on it starts with a 43-byte
  // header.
  explicit Fixture(int kind, const char* version = "zeph v 2.2", int32_t mtime = 1234567890) {
    writer.init(kind, stream);
    writer.setModificationTime(mtime);
    writer.setVersion(version);
    EXPECT_TRUE(writer.writeHeader());
  }
};

// The header is 4 magic + 11 version + 4 tag + 4 format id + 4 length + 2 flag + 2 count + 4
// "xinf" + 4 length + 4 time = 43 bytes. Tag and format id differ by kind.
TEST(DescriptorWriter, HeaderLayoutPerKind) {
  struct Case {
    int kind;
    const char* version;
    const char* tag;
    const char* fmt;
  } cases[] = {{1, "zeph v 2.2", "aud ", "afmt"}, {0, "zeph v 2.1", "vid ", "vfmt"}};
  for (const auto& c : cases) {
    Fixture f(c.kind, c.version, 0x01020304);
    auto b = bytesOf(f.stream);
    ASSERT_EQ(b.size(), 43u);
    EXPECT_EQ(slice(b, 0, 4), text("ZEPH", 4));
    EXPECT_EQ(slice(b, 4, 11), text(c.version, 11));  // ten characters and a zero byte
    EXPECT_EQ(slice(b, 15, 4), text(c.tag, 4));
    EXPECT_EQ(slice(b, 19, 4), text(c.fmt, 4));
    EXPECT_EQ(slice(b, 23, 4), le32(4));
    EXPECT_EQ(slice(b, 27, 2), (std::vector<uint8_t>{1, 0}));  // extra-info flag
    EXPECT_EQ(slice(b, 29, 2), (std::vector<uint8_t>{0, 0}));  // record count
    EXPECT_EQ(slice(b, 31, 4), text("xinf", 4));
    EXPECT_EQ(slice(b, 35, 4), le32(8));
    EXPECT_EQ(slice(b, 39, 4), le32(0x01020304));
  }
}

// Without setVersion or setModificationTime, the default version text is written and the flag is
// 0. Bytes 35 to 38 hold -1 and the header ends there, at 39.
TEST(DescriptorWriter, HeaderWithoutModificationTimeHasNoLengthField) {
  std::stringstream s(std::ios::in | std::ios::out | std::ios::binary);
  DescriptorWriter w;
  w.init(1, s);
  ASSERT_TRUE(w.writeHeader());
  auto b = bytesOf(s);
  ASSERT_EQ(b.size(), 39u);
  EXPECT_EQ(slice(b, 27, 2), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(slice(b, 4, 11), text("zeph v 2.0\0", 11));
  EXPECT_EQ(slice(b, 35, 4), le32(-1));
}

// At most ten characters are kept, the rest of the 11 bytes are zero, and the last byte is always
// zero.
TEST(DescriptorWriter, VersionTextIsCutAndZeroFilled) {
  struct Case {
    std::string given;
    std::string stored;  // 11 bytes
  } cases[] = {
      {"", std::string(11, '\0')},
      {"abc", std::string("abc") + std::string(8, '\0')},
      {"0123456789", std::string("0123456789") + '\0'},
      {"0123456789ABCDEF", std::string("0123456789") + '\0'},
  };
  for (const auto& c : cases) {
    Fixture f(1, c.given.c_str());
    auto b = bytesOf(f.stream);
    EXPECT_EQ(slice(b, 4, 11), std::vector<uint8_t>(c.stored.begin(), c.stored.end())) << c.given;
  }
}

// The one-float record is 8 + 10 = 18 bytes and the empty pair record 8 + 6 = 14, so the header's
// count becomes 2.
TEST(DescriptorWriter, FloatRecordThenEmptyPairRecord) {
  Fixture f(1);
  f.writer.writeFloats(1, {120.0f});
  f.writer.writePairs(2, {}, {});
  auto b = bytesOf(f.stream);
  ASSERT_EQ(b.size(), 43u + 18u + 14u);
  EXPECT_EQ(slice(b, 29, 2), (std::vector<uint8_t>{2, 0}));
  EXPECT_EQ(slice(b, 43, 4), text("data", 4));
  EXPECT_EQ(slice(b, 47, 4), le32(10));
  EXPECT_EQ(slice(b, 51, 4), text("a2\0\0", 4));  // the fourth byte is always 0
  EXPECT_EQ(slice(b, 55, 2), (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(slice(b, 57, 4), floatBytes(120.0f));
  EXPECT_EQ(slice(b, 61, 4), text("data", 4));
  EXPECT_EQ(slice(b, 65, 4), le32(6));
  EXPECT_EQ(slice(b, 69, 4), text("a9\0\0", 4));
  EXPECT_EQ(slice(b, 73, 2), (std::vector<uint8_t>{2, 0}));
}

TEST(DescriptorWriter, PairAndStatisticsPayloads) {
  Fixture f(1);
  // Pairs are interleaved and counted from the shorter list: three pairs, so length 4 + 2 + 24 =
  // 30.
  f.writer.writePairs(3, {1, 2, 3}, {10, 20, 30, 40});  // extra second values are ignored
  const int16_t shorts[2] = {-5, 7};
  const double doubles[2] = {0.25, 1.5};
  f.writer.writeStatistics(8, shorts, doubles);
  auto b = bytesOf(f.stream);
  EXPECT_EQ(slice(b, 47, 4), le32(30));
  std::vector<uint8_t> pairs;
  for (float v : {1.f, 10.f, 2.f, 20.f, 3.f, 30.f}) {
    auto fb = floatBytes(v);
    pairs.insert(pairs.end(), fb.begin(), fb.end());
  }
  EXPECT_EQ(slice(b, 57, 24), pairs);
  const size_t stats = 57 + 24;
  // Statistics length 26 = 4 name + 2 type + 4 shorts + 16 doubles; -5 is stored as 0xFB 0xFF. The
  // record is 34 bytes in all.
  EXPECT_EQ(slice(b, stats + 4, 4), le32(26));
  EXPECT_EQ(slice(b, stats + 8, 4), text("a8\0\0", 4));
  EXPECT_EQ(slice(b, stats + 14, 4), (std::vector<uint8_t>{0xFB, 0xFF, 7, 0}));
  double d[2];
  std::memcpy(d, b.data() + stats + 18, 16);
  EXPECT_EQ(d[0], 0.25);
  EXPECT_EQ(d[1], 1.5);
  EXPECT_EQ(b.size(), stats + 34);
}

TEST(DescriptorWriter, FileIsConsistentAfterEveryRecord) {
  Fixture f(1);
  const int16_t shorts[2] = {1, 2};
  const double doubles[2] = {3, 4};
  // Cycles through the three record types. The float list grows with i and is empty the first
  // time.
  for (int i = 0; i < 6; ++i) {
    switch (i % 3) {
      case 0: f.writer.writeFloats(i + 1, std::vector<float>(static_cast<size_t>(i), 0.5f)); break;
      case 1: f.writer.writePairs(i + 1, {1, 2}, {3, 4}); break;
      case 2: f.writer.writeStatistics(i + 1, shorts, doubles); break;
    }
    Descriptor d = parseDescriptor(bytesOf(f.stream));  // throws on any inconsistency
    EXPECT_EQ(d.recordCount, i + 1);
    ASSERT_EQ(d.records.size(), static_cast<size_t>(i + 1));
  }
}

// Each refused kind throws "Corrupted data" and leaves the writer closed. writeHeader then fails
// and nothing reaches the stream.
TEST(DescriptorWriter, InitRefusesUnknownKindsAndHeaderNeedsInit) {
  std::stringstream s;
  DescriptorWriter w;
  for (int kind : {-1, 2, 6}) {
    try {
      w.init(kind, s);
      FAIL() << "kind " << kind << " accepted";
    } catch (const InvalidDescriptorFilesError& e) {
      EXPECT_STREQ(e.what(), "Corrupted data");
    }
  }
  EXPECT_FALSE(w.isOpen());
  EXPECT_FALSE(w.writeHeader());
  EXPECT_TRUE(s.str().empty());
}

TEST(DescriptorFileOutput, WritesCompleteFilesOnly) {
  vorna::test::TempDir dir;
  const std::string path = (dir / "out.desc").string();
  {
    // A kind 0 header without a time is 39 bytes. finish commits it, and only out.desc is left in
    // the directory.
    DescriptorFileOutput out(path);
    DescriptorWriter w;
    w.init(0, out.stream());
    w.writeHeader();
    out.finish();
  }
  EXPECT_EQ(vorna::test::readFile(path).size(), 39u);
  EXPECT_EQ(vorna::test::listDir(dir.path()), std::vector<std::string>{"out.desc"});

  // Abandoned before finish(): the old file stays and no temporary is left.
  {
    DescriptorFileOutput out(path);
    out.stream() << "partial";
  }
  EXPECT_EQ(vorna::test::readFile(path).size(), 39u);
  EXPECT_EQ(vorna::test::listDir(dir.path()), std::vector<std::string>{"out.desc"});
}

// The paths are a missing directory, the directory itself and an empty path. The try covers both
// construction and finish, so the error may come from either.
TEST(DescriptorFileOutput, UnwritablePlacesThrowWithTheReason) {
  vorna::test::TempDir dir;
  const std::string cases[] = {(dir / "missing/out.desc").string(), dir.path().string(), ""};
  for (const auto& path : cases) {
    try {
      DescriptorFileOutput out(path);
      out.finish();
      FAIL() << "no error for \"" << path << "\"";
    } catch (const InvalidDescriptorFilesError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Couldn't write descriptor file: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
