/*
 * Tests dxt::loadPicture on real files written on the fly. pattern builds images where every
 * channel varies, writeJpeg writes a flat grey JPEG through libjpeg, and crc32 and putBe32 let a
 * test change a PNG header and keep it self-consistent. Each test writes into its own TempDir and
 * then loads the files back. The last test also checks that a failed load returns a status, names
 * the file in the error text and leaves the caller's image exactly as it was.
 */
#include "platform/dxt/Picture.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstring>

#include "support/PngFile.h"
#include "support/TestSupport.h"

namespace {

using vorna::test::TempDir;
using vorna::test::writePng;

// Packs four per-pixel bytes into each uint32_t, top byte first, so a reordered channel or a
// shifted row changes the result; the top byte varies with x, which also tests alpha.
dxt::Image pattern(int w, int h) {
  dxt::Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.at(x, y) = static_cast<uint32_t>((x * 50) & 0xFF) << 24 | static_cast<uint32_t>(x * 17 & 0xFF) << 16 |
                     static_cast<uint32_t>(y * 29 & 0xFF) << 8 | static_cast<uint32_t>((x + y) & 0xFF);
  return img;
}

// ASSERT_TRUE can only sit in a void function, and on failure it returns from here rather than
// from the test.
void writeJpeg(const std::string& path, int w, int h, unsigned char grey) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  // One scanline holding the same grey in R, G and B is written over and over, so the whole image
  // is one flat colour.
  std::vector<unsigned char> row(static_cast<size_t>(w) * 3, grey);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

uint32_t crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // Standard reflected CRC-32 (polynomial 0xEDB88320) as PNG uses; 0u - (c & 1) is all ones when
    // the low bit is set, so the polynomial is XORed in with no branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// Big-endian, as PNG stores its integer fields.
void putBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24), p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8), p[3] = static_cast<uint8_t>(v);
}

TEST(Picture, PngKeepsEverySampleAndItsAlpha) {
  TempDir dir;
  dxt::Image src = pattern(13, 7);
  writePng((dir / "p.png").string(), src);
  dxt::Image got;
  ASSERT_EQ(dxt::loadPicture((dir / "p.png").string(), &got), S_OK);
  ASSERT_EQ(got.width(), 13);
  ASSERT_EQ(got.height(), 7);
  // PNG is lossless, so every packed pixel must match exactly, alpha included.
  EXPECT_EQ(got.pixels(), src.pixels());
}

TEST(Picture, JpegIsOpaqueWhateverItsName) {
  TempDir dir;
  // The data is detected by content: a file named .png that holds JPEG data must still load.
  writeJpeg((dir / "logo.png").string(), 16, 8, 200);  // named .png, JPEG inside
  dxt::Image got;
  ASSERT_EQ(dxt::loadPicture((dir / "logo.png").string(), &got), S_OK);
  ASSERT_EQ(got.width(), 16);
  ASSERT_EQ(got.height(), 8);
  for (uint32_t p : got.pixels()) {
    // JPEG has no alpha, so every pixel must come back opaque; lossy compression may move the grey
    // value by a little, hence the tolerance of 2.
    EXPECT_EQ(p >> 24, 255u);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 200, 2);
  }
}

TEST(Picture, BadFilesFailCleanlyWithAStatus) {
  TempDir dir;
  dxt::Image good = pattern(8, 8);
  writePng((dir / "good.png").string(), good);
  const std::vector<uint8_t> png = vorna::test::readFile(dir / "good.png");
  writeJpeg((dir / "good.jpg").string(), 32, 32, 90);
  const std::vector<uint8_t> jpg = vorna::test::readFile(dir / "good.jpg");

  // The header claims 100000 x 100000 pixels (CRC fixed so only the size is wrong).
  std::vector<uint8_t> huge = png;
  // IHDR data starts after the 8-byte signature, 4-byte length and 4-byte type: width at offset
  // 16, height at 20.
  putBe32(&huge[16], 100000);
  putBe32(&huge[20], 100000);
  // The CRC covers the chunk type plus its 13 data bytes (12 + 17 = 29), so this check still
  // passes and only the size is rejected, as out-of-memory rather than as a corrupt file.
  putBe32(&huge[29], crc32(&huge[12], 17));
  // A JPEG claiming 60000 x 60000: the frame header's height and width.
  std::vector<uint8_t> hugeJpg = jpg;
  // Finds the baseline frame marker FF C0; after it come a 2-byte length and a 1-byte precision,
  // then the height at i+5 and the width at i+7, each written as 0xEA60 = 60000 big-endian.
  for (size_t i = 2; i + 9 < hugeJpg.size(); ++i) {
    if (hugeJpg[i] == 0xFF && hugeJpg[i + 1] == 0xC0) {
      hugeJpg[i + 5] = 0xEA, hugeJpg[i + 6] = 0x60, hugeJpg[i + 7] = 0xEA, hugeJpg[i + 8] = 0x60;
      break;
    }
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    HRESULT status;
  } cases[] = {
      {"empty", {}, E_FAIL},
      {"text", {'h', 'e', 'l', 'l', 'o'}, E_FAIL},
      {"truncated.png", std::vector<uint8_t>(png.begin(), png.begin() + static_cast<ptrdiff_t>(png.size() / 2)),
       E_FAIL},
      {"signature-only.png", std::vector<uint8_t>(png.begin(), png.begin() + 8), E_FAIL},
      {"truncated.jpg", std::vector<uint8_t>(jpg.begin(), jpg.begin() + static_cast<ptrdiff_t>(jpg.size() / 2)),
       E_FAIL},
      {"huge.png", huge, E_OUTOFMEMORY},
      {"huge.jpg", hugeJpg, E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    vorna::test::writeFile(dir / c.name, c.bytes);
    // Pre-filled with a known value so each case can show that a failed load left the image
    // untouched.
    dxt::Image img(2, 2, 0x12345678u);
    std::string error;
    EXPECT_EQ(dxt::loadPicture((dir / c.name).string(), &img, &error), c.status) << c.name;
    // The error text must name the file; each case's file name doubles as that marker.
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
    EXPECT_EQ(img.width(), 2) << c.name;  // left as it was
    EXPECT_EQ(img.at(1, 1), 0x12345678u);
  }
  dxt::Image img;
  EXPECT_EQ(dxt::loadPicture((dir / "missing.png").string(), &img), dxt::kPictureNotFound);
  // A missing parent folder is reported as not found too, not as a general failure.
  EXPECT_EQ(dxt::loadPicture((dir / "missing" / "deeper.png").string(), &img), dxt::kPictureNotFound);
  EXPECT_EQ(dxt::loadPicture(dir.path().string(), &img), E_FAIL);  // a folder
}

}  // namespace
