/*
 * Exercises CDXTImageOut, which draws a picture file named by its ImagePath property onto each
 * frame. Properties are found by name in propertyTable and go through getProperty and putProperty,
 * which refuse out-of-range values and keep the old one. place turns picture and frame size,
 * alignment, scrolling and progress into the picture's rectangle; render loads the file, scales it
 * to that rectangle and composites it over the input or a background colour, and decodeCount shows
 * when the file was read again. Failed loads and empty or huge sizes return their own statuses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

#include "effects/overlay/CDXTImageOut.h"
#include "platform/dxt/Composite.h"
#include "platform/dxt/Picture.h"
#include "support/PngFile.h"
#include "support/TestSupport.h"

namespace {

using vorna::effects::CDXTImageOut;
using vorna::effects::PropValue;
using vorna::test::TempDir;
using vorna::test::writePng;

// Frame size for every render; the automatic picture size scales by W / 640 and H / 480.
constexpr int W = 320, H = 240;

// A logo: opaque colour with a transparent green top-left quarter.
dxt::Image logo(int w, int h, uint32_t colour = 0xFFFF0000u) {
  dxt::Image img(w, h, colour);
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) img.at(x, y) = 0x0000FF00u;
  return img;
}

dxt::Image background() {
  dxt::Image img(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) img.at(x, y) = 0xFF000000u | static_cast<uint32_t>(x & 0xFF) << 8 | (y & 0xFF);
  return img;
}

// Widens each char to one char16_t.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(ImageOutProperties, TableValidationAndInitialValues) {
  const auto table = CDXTImageOut::propertyTable();
  std::vector<std::pair<std::string, int>> bag;
  for (const auto& row : table) bag.emplace_back(row.bagName, row.dispid);
  // Table order is checked too: Background Color (0x271c) comes before Background Mode (0x271b).
  EXPECT_EQ(bag, (std::vector<std::pair<std::string, int>>{{"Image Path", 0x2714},
                                                           {"Horizontal Alignment", 0x2715},
                                                           {"Vertical Alignment", 0x2716},
                                                           {"Horizontal Scroll", 0x2717},
                                                           {"Vertical Scroll", 0x2718},
                                                           {"Image Width", 0x2719},
                                                           {"Image Height", 0x271a},
                                                           {"Background Color", 0x271c},
                                                           {"Background Mode", 0x271b},
                                                           {"Image Fade", 0x271d}}));
  CDXTImageOut img;
  const struct {
    const char* name;
    PropValue initial;
  } initial[] = {{"ImagePath", u"c:\\temp\\vornaBug.png"},
                 {"HorizAlign", 1},
                 {"VertAlign", 2},
                 {"HorizScroll", 0},
                 {"VertScroll", 0},
                 {"ImageWidth", -1},
                 {"ImageHeight", -1},
                 {"BkgndMode", 1},
                 {"BkgndColor", 0},
                 {"ImageFade", 1.0f}};
  for (const auto& c : initial) {
    const auto* row = vorna::effects::findByName(table, c.name);
    ASSERT_TRUE(row);
    PropValue v;
    ASSERT_EQ(img.getProperty(*row, &v), S_OK);
    EXPECT_EQ(v, c.initial) << c.name;
    // A null output pointer is refused with E_POINTER.
    EXPECT_EQ(img.getProperty(*row, nullptr), E_POINTER);
  }
  const struct {
    const char* name;
    PropValue value;
    HRESULT hr;
  } puts[] = {
      {"HorizAlign", 3, E_INVALIDARG},
      {"HorizAlign", 2, S_OK},
      {"VertAlign", -1, E_INVALIDARG},
      {"HorizScroll", 2, E_INVALIDARG},
      {"VertScroll", -1, S_OK},
      {"ImageWidth", -77, S_OK},
      {"ImageHeight", 1 << 30, S_OK},
      {"BkgndMode", 0, E_INVALIDARG},
      {"BkgndMode", 2, S_OK},
      {"BkgndColor", 0x1000000, E_INVALIDARG},
      {"BkgndColor", 0x123456, S_OK},
      {"ImageFade", 1.5f, E_INVALIDARG},
      {"ImageFade", std::numeric_limits<float>::quiet_NaN(), E_INVALIDARG},
      {"ImageFade", 0.25f, S_OK},
      {"ImagePath", u"", S_OK},
  };
  // Puts run in order on one object, so before is what the previous row left. A refused value must
  // leave the property as it was; an accepted one reads back as given. ImageWidth and ImageHeight
  // take negative and huge values alike.
  for (const auto& c : puts) {
    const auto* row = vorna::effects::findByName(table, c.name);
    PropValue before, after;
    img.getProperty(*row, &before);
    EXPECT_EQ(img.putProperty(*row, c.value), c.hr) << c.name;
    img.getProperty(*row, &after);
    EXPECT_EQ(after, c.hr == S_OK ? c.value : before) << c.name;
  }
}

TEST(ImageOutPlacement, SizeAlignmentAndScrolling) {
  const struct {
    int width, height;  // ImageWidth, ImageHeight
    int halign, valign, hscroll, vscroll;
    int pw, ph;  // picture
    float p;
    int64_t sw, sh;
    int x, y;
  } cases[] = {
      {-1, -1, 1, 2, 0, 0, 128, 96, 0, 64, 48, 129, 168},  // default placement
      {-1, 50, 1, 2, 0, 0, 128, 96, 0, 64, 48, 129, 168},  // one negative value selects the automatic size
      {50, -1, 1, 2, 0, 0, 128, 96, 0, 64, 48, 129, 168},
      {64, 48, 0, 0, 0, 0, 999, 999, 0, 64, 48, 0, 25},    // top: 10.5 % down
      {64, 48, 2, 1, 0, 0, 1, 1, 0, 64, 48, 258, 97},      // right: 2 past the edge; centre
      {64, 48, 1, 2, 1, 0, 1, 1, 0.0f, 64, 48, 320, 168},  // scrolling right to left
      {64, 48, 1, 2, 1, 0, 1, 1, 0.5f, 64, 48, 128, 168},
      {64, 48, 1, 2, 1, 0, 1, 1, 1.0f, 64, 48, -64, 168},
      {64, 48, 1, 2, -1, 0, 1, 1, 0.0f, 64, 48, -64, 168},
      {64, 48, 1, 2, 0, 1, 1, 1, 0.0f, 64, 48, 129, 240},   // upward, no 10.5 % shift
      {64, 48, 1, 2, 0, -1, 1, 1, 0.25f, 64, 48, 129, 24},  // downward: 0.25 x 240 - 0.75 x 48
      {400, 50, 1, 1, 0, 0, 1, 1, 0, 400, 50, -39, 96},     // wider than the frame
      {400, 50, 0, 1, 0, 0, 1, 1, 0, 400, 50, 0, 96},
      {0, 10, 1, 1, 0, 0, 1, 1, 0, 0, 10, 161, 116},
  };
  // Automatic size is 128 x 320 / 640 by 96 x 240 / 480, i.e. 64 x 48. Centring lands one past the
  // half-difference: (320 - 64) / 2 = 128 gives x 129, and (320 - 400) / 2 = -40 gives -39.
  // Horizontal scroll 1 moves x from 320 at progress 0 to -64 at 1, so 0.5 gives 320 - 0.5 x 384 =
  // 128.
  for (const auto& c : cases) {
    CDXTImageOut img;
    img.putProperty("ImageWidth", c.width);
    img.putProperty("ImageHeight", c.height);
    img.putProperty("HorizAlign", c.halign);
    img.putProperty("VertAlign", c.valign);
    img.putProperty("HorizScroll", c.hscroll);
    img.putProperty("VertScroll", c.vscroll);
    const auto pl = img.place(c.pw, c.ph, W, H, c.p);
    EXPECT_EQ(pl.width, c.sw);
    EXPECT_EQ(pl.height, c.sh);
    EXPECT_EQ(pl.x, c.x) << c.width << " " << c.halign << " " << c.hscroll << " p " << c.p;
    EXPECT_EQ(pl.y, c.y) << c.height << " " << c.valign << " " << c.vscroll << " p " << c.p;
  }
}

TEST(ImageOutRender, CompositesTheScaledPictureAndCachesIt) {
  TempDir dir;
  dxt::Image pic = logo(128, 96);
  writePng(dir / "logo.png", pic);
  CDXTImageOut img;
  img.putProperty("ImagePath", u16((dir / "logo.png").string()));
  dxt::Image in = background(), out(W, H);
  dxt::ContinueFlag flag;
  // Three progresses on one object; the file is decoded only once across them.
  for (float p : {0.0f, 0.5f, 1.0f}) {
    img.setProgress(p);
    ASSERT_EQ(img.render(in.surface(), out.surface(), flag), S_OK) << img.lastError();
  }
  EXPECT_EQ(img.decodeCount(), 1);
  // 64 x 48 at (129, 168): red where the logo is opaque, the input elsewhere
  // (the 2:1 reduction puts no output sample across the quarter's edges).
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool red = x >= 129 && x < 193 && y >= 168 && y < 216 && !(x < 161 && y < 192);
      ASSERT_EQ(out.at(x, y), red ? 0xFFFF0000u : in.at(x, y)) << x << "," << y;
    }

  // An uneven scale over black: the transparent green never bleeds in.
  {
    CDXTImageOut odd;
    odd.putProperty("ImagePath", u16((dir / "logo.png").string()));
    odd.putProperty("ImageWidth", 50);
    odd.putProperty("ImageHeight", 37);
    // Mode 2 with the default colour 0 draws over that colour, not the input.
    odd.putProperty("BkgndMode", 2);
    dxt::Image black(W, H);
    ASSERT_EQ(odd.render(in.surface(), black.surface(), flag), S_OK);
    int red = 0;
    for (uint32_t v : black.pixels()) {
      // No pixel may carry green, which only the transparent quarter holds, and over half the 50 x
      // 37 area must be red.
      ASSERT_EQ(v & 0x0000FF00u, 0u);
      red += (v & 0x00FF0000u) != 0;
    }
    EXPECT_GT(red, 50 * 37 / 2);
  }

  // A changed file is read again; so is a new target size.
  dxt::Image blue = logo(128, 96, 0xFF0000FFu);
  // The file time is moved back before the rewrite, so the new write counts as a change even where
  // file times are coarse.
  std::filesystem::last_write_time(dir / "logo.png",
                                   std::filesystem::last_write_time(dir / "logo.png") - std::chrono::seconds(5));
  writePng(dir / "logo.png", blue);
  ASSERT_EQ(img.render(in.surface(), out.surface(), flag), S_OK);
  EXPECT_EQ(img.decodeCount(), 2);
  EXPECT_EQ(out.at(150, 200), 0xFF0000FFu);
  img.putProperty("ImageWidth", 10);
  img.putProperty("ImageHeight", 10);
  ASSERT_EQ(img.render(in.surface(), out.surface(), flag), S_OK);
  // The new size is scaled again from the held picture; the file is not read.
  EXPECT_EQ(img.decodeCount(), 2);

  // Half fade over an opaque frame: the over formula with weight 128.
  img.putProperty("ImageFade", 0.5f);
  // ImageHeight stays 10, but one negative dimension is enough for the automatic 64 x 48 size.
  img.putProperty("ImageWidth", -1);
  ASSERT_EQ(img.render(in.surface(), out.surface(), flag), S_OK);
  // (150, 200) lies in the opaque lower part of the picture at (129, 168).
  EXPECT_EQ(out.at(150, 200), dxt::overPixel(in.at(150, 200), 0xFF0000FFu, 128));

  // 400 pixels wide on a 320-wide frame, centred: overhangs both sides.
  img.putProperty("ImageFade", 1.0f);
  img.putProperty("ImageWidth", 400);
  img.putProperty("ImageHeight", 40);
  // Centred x is -39, so the 400-pixel width covers columns 0 and 319.
  ASSERT_EQ(img.render(in.surface(), out.surface(), flag), S_OK);
  EXPECT_EQ(out.at(0, 205), 0xFF0000FFu);  // rows 176 to 215; the lower half is opaque
  EXPECT_EQ(out.at(319, 205), 0xFF0000FFu);
  img.putProperty("ImageWidth", -1);
  img.putProperty("ImageFade", 0.5f);

  // Background mode 2 replaces the frame with the colour.
  img.putProperty("BkgndMode", 2);
  img.putProperty("BkgndColor", 0x102030);
  ASSERT_EQ(img.render(in.surface(), out.surface(), flag), S_OK);
  // The 24-bit colour is written opaque; the corners lie outside the picture, so they show the
  // colour alone.
  EXPECT_EQ(out.at(0, 0), 0xFF102030u);
  EXPECT_EQ(out.at(319, 239), 0xFF102030u);
}

TEST(ImageOutRender, FadeZeroCopiesTheBackgroundWithoutLoading) {
  for (int mode : {1, 2}) {
    CDXTImageOut img;
    img.putProperty("ImagePath", u"/nonexistent/picture.png");
    img.putProperty("ImageFade", 0.0f);
    img.putProperty("BkgndMode", mode);
    img.putProperty("BkgndColor", 0xABCDEF);
    dxt::Image in = background(), out(W, H, 0x5A5A5A5Au);
    dxt::ContinueFlag flag;
    // With fade 0 the render neither reads the nonexistent file nor fails: mode 1 copies the
    // input, mode 2 fills with the colour.
    ASSERT_EQ(img.render(in.surface(), out.surface(), flag), S_OK);
    EXPECT_EQ(img.decodeCount(), 0);
    for (int i = 0; i < W * H; ++i) ASSERT_EQ(out.pixels()[i], mode == 1 ? in.pixels()[i] : 0xFFABCDEFu);
  }
}

TEST(ImageOutRender, FailuresLeaveTheOutputAndKeepProperties) {
  TempDir dir;
  CDXTImageOut img;
  img.putProperty("ImagePath", u16((dir / "missing.png").string()));
  dxt::Image in = background(), out(W, H, 0x5A5A5A5Au);
  dxt::ContinueFlag flag;
  for (int frame = 0; frame < 3; ++frame) {
    // Each frame fails alike and the error text names the file; the output keeps its fill
    // throughout.
    EXPECT_EQ(img.render(in.surface(), out.surface(), flag), dxt::kPictureNotFound);
    EXPECT_NE(img.lastError().find("missing.png"), std::string::npos);
    // Properties still read and set between failing frames.
    EXPECT_EQ(img.putProperty("HorizAlign", frame % 3), S_OK);
    int32_t v = -1;
    EXPECT_EQ(img.getProperty("HorizAlign", &v), S_OK);
    EXPECT_EQ(v, frame % 3);
  }
  for (uint32_t v : out.pixels()) ASSERT_EQ(v, 0x5A5A5A5Au);

  // A corrupt file fails with the loader's status too; a zero target size with E_INVALIDARG.
  vorna::test::writeText(dir / "bad.png", "not a picture");
  img.putProperty("ImagePath", u16((dir / "bad.png").string()));
  // A file that is not a picture fails with E_FAIL.
  EXPECT_EQ(img.render(in.surface(), out.surface(), flag), E_FAIL);
  dxt::Image pic = logo(8, 8);
  writePng(dir / "small.png", pic);
  img.putProperty("ImagePath", u16((dir / "small.png").string()));
  img.putProperty("ImageWidth", 0);
  img.putProperty("ImageHeight", 10);
  EXPECT_EQ(img.render(in.surface(), out.surface(), flag), E_INVALIDARG);
  img.putProperty("ImageWidth", -1);  // automatic: 8 x 320 / 640 = 4, 8 x 240 / 480 = 4
  EXPECT_EQ(img.render(in.surface(), out.surface(), flag), S_OK);
  img.putProperty("ImageWidth", 1 << 20);
  img.putProperty("ImageHeight", 1 << 20);
  // A 2^20 x 2^20 target fails with E_OUTOFMEMORY instead of rendering.
  EXPECT_EQ(img.render(in.surface(), out.surface(), flag), E_OUTOFMEMORY);
  // A picture smaller than 640 / frame width scales to nothing automatically.
  dxt::Image tiny(1, 1, 0xFFFFFFFFu);
  writePng(dir / "tiny.png", tiny);
  img.putProperty("ImagePath", u16((dir / "tiny.png").string()));
  img.putProperty("ImageWidth", -1);
  // An empty automatic size gives the same status as an explicit zero width.
  EXPECT_EQ(img.render(in.surface(), out.surface(), flag), E_INVALIDARG);
}

TEST(ImageOutRender, WindowsTempPathMeansTheTemporaryFolder) {
  TempDir dir;
  ASSERT_EQ(setenv("TMPDIR", dir.path().c_str(), 1), 0);
  dxt::Image pic = logo(128, 96);
  writePng(dir / "vornaBug.png", pic);
  CDXTImageOut img;  // the initial path c:\temp\vornaBug.png
  dxt::Image in = background(), out(W, H);
  dxt::ContinueFlag flag;
  ASSERT_EQ(img.render(in.surface(), out.surface(), flag), S_OK) << img.lastError();
  // Red at (150, 200) shows the default path found the file written into TMPDIR.
  EXPECT_EQ(out.at(150, 200), 0xFFFF0000u);
}

TEST(ImageOutRender, ContinueFlagIsReadBeforeEveryRow) {
  CDXTImageOut img;
  img.putProperty("ImageFade", 0.0f);
  dxt::Image in = background(), out(W, H, 0x5A5A5A5Au);
  dxt::ContinueFlag flag;
  // Fade 0 takes the copy path: rows 0 to 6 are copied and row 7 keeps the fill, so the render
  // stops at a row boundary.
  flag.clearAtPoll(7);
  ASSERT_EQ(img.render(in.surface(), out.surface(), flag), S_OK);
  EXPECT_EQ(out.at(3, 6), in.at(3, 6));
  EXPECT_EQ(out.at(3, 7), 0x5A5A5A5Au);
}

}  // namespace
