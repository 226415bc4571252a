/*
 * Holds the table of effects the host runs and finds one by alias or ProgID, ignoring ASCII case.
 * The first row is an empty placeholder that effectCatalog drops, so callers see only named rows.
 */
#include "host/effects_catalog.h"

#include <cctype>

#include "effects/film/FilmEffect.h"
#include "effects/overlay/CDXTImageOut.h"
#include "effects/overlay/CDXTInkline.h"

namespace vorna::host {

namespace {

// One line per effect: {alias, ProgID, summary, factory}.
const effects::EffectInfo kEffects[] = {
    {nullptr, nullptr, nullptr, nullptr},  // placeholder keeps the array non-empty
    {"text", "DXImageTransform.Vorna.DXTInklineEffect", "caption text over the video", effects::CDXTInkline::create},
    {"image", "DXImageTransform.Vorna.DXTImageOutEffect", "picture over the video", effects::CDXTImageOut::create},
    {"film", film::kFilmProgId, "film looks over the video (flash, tints, old movie, zoom...)", film::createFilmEffect},
};

// Lengths are compared first; characters go through unsigned char because tolower on a negative
// char is undefined.
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::span<const effects::EffectInfo> effectCatalog() {
  std::span<const effects::EffectInfo> all(kEffects);
  // Leaving out the empty first row lets findEffect compare names without meeting a null alias.
  return kEffects[0].alias ? all : all.subspan(1);
}

// Returns a pointer into the static table; "FILM" finds the same row as "film".
const effects::EffectInfo* findEffect(std::string_view name) {
  for (const auto& e : effectCatalog()) {
    if (equalNoCase(e.alias, name) || equalNoCase(e.progId, name)) return &e;
  }
  return nullptr;
}

}  // namespace vorna::host
