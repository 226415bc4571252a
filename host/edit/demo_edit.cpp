// Demo step of vorna edit: writes a piece of music and five clips made in
// memory, cuts a music video from them, then cuts a second one with a film
// look, beat flashes and a caption, reusing the descriptors the first run wrote.
#include "host/edit/demo_edit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "host/demo_mix.h"
#include "host/edit/edit.h"
#include "host/media/frame_writer.h"

namespace vorna::host::edit {

namespace {

constexpr double kPi = std::numbers::pi;
// The music is 12 × 44100 = 529200 samples; one beat is 60 / 128 = 0.46875 s.
constexpr int kRate = 44100;
constexpr double kBpm = 128.0;
constexpr double kSeconds = 12.0;
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFps = 25;

// Four on the floor: a quiet first quarter (hats and a pad), then kicks on
// every beat, snares on two and four, and a bass line.
void writeMusic(const std::string& path) {
  const size_t frames = static_cast<size_t>(kSeconds * kRate);
  const double beat = 60.0 / kBpm;
  DemoMix mix(frames, kRate, 777u);
  // 6 × 0.46875 = 2.8125 s, so beats 0 to 5 are quiet and beat 6 is the first loud one; the loop
  // runs beats 0 to 25.
  const double intro = 4 * 1.5 * beat;  // a bar and a half
  for (int b = 0; b * beat < kSeconds; ++b) {
    const double t0 = b * beat;
    const bool loud = t0 >= intro;
    // The off-beat hat plays half a beat after every beat, in the intro and after it alike.
    mix.add(t0 + beat / 2, 0.04, [&mix](double t) { return 0.2 * mix.noise() * std::exp(-t * 80); });
    // The on-beat hat plays at 0.12 during the intro and 0.25 after it.
    mix.add(t0, 0.04, [&mix, loud](double t) { return (loud ? 0.25 : 0.12) * mix.noise() * std::exp(-t * 80); });
    if (!loud) {
      mix.add(t0, beat, [b](double t) {
        // The pad's pitch switches every four beats: beats 0–3 play 196 Hz and beats 4–5 play 220
        // Hz.
        const double f = (b / 4) % 2 ? 220.0 : 196.0;
        return 0.12 * std::sin(2 * kPi * f * t) * std::exp(-t * 1.5);
      });
      // Skipping the rest keeps the kick, snare and bass out of the intro.
      continue;
    }
    mix.add(t0, 0.3, [](double t) {
      // The phase is the integral of a frequency of 48 + 110·e^(-35t) Hz, so the kick falls from
      // 158 Hz to about 48 Hz.
      const double phase = 2 * kPi * (48 * t + 110 * (1 - std::exp(-t * 35)) / 35);
      return 0.95 * std::sin(phase) * std::exp(-t * 10);
    });
    // Odd beats (1, 3, ...) are the second and fourth of each bar when counting from one.
    if (b % 2) {
      mix.add(t0, 0.22, [&mix](double t) {
        return (0.55 * mix.noise() + 0.3 * std::sin(2 * kPi * 200 * t)) * std::exp(-t * 16);
      });
    }
    // The bass changes every eight beats: 55 Hz for beats 6–7 and 16–23, and 43.65 Hz for beats
    // 8–15 and 24–25. It plays on the off-beat for half a beat.
    const double note = (b / 8) % 2 ? 43.65 : 55.0;
    mix.add(t0 + beat / 2, beat / 2,
            [note](double t) { return 0.3 * std::sin(2 * kPi * note * t) * std::exp(-t * 3); });
  }
  std::vector<int16_t> samples(frames);
  for (size_t i = 0; i < frames; ++i) samples[i] = static_cast<int16_t>(mix.level(i));
  writeMonoWav(path, kRate, samples);
}

uint32_t rgb(double r, double g, double b) {
  auto c = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)); };
  // Each channel is clamped and then truncated, and alpha is always opaque: rgb(300, -5, 12.7)
  // gives 0xFFFF000C.
  return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// Five scenes of two shots each; each returns the colour of pixel (x, y) at
// time t of the shot.
using Scene = uint32_t (*)(int shot, double x, double y, double t);

uint32_t sunset(int shot, double x, double y, double t) {
  if (shot == 0) {
    // x and y run from 0 to 1 with y downward, so the sun sinks 0.05 of the height each second.
    // The 0.56 scales y by about 180/320 so that the sun is round in pixels.
    const double sunY = 0.35 + 0.05 * t, d = std::hypot(x - 0.6, (y - sunY) * 0.56);
    const double hill = 0.72 + 0.06 * std::sin(x * 7 + 1);
    // The hill is tested before the sun, so ground covers the sun where they overlap.
    if (y > hill) return rgb(40, 20, 30);
    if (d < 0.08) return rgb(255, 230, 120);
    return rgb(250 - 60 * y, 120 + 40 * (1 - y) - 60 * y, 80 + 50 * y);
  }
  // A night street: blinking windows.
  const int col = static_cast<int>(x * 16), row = static_cast<int>(y * 9);
  // Windows lie on a 16 by 9 grid whose lit pattern changes three times a second; the bottom fifth
  // is never lit.
  const bool lit = ((col * 7 + row * 13 + static_cast<int>(t * 3)) % 5) == 0 && y < 0.8;
  return lit ? rgb(255, 210, 90) : rgb(15 + 20 * y, 20 + 10 * y, 60 + 40 * y);
}

uint32_t ocean(int shot, double x, double y, double t) {
  const double wave = std::sin(x * 18 + t * 3 + y * 6) * 0.5 + 0.5;
  if (shot == 0) return rgb(20 + 40 * wave, 90 + 60 * wave, 170 + 60 * y);
  const double shore = 0.55 + 0.05 * std::sin(x * 9 + t * 2);
  return y > shore ? rgb(225, 200, 150 - 30 * wave) : rgb(40 + 80 * wave, 150 + 60 * wave, 200);
}

uint32_t dancer(int shot, double x, double y, double t) {
  // A skin-toned figure swaying in front of a purple wall; then a close-up.
  const double cx = 0.5 + 0.2 * std::sin(t * 3.2), scale = shot == 0 ? 1.0 : 2.4;
  const double hx = (x - cx) * 1.78 / scale, hy = (y - (shot == 0 ? 0.35 : 0.45)) / scale;
  const bool head = hx * hx + hy * hy < 0.012;
  const bool body = shot == 0 && std::abs(x - cx) < 0.07 && y > 0.45 && y < 0.9;
  if (head) return rgb(225, 170, 135);
  if (body) return rgb(200, 40, 60);
  if (shot == 1) return rgb(30, 110 + 30 * std::sin(x * 8 - t), 120);
  return rgb(90 + 40 * std::sin(x * 10 + t), 40, 120 + 30 * y);
}

uint32_t forest(int shot, double x, double y, double t) {
  const double u = x + t * (shot == 0 ? 0.08 : -0.15);
  // There are nine trunks across the width, each 12% of the gap between them. The two shots pan in
  // opposite directions, and std::abs mirrors the pattern where u is below 0.
  const bool trunk = std::fmod(std::abs(u) * 9, 1.0) < 0.12;
  if (trunk) return rgb(80, 55, 30);
  return shot == 0 ? rgb(40, 110 + 60 * (1 - y), 50) : rgb(120 + 60 * y, 160, 60);
}

uint32_t neon(int shot, double x, double y, double t) {
  const double a = std::atan2(y - 0.5, (x - 0.5) * 1.78) + t * (shot == 0 ? 1.5 : -2.5);
  // Each bar spans π/4, so the eight sectors show the four colours twice. When the rotation makes
  // a + π negative, % gives a negative bar, and (bar + 4) % 4 maps it back: -1 becomes 3.
  const int bar = static_cast<int>(std::floor((a + kPi) / (kPi / 4))) % 4;
  const uint32_t colours[2][4] = {{rgb(255, 40, 160), rgb(40, 240, 255), rgb(250, 250, 60), rgb(20, 20, 30)},
                                  {rgb(255, 120, 0), rgb(30, 200, 90), rgb(240, 240, 240), rgb(60, 0, 90)}};
  return colours[shot][(bar + 4) % 4];
}

void writeClip(const std::string& path, Scene scene, double cutAt, double length) {
  media::WriterSettings settings;
  settings.width = kWidth;
  settings.height = kHeight;
  settings.rateNum = kFps;
  media::FrameWriter writer(path, settings);
  // One image is reused for every frame; each pixel is overwritten before each write.
  dxt::Image frame(kWidth, kHeight);
  const int frames = static_cast<int>(length * kFps);
  for (int f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / kFps;
    // For ocean (cut 2.0, length 4.0) there are 100 frames: frames 0–49 are shot 0 and frame 50
    // starts shot 1 at time 0.
    const int shot = t < cutAt ? 0 : 1;
    const double st = shot == 0 ? t : t - cutAt;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) frame.at(x, y) = scene(shot, (x + 0.5) / kWidth, (y + 0.5) / kHeight, st);
    writer.write(frame.surface());
  }
  // finish is called only after every frame has been written.
  writer.finish();
}

}  // namespace

void demoEdit(const DemoContext& ctx) {
  const std::string music = ctx.outDir + "/demo-edit-music.wav";
  std::printf("== edit: %.0f s of music at %.0f bpm and five clips of two shots -> demo-edit.mp4\n", kSeconds, kBpm);
  std::fflush(stdout);
  writeMusic(music);
  struct Clip {
    const char* name;
    Scene scene;
    // cut is the time within the clip at which the second shot starts, and length is the clip's
    // duration in seconds; together the clips run 21.4 s against 12 s of music.
    double cut, length;
  };
  const Clip clips[] = {{"sunset", sunset, 2.4, 4.8},
                        {"ocean", ocean, 2.0, 4.0},
                        {"dancer", dancer, 2.6, 4.8},
                        {"forest", forest, 1.8, 3.6},
                        {"neon", neon, 2.2, 4.2}};
  // The options keep their defaults apart from the fields set here, so the first edit has no look,
  // flash or caption and uses seed 1.
  EditOptions o;
  o.music = music;
  for (const auto& c : clips) {
    const std::string path = ctx.outDir + "/demo-edit-" + c.name + ".mp4";
    writeClip(path, c.scene, c.cut, c.length);
    o.clips.push_back(path);
  }
  o.output = ctx.outDir + "/demo-edit.mp4";
  o.planPath = ctx.outDir + "/demo-edit-plan.json";
  o.quiet = ctx.quiet;
  // The returned summary is not used here; runEdit prints its own summary to stdout.
  runEdit(o, stdout);

  // The same sources again: every descriptor is reused.
  std::printf("== edit again with a look, beat flashes and a caption -> demo-edit-look.mp4\n");
  std::fflush(stdout);
  o.output = ctx.outDir + "/demo-edit-look.mp4";
  o.planPath = ctx.outDir + "/demo-edit-look-plan.json";
  o.seed = 2;
  o.look = "Old Movie";
  // EditEffects refuses --set values when no look is named, so these sets are valid only because
  // o.look is set above; they are applied to the look after its EffectType.
  o.sets = {"SepiaGray=0"};
  o.beatFlash = true;
  // The caption is shown over the first segment only, fading in and out.
  o.caption = "vorna edit";
  runEdit(o, stdout);
}

}  // namespace vorna::host::edit
