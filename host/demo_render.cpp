// Demo step of the effects: makes a short clip and a logo in memory, writes
// them, and renders a few looks of every effect through the effect modules
// (registered by the demo command).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/demo.h"
#include "host/media/frame_writer.h"
#include "host/render.h"

namespace vorna::host {

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kRate = 25;
constexpr int kFrames = 3 * kRate;
constexpr int kSampleRate = 44100;

// Clamps each channel to 0..255 before packing: argb(255, 300, -5, 10) gives 0xFFFF000A.
uint32_t argb(int a, int r, int g, int b) {
  auto c = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// Frame i: a diagonal gradient drifting sideways, a ball bouncing across it
// and a bar sweeping down.
void drawFrame(dxt::Image& img, int i) {
  const double t = static_cast<double>(i) / kRate;
  // The ball's centre stays within 48..272 horizontally and 45..135 vertically, so the 22-pixel
  // disc never leaves the 320x180 frame.
  const double bx = kWidth * (0.15 + 0.7 * std::abs(std::sin(t * 1.3)));
  const double by = kHeight * (0.25 + 0.5 * std::abs(std::cos(t * 2.1)));
  // The bar moves 60 rows per second and wraps at the frame height, so over the 3-second clip it
  // sweeps down once.
  const int barY = static_cast<int>(std::fmod(t * 60.0, kHeight));
  for (int y = 0; y < kHeight; ++y) {
    uint32_t* row = img.data() + static_cast<size_t>(y) * kWidth;
    for (int x = 0; x < kWidth; ++x) {
      // The gradient shifts 4 pixels per frame, giving steady sideways motion.
      const double u = (x + 4.0 * i) / kWidth;
      int r = static_cast<int>(127 + 100 * std::sin(6.28 * u));
      int g = 60 + y * 150 / kHeight;
      int b = static_cast<int>(127 + 100 * std::cos(6.28 * (u + 0.25) + t));
      const double dx = x - bx, dy = y - by;
      if (dx * dx + dy * dy < 22.0 * 22.0) r = 250, g = 220, b = 40;
      // The bar is drawn after the ball, so it covers the ball where they overlap; it spans x from
      // 81 to 239.
      if (y >= barY && y < barY + 8 && x > kWidth / 4 && x < kWidth * 3 / 4) r = g = b = 245;
      row[x] = argb(255, r, g, b);
    }
  }
}

// A mono 16-bit WAV: a soft major chord over the clip's length.
void writeTone(const std::string& path) {
  // 75 frames at 25 per second is 3 seconds, so 132300 samples.
  const int count = kFrames * kSampleRate / kRate;
  std::vector<int16_t> samples(static_cast<size_t>(count));
  for (int n = 0; n < count; ++n) {
    const double t = static_cast<double>(n) / kSampleRate;
    // Ramps linearly from 0 to 1 over the first eighth of a second and back to 0 over the last
    // eighth.
    const double envelope = std::min(1.0, t * 8) * std::min(1.0, (static_cast<double>(count - n) / kSampleRate) * 8);
    const double v =
        std::sin(6.2832 * 220 * t) + 0.6 * std::sin(6.2832 * 277.2 * t) + 0.5 * std::sin(6.2832 * 329.6 * t);
    // The three sines sum to less than 2.1 in magnitude, so the product stays under 12600 and
    // within int16.
    samples[static_cast<size_t>(n)] = static_cast<int16_t>(v * envelope * 6000);
  }
  writeMonoWav(path, kSampleRate, samples);
}

// A 72 x 72 logo with a transparent surround: a ring and a diagonal stroke.
void writeLogo(const std::string& path) {
  const int n = 72;
  dxt::Image logo(n, n, 0);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // The half-pixel offset centres the ring on the middle of the 72 pixels, making it
      // symmetric.
      const double dx = x - n / 2.0 + 0.5, dy = y - n / 2.0 + 0.5;
      const double d = std::sqrt(dx * dx + dy * dy);
      // Pixels at distance 34 or more are never written and keep the image's initial value.
      if (d < 34 && d > 26) {
        logo.at(x, y) = argb(255, 255, 255, 255);
      } else if (d <= 26) {
        const bool stroke = std::abs(dx - dy * 0.5) < 5;
        logo.at(x, y) = stroke ? argb(255, 230, 40, 60) : argb(110, 20, 20, 40);
      }
    }
  }
  media::WriterSettings settings;
  settings.width = n;
  settings.height = n;
  media::FrameWriter writer(path, settings);
  writer.write(logo.surface());
  writer.finish();
}

struct Look {
  const char* alias;
  const char* output;
  std::vector<std::string> sets;
};

}  // namespace

void demoRender(const DemoContext& ctx) {
  const std::string clip = ctx.outDir + "/demo-clip.mp4";
  const std::string tone = ctx.outDir + "/demo-tone.wav";
  const std::string logo = ctx.outDir + "/demo-logo.png";
  std::printf("== effects: clip %s (%dx%d, %d frames, with sound), logo %s\n", clip.c_str(), kWidth, kHeight, kFrames,
              logo.c_str());
  writeTone(tone);
  {
    media::WriterSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.rateNum = kRate;
    settings.audioFrom = tone;
    media::FrameWriter writer(clip, settings);
    dxt::Image frame(kWidth, kHeight);
    for (int i = 0; i < kFrames; ++i) {
      drawFrame(frame, i);
      writer.write(frame.surface());
    }
    writer.finish();
  }
  std::error_code ec;
  // The tone is needed only while the clip's audio is written; a failed removal is ignored.
  std::filesystem::remove(tone, ec);
  writeLogo(logo);

  const std::vector<Look> looks = {
      {"film", "demo-film-old-movie.mp4", {"EffectType=4", "SepiaGray=1"}},
      {"film", "demo-film-color.mp4", {"EffectType=1", "FlashColor=0xFFB070", "Brightness=1.2"}},
      {"film", "demo-film-cinema.mp4", {"EffectType=8"}},
      {"film", "demo-film-acid1.mp4", {"EffectType=12"}},
      {"text",
       "demo-text-caption.mp4",
       {"TextString=vorna renders this caption", "TextColor=0xFFFFFF", "VertAlign=2", "HorizScroll=1", "HorizShadow=2",
        "VertShadow=2", "ShadowColor=0x000000"}},
      {"image", "demo-image-logo.mp4", {"ImagePath=" + logo, "HorizAlign=2", "VertAlign=0"}},
  };
  int failed = 0;
  for (const auto& look : looks) {
    const std::string output = ctx.outDir + "/" + look.output;
    RenderOptions options;
    options.input = clip;
    options.output = output;
    options.effect = look.alias;
    options.sets = look.sets;
    options.quiet = ctx.quiet;
    std::printf("   ");
    // The indent is flushed before runRender, which writes to the same stdout.
    std::fflush(stdout);
    // A failing look is counted and reported, but the remaining looks still run; one error at the
    // end covers them all.
    try {
      runRender(options, stdout);
    } catch (const Error& e) {
      std::printf("%s: FAILED: %s\n", look.output, e.what());
      ++failed;
    }
  }
  if (failed) throw CommandError("demo", std::to_string(failed) + " effect render(s) failed");
}

void writeMonoWav(const std::string& path, int sampleRate, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> wav;
  // Writes v little-endian in the given number of bytes, as WAV requires.
  auto put = [&wav](uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) wav.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  auto tag = [&wav](const char* text) { wav.insert(wav.end(), text, text + 4); };
  const auto bytes = static_cast<uint32_t>(samples.size() * 2);
  tag("RIFF");
  // The RIFF size is the file length minus 8: the 44-byte header less 8 is 36, plus the data.
  put(36 + bytes, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(static_cast<uint32_t>(sampleRate), 4);
  // Byte rate and block align for mono 16-bit: 2 bytes per sample.
  put(static_cast<uint32_t>(sampleRate) * 2, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(bytes, 4);
  for (int16_t v : samples) put(static_cast<uint16_t>(v), 2);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
  out.close();
  // Checking after close catches a failed open, write or flush.
  if (!out) throw CommandError(path, "cannot write");
}

}  // namespace vorna::host
