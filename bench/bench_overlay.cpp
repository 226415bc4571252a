// Frames per second of the overlay effects on 1280 x 720 frames, one thread:
// the caption plain and with 3x supersampling, captions in Chinese and
// Arabic (shaped, with fallback faces), and a picture overlay.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "effects/overlay/CDXTImageOut.h"
#include "effects/overlay/CDXTInkline.h"

namespace {

constexpr int W = 1280, H = 720;

// A gradient frame: red rises from left to right, green from top to bottom, blue is 0 and alpha is
// full.
dxt::Image frame() {
  dxt::Image img(W, H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      img.at(x, y) = 0xFF000000u | static_cast<uint32_t>(x * 255 / W) << 16 | static_cast<uint32_t>(y * 255 / H) << 8;
  return img;
}

// The caption holds braces and a literal backslash followed by n, not a newline character; all are
// passed to TextString as they stand.
constexpr char16_t kLatin[] = u"{Summer holidays 2026\\nwith the whole family}";

// Each benchmark builds its own effect with the same colour, shadow and alignment, and varies only
// AntiAliaseConv, TextFade and the text.
void captionFrames(benchmark::State& state, int conv, float fade, const char16_t* text = kLatin) {
  vorna::effects::CDXTInkline ink;
  ink.putProperty("TextString", text);
  ink.putProperty("TextColor", 0xFFFFFF);
  ink.putProperty("HorizShadow", 2);
  ink.putProperty("VertShadow", 2);
  ink.putProperty("VertAlign", 2);
  ink.putProperty("AntiAliaseConv", conv);
  ink.putProperty("TextFade", fade);
  dxt::Image in = frame(), out(W, H);
  dxt::ContinueFlag flag;
  int i = 0;
  for (auto _ : state) {
    // Progress cycles through 0, 1/99, ..., 1 over 100 frames, so the caption is rendered across
    // its whole progress range.
    ink.setProgress(static_cast<float>(i++ % 100) / 99.0f);
    ink.render(in.surface(), out.surface(), flag);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_TextPlain(benchmark::State& state) { captionFrames(state, 0, 1.0f); }
void BM_TextPlainFaded(benchmark::State& state) { captionFrames(state, 0, 0.7f); }
void BM_TextConvolution(benchmark::State& state) { captionFrames(state, 1, 1.0f); }
void BM_TextConvolutionFaded(benchmark::State& state) { captionFrames(state, 1, 0.7f); }
void BM_TextChinese(benchmark::State& state) { captionFrames(state, 0, 1.0f, u"{2026年的暑假\\n和全家人一起}"); }
void BM_TextArabic(benchmark::State& state) { captionFrames(state, 0, 1.0f, u"{عطلة الصيف 2026\\nمع العائلة كلها}"); }

void BM_ImageOverlay(benchmark::State& state) {
  // A 256 x 128 logo with a soft alpha edge, shown at 512 x 192 (automatic size).
  dxt::Image logo(256, 128);
  // Alpha is min(x, y) x 8 capped at 255, so it reaches full 32 pixels in from the top and left
  // edges; for example, (4, 10) gives 32.
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 256; ++x)
      logo.at(x, y) = static_cast<uint32_t>(std::min(255, std::min(x, y) * 8)) << 24 | 0x00FFC020u;
  // mkdtemp replaces the six X characters in place, so dir must be a writable array; rmdir removes
  // the folder at the end.
  char dir[] = "/tmp/bench_overlay_XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(dir) + "/logo.png";
  png_image p;
  std::memset(&p, 0, sizeof p);
  p.version = PNG_IMAGE_VERSION;
  p.width = 256;
  p.height = 128;
  // On a little-endian machine each 0xAARRGGBB word lies in memory as B, G, R, A, the order
  // PNG_FORMAT_BGRA reads; rows lie 256 x 4 bytes apart.
  p.format = PNG_FORMAT_BGRA;
  png_image_write_to_file(&p, path.c_str(), 0, logo.data(), 256 * 4, nullptr);

  vorna::effects::CDXTImageOut img;
  // Widening each byte to char16_t keeps the path intact only for ASCII, which this mkdtemp
  // template produces.
  img.putProperty("ImagePath", std::u16string(path.begin(), path.end()));
  // Argument 100 gives fade 1.0, and argument 70 gives 0.7.
  img.putProperty("ImageFade", static_cast<float>(state.range(0)) / 100.0f);
  dxt::Image in = frame(), out(W, H);
  dxt::ContinueFlag flag;
  for (auto _ : state) {
    // Stops at the first failed frame and reports the effect's last error.
    if (FAILED(img.render(in.surface(), out.surface(), flag))) {
      state.SkipWithError(img.lastError().c_str());
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The file is removed before its folder, because rmdir removes only an empty folder.
  unlink(path.c_str());
  rmdir(dir);
}

BENCHMARK(BM_TextPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPlainFaded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextConvolution)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextConvolutionFaded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextChinese)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextArabic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageOverlay)->Arg(100)->Arg(70)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
