/*
 * Makes and drives the built-in effects of an edit. lookNumber maps a look's label or number to
 * the film effect's EffectType. The EditEffects constructor builds up to three effects (look,
 * flash, caption) and sets their properties from text. apply runs them in a fixed order on each
 * frame: each renders from the frame into spare_, and the pixels are then swapped. The flash's
 * brightness and the caption's fade are worked out from the frame's time and put into the effects
 * before each render.
 */
#include "host/edit/edit_effects.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "host/cli.h"
#include "host/effects_catalog.h"
#include "host/render.h"

namespace vorna::host::edit {

namespace {

// The film page's labels, by EffectType (10, Saturate, has no button).
constexpr const char* kLookLabels[] = {"Flash", "Color", "Posterize", "Grey",   "Old Movie", "Photo Frame",
                                       "Zoom",  "XOR",   "Cinema",    "Fire",   nullptr,     "Acid0",
                                       "Acid1", "Acid2", "Fragment",  "Grainy", "GrainyGray"};

// Spaces, hyphens and underscores are dropped and the rest lowered, so "Old Movie", "old-movie"
// and "OLD_MOVIE" all become "oldmovie".
std::string folded(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '-' && c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Sets one property from text, as --set does; a refusal is a usage error.
void putText(effects::FrameEffect& effect, const std::string& name, const std::string& value) {
  // Going through applySet parses the value exactly as a --set on the command line would.
  applySet(effect, name + "=" + value);
}

}  // namespace

std::unique_ptr<effects::FrameEffect> createEditEffect(std::string_view alias) {
  const effects::EffectInfo* info = findEffect(alias);
  if (!info) throw CommandError(std::string(alias), "this effect is not built in");
  std::unique_ptr<effects::FrameEffect> effect = info->create();
  if (!effect) throw CommandError(info->alias, "the effect could not be created");
  return effect;
}

std::optional<int> lookNumber(std::string_view name) {
  // Numbers longer than two digits are refused before stoi sees them, so no value can overflow.
  // "07" gives 7, "17" gives nothing, and "10" is accepted even though it has no label.
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (name.size() > 2) return std::nullopt;
    const int n = std::stoi(std::string(name));
    return n <= 16 ? std::optional<int>(n) : std::nullopt;
  }
  const std::string wanted = folded(name);
  for (int i = 0; i < 17; ++i)
    if (kLookLabels[i] && folded(kLookLabels[i]) == wanted) return i;
  return std::nullopt;
}

std::string lookNames() {
  std::string names;
  for (const char* label : kLookLabels) {
    if (!label) continue;
    names += names.empty() ? "" : ", ";
    names += label;
  }
  return names;
}

double strongBeatThreshold(const MusicInfo& music) {
  if (music.beats.empty()) return 0.0;
  std::vector<double> strengths;
  for (const auto& b : music.beats) strengths.push_back(b.strength);
  std::sort(strengths.begin(), strengths.end());
  // The index is taken from the sorted strengths: with 8 beats it is 6, so the two strongest flash
  // when their values are distinct; ties at the threshold also flash.
  return strengths[strengths.size() * 3 / 4];
}

double flashBrightness(const MusicInfo& music, double beatSeconds, double threshold, double t) {
  // Written as !(x > 0) so that a NaN beat length also gives no flash.
  if (!(beatSeconds > 0)) return 0.0;
  double top = 0;
  for (const auto& b : music.beats) top = std::max(top, b.strength);
  // With no positive strength there is nothing to scale by, and dividing by top would fail.
  if (top <= 0) return 0.0;
  // The last strong beat at or before t.
  double best = 0;
  for (const auto& b : music.beats) {
    // The loop relies on the beats being in time order and lets each later strong beat overwrite
    // best, so the last one at or before t wins. With beatSeconds 0.5 and a beat of the top
    // strength at 1.0, t = 1.25 gives 0.7·e^-1.5 ≈ 0.156.
    if (b.time > t + 1e-9) break;
    if (b.strength < threshold || b.strength <= 0) continue;
    const double since = t - b.time;
    best = since > beatSeconds ? 0.0 : 0.7 * (b.strength / top) * std::exp(-3.0 * since / beatSeconds);
  }
  return best;
}

// For example, end 1.2 gives a ramp of 0.3, so t = 0.15 gives 0.5 and t = 0.6 gives 1; end 4 or
// more gives a ramp of 0.5.
double captionFade(double end, double t) {
  if (t < 0 || t >= end || end <= 0) return 0.0;
  const double ramp = std::min(0.5, end / 4);
  return std::clamp(std::min(t / ramp, (end - t) / ramp), 0.0, 1.0);
}

EditEffects::EditEffects(const EffectSettings& s, const MusicInfo& music, const Plan& plan)
    : music_(music),
      beatSeconds_(plan.beatSeconds),
      captionEnd_(plan.segments.empty() ? 0.0 : plan.segments.front().end) {
  if (!s.look.empty()) {
    const std::optional<int> look = lookNumber(s.look);
    if (!look)
      throw CommandError("--look " + s.look, "unknown look; known: " + lookNames() + ", or 0 to 16", kExitUsage);
    // The user's --set values are applied after EffectType, so they act on the chosen look and can
    // override anything set here.
    look_ = createEditEffect("film");
    putText(*look_, "EffectType", std::to_string(*look));
    for (const auto& set : s.sets) applySet(*look_, set);
  } else if (!s.sets.empty()) {
    throw CommandError("--set " + s.sets.front(), "--set gives properties of the --look; no look was named",
                       kExitUsage);
  }
  if (s.beatFlash) {
    flashThreshold_ = strongBeatThreshold(music);
    flash_ = createEditEffect("film");
    // EffectType 0 is the "Flash" look; its brightness starts at 0 and apply sets it again before
    // each frame it renders.
    putText(*flash_, "EffectType", "0");
    putText(*flash_, "Brightness", "0");
  }
  if (!s.caption.empty()) {
    caption_ = createEditEffect("text");
    putText(*caption_, "TextString", s.caption);
    putText(*caption_, "TextColor", "0xFFFFFF");
    putText(*caption_, "ShadowColor", "0x000000");
    putText(*caption_, "HorizShadow", "2");
    putText(*caption_, "VertShadow", "2");
    putText(*caption_, "HorizAlign", "1");
    putText(*caption_, "VertAlign", "1");
    putText(*caption_, "FontWeight", "700");
    // For example, a 180-pixel-high edit gives 180 / 9 = 20, written as -20; frames under 72
    // pixels high use 8.
    if (s.frameHeight > 0) putText(*caption_, "CharHeight", std::to_string(-std::max(8, s.frameHeight / 9)));
    putText(*caption_, "AntiAliaseConv", "1");
    // The fade starts at 0; apply sets it for each frame before the caption renders.
    putText(*caption_, "TextFade", "0");
  }
}

EditEffects::~EditEffects() = default;

// The property must exist and be writable, and the put must succeed; otherwise the command fails
// naming the property and the value.
void EditEffects::put(effects::FrameEffect& effect, const char* property, float value) {
  const effects::PropertyTable table = effect.properties();
  const effects::PropertyRow* row = effects::findByName(table, property);
  if (!row || !row->writable || FAILED(effect.putProperty(*row, effects::PropValue(value)))) {
    throw CommandError(property, "the effect refused " + std::to_string(value));
  }
}

void EditEffects::run(effects::FrameEffect& effect, const char* what, dxt::Image& frame, int64_t i, int64_t n) {
  // spare_ is reallocated only when the frame size changes, so frames of one size share a single
  // buffer.
  if (spare_.width() != frame.width() || spare_.height() != frame.height()) {
    spare_ = dxt::Image(frame.width(), frame.height());
  }
  // Progress runs from 0 on the first frame to 1 on the last: i = 49 of n = 100 gives 49/99 ≈
  // 0.495. A single frame gets 0.
  const float progress = n > 1 ? static_cast<float>(std::min(1.0, static_cast<double>(i) / (n - 1))) : 0.0f;
  effect.setProgress(progress);
  dxt::ContinueFlag flag;
  flag.set(true);
  const HRESULT hr = effect.render(frame.surface(), spare_.surface(), flag);
  if (FAILED(hr)) {
    std::string reason = std::string("the ") + what + " failed on frame " + std::to_string(i) + ": " + hresultName(hr);
    const std::string detail = effect.lastError();
    if (!detail.empty()) reason += " (" + detail + ")";
    throw CommandError("edit", reason);
  }
  // Swapping the buffers leaves the output in frame and the old pixels in spare_ for the next
  // render, with no copy.
  std::swap(frame.pixels(), spare_.pixels());
}

void EditEffects::apply(dxt::Image& frame, int64_t i, int64_t n, double t) {
  // The order is fixed: look, then flash, then caption, so the caption is drawn last and the look
  // does not alter it.
  if (look_) run(*look_, "look", frame, i, n);
  if (flash_) {
    const double brightness = flashBrightness(music_, beatSeconds_, flashThreshold_, t);
    // A flash of no brightness leaves the frame as it is.
    if (brightness > 0.004) {
      put(*flash_, "Brightness", static_cast<float>(brightness));
      run(*flash_, "beat flash", frame, i, n);
    }
  }
  if (caption_) {
    const double fade = captionFade(captionEnd_, t);
    if (fade > 0) {
      put(*caption_, "TextFade", static_cast<float>(fade));
      run(*caption_, "caption", frame, i, n);
    }
  }
}

}  // namespace vorna::host::edit
