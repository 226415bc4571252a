#include "effects/film/FilmEffect.h"

#include "effects/film/FilmLooks.h"
#include "effects/film/FilmRuntime.h"

namespace vorna::film {

using effects::PropertyRow;
using effects::PropType;
using effects::PropValue;

namespace {

// What a put accepts.
bool effectTypeOk(int32_t v) { return v >= 0 && v <= 16; }
bool nonNegativeInt(int32_t v) { return v >= 0; }
bool nonNegativeFloat(float v) { return v >= 0.0f; }  // refuses not-a-number too
bool anyFloat(float) { return true; }

template <class T>
using Member = std::atomic<T> FilmProperties::*;

template <class T, Member<T> M>
HRESULT getProp(const void* object, PropValue* out) {
  if (!out) return E_POINTER;
  *out = (static_cast<const CDXTFlashEffect*>(object)->props().*M).load(std::memory_order_relaxed);
  return S_OK;
}

template <class T, Member<T> M, bool (*Accepts)(T)>
HRESULT putProp(void* object, const PropValue& value) {
  const T* v = std::get_if<T>(&value);
  if (!v || !Accepts(*v)) return E_INVALIDARG;
  (static_cast<CDXTFlashEffect*>(object)->props().*M).store(*v, std::memory_order_relaxed);
  return S_OK;
}

#define FILM_INT(NAME, ID, MEMBER, BAG, HELP, CHECK, ACCEPTS)                                \
  PropertyRow {                                                                              \
    NAME, ID, PropType::Int, BAG, HELP, ACCEPTS, &getProp<int32_t, &FilmProperties::MEMBER>, \
        &putProp<int32_t, &FilmProperties::MEMBER, CHECK>                                    \
  }
#define FILM_FLOAT(NAME, ID, MEMBER, BAG, HELP, CHECK, ACCEPTS)                              \
  PropertyRow {                                                                              \
    NAME, ID, PropType::Float, BAG, HELP, ACCEPTS, &getProp<float, &FilmProperties::MEMBER>, \
        &putProp<float, &FilmProperties::MEMBER, CHECK>                                      \
  }

constexpr const char* kNonNegative = "0 or more";

const PropertyRow kFilmProperties[] = {
    FILM_INT("EffectType", 0x2714, effectType, "Effect Type",
             "look: 0 Flash, 1 Color, 2 Posterize, 3 Grey, 4 Old Movie, 5 Photo Frame, 6 Zoom, 7 XOR, 8 Cinema, "
             "9 Fire, 10 Saturate, 11 Acid0, 12 Acid1, 13 Acid2, 14 Fragment, 15 Grainy, 16 GrainyGray",
             effectTypeOk, "0 to 16"),
    FILM_FLOAT("FlashWidth", 0x2715, flashWidth, "Flash Width", "flash size as a fraction of the frame width",
               nonNegativeFloat, kNonNegative),
    FILM_FLOAT("FlashHeight", 0x2716, flashHeight, "Flash Height", "flash size as a fraction of the frame height",
               nonNegativeFloat, kNonNegative),
    FILM_FLOAT("FlashXPos", 0x2717, flashXPos, "Flash X Position",
               "flash centre as a fraction of the frame width (0.5 = centre)", nonNegativeFloat, kNonNegative),
    FILM_FLOAT("FlashYPos", 0x2718, flashYPos, "Flash Y Position",
               "flash centre as a fraction of the frame height (0.5 = centre)", nonNegativeFloat, kNonNegative),
    FILM_INT("FlashColor", 0x2719, flashColor, "Flash Color",
             "colour 0xRRGGBB of Flash, Color and Grey (bits 24-30 ignored)", nonNegativeInt, kNonNegative),
    FILM_FLOAT("Brightness", 0x271A, brightness, "Brightness", "flash strength; factor on the colour of Color",
               nonNegativeFloat, kNonNegative),
    FILM_INT("SepiaGray", 0x271B, sepiaGray, "Sepia Gray Flag", "Old Movie tone: 0 sepia, other values grey",
             nonNegativeInt, kNonNegative),
    FILM_FLOAT("FlickerTh", 0x271C, flickerTh, "Flicker Threshold",
               "Old Movie: the picture jumps when a random number in 0..1 exceeds this", nonNegativeFloat,
               kNonNegative),
    FILM_INT("MaxWormsInOneFrame", 0x271D, maxWormsInOneFrame, "Maximum Worms in One Frame",
             "Old Movie: upper bound of the worms drawn in one frame", nonNegativeInt, kNonNegative),
    FILM_INT("FramesPerLine", 0x271E, framesPerLine, "Frames Per Line",
             "Old Movie: frames a scratch line keeps its column", nonNegativeInt, kNonNegative),
    FILM_FLOAT("SingleLineTh", 0x271F, singleLineTh, "Single Line Threshold",
               "Old Movie: a scratch line shows when a random number in 0..1 exceeds this", nonNegativeFloat,
               kNonNegative),
    FILM_FLOAT("DoubleLineTh", 0x2720, doubleLineTh, "Double Line Threshold",
               "Old Movie: a second scratch line shows when the same number exceeds this", nonNegativeFloat,
               kNonNegative),
    FILM_FLOAT("WormTh", 0x2721, wormTh, "Worm Threshold",
               "Old Movie: worms show when a random number in 0..1 exceeds this", nonNegativeFloat, kNonNegative),
    FILM_FLOAT("CentreShiftX", 0x2722, centreShiftX, "Centre Shift X",
               "Zoom: centre offset -1..1 across the frame (other values centre the zoom)", anyFloat, "any value"),
    FILM_FLOAT("CentreShiftY", 0x2723, centreShiftY, "Centre Shift Y",
               "Zoom: centre offset -1..1 down the frame (other values centre the zoom)", anyFloat, "any value"),
    FILM_FLOAT("PercentageZoom", 0x2724, percentageZoom, "Percentage Zoom",
               "Zoom: 0 none to 1 (a tenth of the frame fills the frame)", nonNegativeFloat, kNonNegative),
    FILM_FLOAT("GrainDepth", 0x2725, grainDepth, "Grain Depth", "Grainy: noise amplitude factor", nonNegativeFloat,
               kNonNegative),
    FILM_FLOAT("XORValue", 0x2726, xorValue, "XORValue", "XOR: 0..1 blend towards the negative image", nonNegativeFloat,
               kNonNegative),
    FILM_FLOAT("FragmentValue", 0x2727, fragmentValue, "FragmentValue", "Fragment: tiling factor minus one",
               nonNegativeFloat, kNonNegative),
    FILM_FLOAT("DecayEffectMaxValue", 0x2728, decayEffectMaxValue, "Decay Effect Max Value",
               "upper fixed point of the decay of PercentageZoom, XORValue and FragmentValue", nonNegativeFloat,
               kNonNegative),
    FILM_INT("ExpLinearFlag", 0x2729, expLinearFlag, "Exp Linear Flag",
             "1 lets Zoom, XOR and Fragment decay their value each frame", nonNegativeInt, kNonNegative),
};

#undef FILM_INT
#undef FILM_FLOAT

}  // namespace

bool FilmState::refuseAllocation() { return allocationRefusedForTest(); }

effects::PropertyTable CDXTFlashEffect::propertyTable() { return effects::PropertyTable(kFilmProperties); }

effects::PropertyTable CDXTFlashEffect::properties() const { return propertyTable(); }

HRESULT CDXTFlashEffect::setProgress(float progress) {
  if (!(progress >= 0.0f && progress <= 1.0f)) return E_INVALIDARG;
  progress_.store(progress, std::memory_order_relaxed);
  return S_OK;
}

HRESULT CDXTFlashEffect::render(const dxt::Surface& input, const dxt::Surface& output, dxt::ContinueFlag& flag) {
  if (input.width != output.width || input.height != output.height) return E_INVALIDARG;
  if (input.empty() || output.empty()) return S_OK;

  int32_t look = state_.props.effectType.load(std::memory_order_relaxed);
  dxt::Surface src = input;
  if (look == kZoom) {
    HRESULT hr = prepareZoom(state_, input, &src);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = S_OK;
  switch (look) {
    case kFlash: hr = renderFlash(state_, src, output, flag); break;
    case kColor: hr = renderColor(state_, src, output, flag); break;
    case kPosterize: hr = renderPosterize(state_, src, output, flag); break;
    case kGrey: hr = renderGreyFrame(state_, src, output, flag); break;
    case kOldMovie: hr = renderOldMovie(state_, src, output, flag); break;
    case kPhotoFrame: hr = renderPhotoFrame(state_, src, output, flag); break;
    case kZoom: hr = renderZoom(state_, src, output, flag); break;
    case kXor: hr = renderXor(state_, src, output, flag); break;
    case kCinema: hr = renderCinema(state_, src, output, flag); break;
    case kFire: hr = renderFire(state_, src, output, flag); break;
    case kSaturate: hr = renderSaturate(state_, src, output, flag); break;
    case kAcid0: hr = renderAcid0(state_, src, output, flag); break;
    case kAcid1: hr = renderAcid1(state_, src, output, flag); break;
    case kAcid2: hr = renderAcid2(state_, src, output, flag); break;
    case kFragment: hr = renderFragment(state_, src, output, flag); break;
    case kGrainy: hr = renderGrainy(state_, src, output, flag); break;
    case kGrainyGray: hr = renderGrainyGray(state_, src, output, flag); break;
    default: break;  // puts refuse other values
  }
  return hr;
}

std::unique_ptr<effects::FrameEffect> createFilmEffect() { return std::make_unique<CDXTFlashEffect>(); }

}  // namespace vorna::film
