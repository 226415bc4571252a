#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "effects/overlay/CDXTInkline.h"

namespace {

using vorna::effects::CDXTInkline;

constexpr int W = 320, H = 240;

// A smooth, opaque gradient: every pixel differs from its neighbours a little.
dxt::Image gradient(int w = W, int h = H) {
  dxt::Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.at(x, y) =
          0xFF000000u | static_cast<uint32_t>(x * 255 / w) << 16 | static_cast<uint32_t>(y * 255 / h) << 8 | 0x40u;
  return img;
}

bool inside(const gdi::Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

gdi::Rect frameRect(const CDXTInkline& ink, bool supersampled) {
  gdi::Rect r = ink.lastLayout().textRect;
  if (supersampled) r = {r.left / 3, r.top / 3, r.right / 3, r.bottom / 3};
  return r;
}

// Renders one frame of in; the output starts as a sentinel value.
dxt::Image renderFrame(CDXTInkline& ink, dxt::Image& in, float progress = 0.0f) {
  dxt::Image out(in.width(), in.height(), 0x5A5A5A5Au);
  dxt::ContinueFlag flag;
  EXPECT_EQ(ink.setProgress(progress), S_OK);
  EXPECT_EQ(ink.render(in.surface(), out.surface(), flag), S_OK);
  return out;
}

TEST(InklineRender, TextOnlyInsideTheTextRectangle) {
  for (int conv : {0, 1}) {
    for (float fade : {1.0f, 0.6f}) {
      CDXTInkline ink;
      ink.putProperty("HorizShadow", 2);
      ink.putProperty("VertShadow", -2);
      ink.putProperty("TextColor", 0xFFFFFF);
      ink.putProperty("AntiAliaseConv", conv);
      ink.putProperty("TextFade", fade);
      dxt::Image in = gradient();
      dxt::Image out = renderFrame(ink, in);
      const gdi::Rect r = frameRect(ink, conv != 0);
      ASSERT_FALSE(ink.lastLayout().outside);
      ASSERT_LT(r.left, r.right);
      int changedInside = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          if (inside(r, x, y)) {
            changedInside += out.at(x, y) != in.at(x, y);
          } else {
            ASSERT_EQ(out.at(x, y), in.at(x, y)) << "conv " << conv << " fade " << fade << " at " << x << "," << y;
          }
        }
      EXPECT_GT(changedInside, 200) << "conv " << conv << " fade " << fade;
    }
  }
}

TEST(InklineRender, SupersampledDiffersFromPlainOnlyInsideItsRectangle) {
  CDXTInkline plain, smooth;
  smooth.putProperty("AntiAliaseConv", 1);
  for (CDXTInkline* ink : {&plain, &smooth}) ink->putProperty("TextString", u"{Smooth\\nedges}");
  dxt::Image in = gradient();
  const dxt::Image a = renderFrame(plain, in), b = renderFrame(smooth, in);
  const gdi::Rect r = frameRect(smooth, true);
  int differ = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (inside(r, x, y)) {
        differ += a.at(x, y) != b.at(x, y);
      } else {
        ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
      }
    }
  EXPECT_GT(differ, 100);
  // Where no glyph lies, the pixels inside are the input resampled: close to it.
  const gdi::Rect box{smooth.lastLayout().box.left / 3, smooth.lastLayout().box.top / 3,
                      smooth.lastLayout().box.right / 3, smooth.lastLayout().box.bottom / 3};
  const int x = box.left + 1, y = box.top + 1;  // the empty first line
  for (int shift : {0, 8, 16}) {
    EXPECT_NEAR(static_cast<int>((b.at(x, y) >> shift) & 0xFF), static_cast<int>((in.at(x, y) >> shift) & 0xFF), 3);
  }
}

TEST(InklineRender, FadeZeroAndOneInBothBackgroundModes) {
  const uint32_t fill = 0xFF000000u | 0x204060u;
  for (int mode : {1, 2}) {
    for (int conv : {0, 1}) {
      CDXTInkline ink;
      ink.putProperty("BkgndMode", mode);
      ink.putProperty("BkgndColor", 0x204060);
      ink.putProperty("AntiAliaseConv", conv);
      dxt::Image in = gradient();
      ink.putProperty("TextFade", 0.0f);
      dxt::Image out = renderFrame(ink, in);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ASSERT_EQ(out.at(x, y), mode == 1 ? in.at(x, y) : fill) << mode << " " << conv;
      ink.putProperty("TextFade", 1.0f);
      out = renderFrame(ink, in);
      const gdi::Rect r = frameRect(ink, conv != 0);
      int text = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const uint32_t bg = mode == 1 ? in.at(x, y) : fill;
          if (!inside(r, x, y)) {
            ASSERT_EQ(out.at(x, y), bg) << mode << " " << conv;
          }
          text += out.at(x, y) != bg;
        }
      EXPECT_GT(text, 100);
    }
  }
}

TEST(InklineRender, HalfFadeBlendsWithMul255AndKeepsEqualColours) {
  // Text, shadow and background of one colour: nothing can change.
  CDXTInkline same;
  same.putProperty("BkgndMode", 2);
  for (const char* colour : {"BkgndColor", "TextColor", "ShadowColor"}) same.putProperty(colour, 0x7F3A11);
  same.putProperty("HorizShadow", 3);
  same.putProperty("TextFade", 0.5f);
  EXPECT_EQ(same.fadeWeight(), 127);
  EXPECT_EQ(same.inverseWeight(), 128);
  dxt::Image in = gradient();
  const dxt::Image flat = renderFrame(same, in);
  for (uint32_t v : flat.pixels()) ASSERT_EQ(v, 0xFF7F3A11u);

  // Inside the rectangle, away from glyphs, the layer is the input itself:
  // mul255(c, 127) + mul255(c, 128) per channel, alpha included.
  CDXTInkline ink;
  ink.putProperty("TextFade", 0.5f);
  dxt::Image translucent = gradient();
  for (uint32_t& p : translucent.pixels()) p = (p & 0x00FFFFFFu) | 0x81000000u;
  const dxt::Image out = renderFrame(ink, translucent);
  const gdi::Rect r = ink.lastLayout().textRect;
  const uint32_t src = translucent.at(r.left, r.top);
  uint32_t expect = 0;
  for (int shift : {0, 8, 16, 24}) {
    const uint32_t c = (src >> shift) & 0xFF;
    expect |= (dxt::mul255(c, 127) + dxt::mul255(c, 128)) << shift;
  }
  EXPECT_EQ(out.at(r.left, r.top), expect);
}

TEST(InklineRender, ConvolutionKernelOnASolidBackground) {
  CDXTInkline ink;
  ink.putProperty("BkgndMode", 2);
  ink.putProperty("BkgndColor", 0xC86432);
  ink.putProperty("AntiAliaseConv", 1);
  dxt::Image in = gradient();
  const dxt::Image out = renderFrame(ink, in);
  const gdi::Rect r = frameRect(ink, true);
  // Nine equal samples: sum of mul255(c, k) over the kernel 4 x 15, 4 x 30, 75.
  uint32_t expect = 0;
  for (int shift : {0, 8, 16, 24}) {
    const uint32_t c = ((0xFFC86432u) >> shift) & 0xFF;
    expect |= (4 * dxt::mul255(c, 15) + 4 * dxt::mul255(c, 30) + dxt::mul255(c, 75)) << shift;
  }
  EXPECT_EQ(out.at(r.left, r.top), expect);
  EXPECT_EQ(out.at(0, 0), 0xFFC86432u);
}

TEST(InklineRender, ScrollingAcrossTheFrame) {
  const struct {
    int horiz, vert;
    float p;
    bool outside;
  } cases[] = {
      {1, 0, 0.0f, true}, {1, 0, 1.0f, true}, {1, 0, 0.5f, false}, {-1, 0, 0.0f, true}, {-1, 0, 0.5f, false},
      {0, 1, 0.0f, true}, {0, 1, 1.0f, true}, {0, 1, 0.5f, false}, {0, -1, 1.0f, true},
  };
  for (const auto& c : cases) {
    for (int conv : {0, 1}) {
      CDXTInkline ink;
      ink.putProperty("HorizScroll", c.horiz);
      ink.putProperty("VertScroll", c.vert);
      ink.putProperty("AntiAliaseConv", conv);
      ink.putProperty("TextFade", 0.7f);
      dxt::Image in = gradient();
      const dxt::Image out = renderFrame(ink, in, c.p);
      const auto& l = ink.lastLayout();
      EXPECT_EQ(l.outside, c.outside) << c.horiz << c.vert << " p " << c.p << " conv " << conv;
      if (c.outside) {
        EXPECT_EQ(out.pixels(), in.pixels());
      } else {
        const int bw = conv ? 3 * W : W, bh = conv ? 3 * H : H;
        if (c.horiz) {
          EXPECT_EQ(l.box.left, (bw - l.box.width()) / 2);
        }
        if (c.vert) {
          EXPECT_EQ(l.box.top, (bh - l.box.height()) / 2);
        }
      }
    }
  }
  // Part way: the box enters from the right.
  CDXTInkline ink;
  ink.putProperty("HorizScroll", 1);
  ink.layout(W, H, 0.1f);
  const int boxW = ink.lastLayout().box.width();
  EXPECT_EQ(ink.lastLayout().box.left, static_cast<int>((1.0f - 0.1f) * W - 0.1f * boxW));
}

TEST(InklineRender, LayoutOfTheBox) {
  CDXTInkline probe;
  const int avg = probe.font()->averageCharWidth(), lineH = probe.font()->height();
  const int marginX = W / 10, availW = W - 2 * marginX, allowance = 4 * avg;

  // A single word wider than the wrap width.
  CDXTInkline wide;
  wide.putProperty("HorizAlign", 0);
  wide.putProperty("TextString", std::u16string(40, u'W'));
  ASSERT_TRUE(wide.layout(W, H, 0));
  EXPECT_EQ(wide.lastLayout().box.width(), availW + allowance / 2);
  EXPECT_EQ(wide.lastLayout().marginX, marginX - allowance / 2);
  EXPECT_EQ(wide.lastLayout().box.left, marginX - allowance / 2);

  // A short text: the box is the text plus the allowance; four lines high for
  // "{Hello\nWorld}" (empty line, Hello, World, a space).
  // (Centring keeps equal margins, d = (size - box) / 2 on both sides, so a
  // centred box may be one pixel larger than the text box.)
  CDXTInkline hello;
  hello.putProperty("TextString", u"{Hello\\nWorld}");
  hello.putProperty("VertAlign", 0);
  ASSERT_TRUE(hello.layout(W, H, 0));
  const int helloW = 5 * avg + allowance;
  EXPECT_EQ(hello.lastLayout().box.left, (W - helloW) / 2);
  EXPECT_EQ(hello.lastLayout().box.right, W - (W - helloW) / 2);
  EXPECT_EQ(hello.lastLayout().box.top, H / 10);
  EXPECT_EQ(hello.lastLayout().box.height(), 4 * lineH);

  // An empty text still makes a box of three lines.
  CDXTInkline empty;
  empty.putProperty("TextString", u"");
  empty.putProperty("VertAlign", 2);
  ASSERT_TRUE(empty.layout(W, H, 0));
  EXPECT_EQ(empty.lastLayout().box.height(), 3 * lineH);
  EXPECT_EQ(empty.lastLayout().box.bottom, H - H / 10);
  dxt::Image in = gradient();
  const dxt::Image blank = renderFrame(empty, in);
  EXPECT_EQ(blank.pixels(), in.pixels());

  // A text a little narrower than the wrap width eats into the margin.
  CDXTInkline near;
  near.putProperty("HorizAlign", 2);
  const int chars = availW / avg - 1;  // tw >= availW - allowance
  near.putProperty("TextString", std::u16string(static_cast<size_t>(chars), u'x'));
  ASSERT_TRUE(near.layout(W, H, 0));
  const int tw = chars * avg;
  EXPECT_EQ(near.lastLayout().marginX, marginX - (tw - availW + allowance) / 2);
  EXPECT_EQ(near.lastLayout().box.right, W - near.lastLayout().marginX);

  // The shadow widens the text rectangle toward it: (-3, 4).
  CDXTInkline shadow;
  shadow.putProperty("HorizShadow", -3);
  shadow.putProperty("VertShadow", 4);
  ASSERT_TRUE(shadow.layout(W, H, 0));
  const auto& l = shadow.lastLayout();
  EXPECT_EQ(l.textRect, (gdi::Rect{l.box.left - 3, l.box.top, l.box.right, l.box.bottom + 4}));
  // ... and the result is clipped to the buffer.
  shadow.putProperty("HorizAlign", 0);
  shadow.putProperty("HorizShadow", -500);
  shadow.putProperty("TextString", std::u16string(40, u'W'));
  ASSERT_TRUE(shadow.layout(W, H, 0));
  EXPECT_EQ(shadow.lastLayout().textRect.left, 0);
}

TEST(InklineRender, ContinueFlagStopsTheFrame) {
  dxt::Image in = gradient();
  // Fade 1: one poll before the copy; cleared there, the output is untouched.
  CDXTInkline ink;
  dxt::Image out(W, H, 0x5A5A5A5Au);
  dxt::ContinueFlag flag;
  flag.clearAtPoll(0);
  EXPECT_EQ(ink.render(in.surface(), out.surface(), flag), S_OK);
  EXPECT_EQ(flag.polls(), 1);
  for (uint32_t v : out.pixels()) ASSERT_EQ(v, 0x5A5A5A5Au);
  // Blending polls before every row: rows before the clearing are written.
  for (int conv : {0, 1}) {
    CDXTInkline fading;
    fading.putProperty("TextFade", 0.5f);
    fading.putProperty("AntiAliaseConv", conv);
    dxt::Image partial(W, H, 0x5A5A5A5Au);
    dxt::ContinueFlag rows;
    rows.clearAtPoll(10);
    EXPECT_EQ(fading.render(in.surface(), partial.surface(), rows), S_OK);
    EXPECT_EQ(partial.at(0, 9), in.at(0, 9));
    EXPECT_EQ(partial.at(0, 10), 0x5A5A5A5Au);
  }
  // Frames of different sizes are refused.
  dxt::Image small(10, 10);
  dxt::ContinueFlag go;
  EXPECT_EQ(ink.render(in.surface(), small.surface(), go), E_INVALIDARG);
}

TEST(InklineRender, PutsWhileAFrameRendersAreSafe) {
  // Puts take no lock: the text, the font and the scale change under a
  // rendering frame, which must see each value whole.
  CDXTInkline ink;
  std::atomic<bool> stop{false};
  std::thread putter([&] {
    for (int i = 0; !stop; ++i) {
      ink.putProperty("TextString", i % 2 ? u"{short}" : u"{a much longer caption\\nwith two lines}");
      ink.putProperty("FontSetting",
                      i % 2 ? u"-12,0,0,0,400,0,0,0,0,3,2,1,49,Lucida Console" : u"30,0,0,0,700,1,1,1,0,0,0,0,0,");
      ink.putProperty("AntiAliaseConv", i % 3 == 0);
      ink.putProperty("HorizShadow", i % 7 - 3);
      ink.putProperty("HorizAlign", i % 3);
    }
  });
  dxt::Image in = gradient(160, 120), out(160, 120);
  dxt::ContinueFlag flag;
  for (int frame = 0; frame < 30; ++frame) {
    ink.setProgress(static_cast<float>(frame) / 29.0f);
    EXPECT_EQ(ink.render(in.surface(), out.surface(), flag), S_OK);
  }
  stop = true;
  putter.join();
}

}  // namespace
