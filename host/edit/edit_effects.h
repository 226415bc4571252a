// The effects of an edit: one film look over the whole edit, a flash that
// pulses on the strongest beats, and a caption over the first segment.
//
// Every effect object comes from createEditEffect(), which makes it through
// the registry from its module; the rest talks to it through its interfaces
// (IDispatch for properties, IDXEffect and IDXTransform for frames).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/edit/edit_types.h"
#include "host/effect_client.h"
#include "platform/dxt/Surface.h"

namespace vorna::host::edit {

// An effect by its alias ("film", "text") through the registry the process
// uses; CommandError when it cannot be made (a module not registered: the
// command that registers it).
std::unique_ptr<EffectClient> createEditEffect(std::string_view alias);

// The film look named as the film page labels it ("Old Movie", any case,
// spaces optional) or by its EffectType number (0 to 16); nothing when unknown.
std::optional<int> lookNumber(std::string_view name);
// The labels, for messages: "Flash, Color, ...".
std::string lookNames();

struct EffectSettings {
  std::string look;               // --look; empty: none
  std::vector<std::string> sets;  // --set PROPERTY=VALUE for the look
  bool beatFlash = false;
  std::string caption;  // empty: none
  int frameHeight = 0;  // of the edit, for the caption's size
};

// The strength from which a beat flashes: that of the strongest quarter of
// the full-band beats.
double strongBeatThreshold(const MusicInfo& music);

// Brightness of the beat flash at time t: a pulse on each beat at least
// `threshold` strong, 0.7 for the strongest, decaying to a twentieth over one
// beat; 0 where no such beat is that near.
double flashBrightness(const MusicInfo& music, double beatSeconds, double threshold, double t);

// Opacity of the caption over the first segment [0, end): fades in and out
// over a quarter of the segment, at most half a second each; 0 after it.
double captionFade(double end, double t);

class EditEffects {
 public:
  // Creates and sets up the effects; refused values are usage errors
  // (CommandError, exit 2), as in vorna render.
  EditEffects(const EffectSettings& settings, const MusicInfo& music, const Plan& plan);
  ~EditEffects();

  bool any() const { return look_ || flash_ || caption_; }
  // Runs the effects over frame i of n (time t) in place.
  void apply(dxt::Image& frame, int64_t i, int64_t n, double t);

 private:
  void run(EffectClient& effect, const char* what, dxt::Image& frame, int64_t i, int64_t n);
  void put(EffectClient& effect, const char* property, float value);

  const MusicInfo& music_;
  double beatSeconds_;
  double captionEnd_;
  double flashThreshold_ = 0;
  std::unique_ptr<EffectClient> look_;
  std::unique_ptr<EffectClient> flash_;
  std::unique_ptr<EffectClient> caption_;
  dxt::Image spare_;
};

}  // namespace vorna::host::edit
