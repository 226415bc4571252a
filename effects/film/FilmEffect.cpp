/*
 * Implements the film effect object: a static table ties the 22 properties to the atomic fields of
 * the object's FilmProperties, and getProperty and putProperty go through that table. render
 * checks the frame sizes, reads EffectType once and hands the source, the output and the object's
 * FilmState to the matching look. For Zoom on frames that overlap, render first scales into a
 * working buffer, and the Zoom case of the switch copies that buffer out. setProgress validates
 * the value and stores it.
 */
#include "effects/film/FilmEffect.h"

#include "effects/film/FilmLooks.h"
#include "effects/film/FilmRuntime.h"

namespace vorna::film {

using effects::PropertyRow;
using effects::PropType;
using effects::PropValue;

namespace {

using effects::Accepted;
using effects::rows::stored;

// A row's initial value is the member's own initialiser.
template <class T>
PropValue initial(std::atomic<T> FilmProperties::*member) {
  // A default-built FilmProperties holds every member initialiser. It is made once per atomic type
  // T, on first use, so the int32 and float rows each share one instance.
  static const FilmProperties fresh;
  return (fresh.*member).load(std::memory_order_relaxed);
}

}  // namespace

// Each call uses up one refusal counted by testing::refuseAllocations, so FilmState::reserve fails
// that many times before it allocates again.
bool FilmState::refuseAllocation() { return allocationRefusedForTest(); }

const effects::PropertyTableOf<FilmProperties>& CDXTFlashEffect::table() {
  // Built once, on the first call. The rows run in DISPID order 0x2714 to 0x2729. The Accepted
  // rules decide what a put may store: EffectType is limited to 0..16, CentreShiftX and
  // CentreShiftY take any value, and every other row takes values of at least 0.
  static const effects::PropertyTableOf<FilmProperties> rows = {
      stored<&FilmProperties::effectType>(
          {"EffectType", 0x2714, PropType::Int, "Effect Type",
           "look: 0 Flash, 1 Color, 2 Posterize, 3 Grey, 4 Old Movie, 5 Photo Frame, 6 Zoom, 7 XOR, 8 Cinema, "
           "9 Fire, 10 Saturate, 11 Acid0, 12 Acid1, 13 Acid2, 14 Fragment, 15 Grainy, 16 GrainyGray",
           Accepted::range(0, 16), initial(&FilmProperties::effectType)}),
      stored<&FilmProperties::flashWidth>({"FlashWidth", 0x2715, PropType::Float, "Flash Width",
                                           "flash size as a fraction of the frame width", Accepted::atLeast(0),
                                           initial(&FilmProperties::flashWidth)}),
      stored<&FilmProperties::flashHeight>({"FlashHeight", 0x2716, PropType::Float, "Flash Height",
                                            "flash size as a fraction of the frame height", Accepted::atLeast(0),
                                            initial(&FilmProperties::flashHeight)}),
      stored<&FilmProperties::flashXPos>({"FlashXPos", 0x2717, PropType::Float, "Flash X Position",
                                          "flash centre as a fraction of the frame width (0.5 = centre)",
                                          Accepted::atLeast(0), initial(&FilmProperties::flashXPos)}),
      stored<&FilmProperties::flashYPos>({"FlashYPos", 0x2718, PropType::Float, "Flash Y Position",
                                          "flash centre as a fraction of the frame height (0.5 = centre)",
                                          Accepted::atLeast(0), initial(&FilmProperties::flashYPos)}),
      stored<&FilmProperties::flashColor>({"FlashColor", 0x2719, PropType::Int, "Flash Color",
                                           "colour 0xRRGGBB of Flash, Color and Grey (bits 24-30 ignored)",
                                           Accepted::atLeast(0), initial(&FilmProperties::flashColor)}),
      stored<&FilmProperties::brightness>({"Brightness", 0x271A, PropType::Float, "Brightness",
                                           "flash strength; factor on the colour of Color", Accepted::atLeast(0),
                                           initial(&FilmProperties::brightness)}),
      stored<&FilmProperties::sepiaGray>({"SepiaGray", 0x271B, PropType::Int, "Sepia Gray Flag",
                                          "Old Movie tone: 0 sepia, other values grey", Accepted::atLeast(0),
                                          initial(&FilmProperties::sepiaGray)}),
      stored<&FilmProperties::flickerTh>({"FlickerTh", 0x271C, PropType::Float, "Flicker Threshold",
                                          "Old Movie: the picture jumps when a random number in 0..1 exceeds this",
                                          Accepted::atLeast(0), initial(&FilmProperties::flickerTh)}),
      stored<&FilmProperties::maxWormsInOneFrame>({"MaxWormsInOneFrame", 0x271D, PropType::Int,
                                                   "Maximum Worms in One Frame",
                                                   "Old Movie: upper bound of the worms drawn in one frame",
                                                   Accepted::atLeast(0), initial(&FilmProperties::maxWormsInOneFrame)}),
      stored<&FilmProperties::framesPerLine>({"FramesPerLine", 0x271E, PropType::Int, "Frames Per Line",
                                              "Old Movie: frames a scratch line keeps its column", Accepted::atLeast(0),
                                              initial(&FilmProperties::framesPerLine)}),
      stored<&FilmProperties::singleLineTh>(
          {"SingleLineTh", 0x271F, PropType::Float, "Single Line Threshold",
           "Old Movie: a scratch line shows when a random number in 0..1 exceeds this", Accepted::atLeast(0),
           initial(&FilmProperties::singleLineTh)}),
      stored<&FilmProperties::doubleLineTh>({"DoubleLineTh", 0x2720, PropType::Float, "Double Line Threshold",
                                             "Old Movie: a second scratch line shows when the same number exceeds this",
                                             Accepted::atLeast(0), initial(&FilmProperties::doubleLineTh)}),
      stored<&FilmProperties::wormTh>({"WormTh", 0x2721, PropType::Float, "Worm Threshold",
                                       "Old Movie: worms show when a random number in 0..1 exceeds this",
                                       Accepted::atLeast(0), initial(&FilmProperties::wormTh)}),
      stored<&FilmProperties::centreShiftX>(
          {"CentreShiftX", 0x2722, PropType::Float, "Centre Shift X",
           "Zoom: centre offset -1..1 across the frame (other values centre the zoom)", Accepted::any(),
           initial(&FilmProperties::centreShiftX)}),
      stored<&FilmProperties::centreShiftY>({"CentreShiftY", 0x2723, PropType::Float, "Centre Shift Y",
                                             "Zoom: centre offset -1..1 down the frame (other values centre the zoom)",
                                             Accepted::any(), initial(&FilmProperties::centreShiftY)}),
      stored<&FilmProperties::percentageZoom>({"PercentageZoom", 0x2724, PropType::Float, "Percentage Zoom",
                                               "Zoom: 0 none to 1 (a tenth of the frame fills the frame)",
                                               Accepted::atLeast(0), initial(&FilmProperties::percentageZoom)}),
      stored<&FilmProperties::grainDepth>({"GrainDepth", 0x2725, PropType::Float, "Grain Depth",
                                           "Grainy: noise amplitude factor", Accepted::atLeast(0),
                                           initial(&FilmProperties::grainDepth)}),
      stored<&FilmProperties::xorValue>({"XORValue", 0x2726, PropType::Float, "XORValue",
                                         "XOR: 0..1 blend towards the negative image", Accepted::atLeast(0),
                                         initial(&FilmProperties::xorValue)}),
      stored<&FilmProperties::fragmentValue>({"FragmentValue", 0x2727, PropType::Float, "FragmentValue",
                                              "Fragment: tiling factor minus one", Accepted::atLeast(0),
                                              initial(&FilmProperties::fragmentValue)}),
      stored<&FilmProperties::decayEffectMaxValue>(
          {"DecayEffectMaxValue", 0x2728, PropType::Float, "Decay Effect Max Value",
           "upper fixed point of the decay of PercentageZoom, XORValue and FragmentValue", Accepted::atLeast(0),
           initial(&FilmProperties::decayEffectMaxValue)}),
      stored<&FilmProperties::expLinearFlag>({"ExpLinearFlag", 0x2729, PropType::Int, "Exp Linear Flag",
                                              "1 lets Zoom, XOR and Fragment decay their value each frame",
                                              Accepted::atLeast(0), initial(&FilmProperties::expLinearFlag)}),
  };
  return rows;
}

// Static, so callers can list the rows without an effect object; properties() forwards here.
effects::PropertyTable CDXTFlashEffect::propertyTable() { return table().rows(); }

HRESULT CDXTFlashEffect::getProperty(const PropertyRow& row, PropValue* out) const {
  // The table reads the row's atomic field from this object's properties, so each effect object
  // answers with its own values.
  return table().get(state_.props, row, out);
}

HRESULT CDXTFlashEffect::putProperty(const PropertyRow& row, const PropValue& value) {
  // The table checks the value against the row's Accepted rule before storing it. It takes no
  // lock, so a frame being rendered sees either the old value or the new one.
  return table().put(state_.props, row, value);
}

effects::PropertyTable CDXTFlashEffect::properties() const { return propertyTable(); }

HRESULT CDXTFlashEffect::setProgress(float progress) {
  // The negated test also turns away not-a-number, because every comparison with it is false. For
  // example, 0 and 1 pass, while 1.5 and NaN give E_INVALIDARG.
  if (!(progress >= 0.0f && progress <= 1.0f)) return E_INVALIDARG;
  progress_.store(progress, std::memory_order_relaxed);
  return S_OK;
}

HRESULT CDXTFlashEffect::render(const dxt::ConstSurface& input, const dxt::Surface& output, dxt::ContinueFlag& flag) {
  // Sizes are compared before the empty check, so a 0 x 0 input with a 5 x 5 output still gives
  // E_INVALIDARG.
  if (input.width != output.width || input.height != output.height) return E_INVALIDARG;
  // The looks need W and H of at least 1. Empty frames of equal size are left untouched and
  // reported as success.
  if (input.empty() || output.empty()) return S_OK;

  // EffectType is read once per frame, so a put during render does not switch the look part way
  // through.
  int32_t look = state_.props.effectType.load(std::memory_order_relaxed);
  // The source is the input for every look except Zoom on overlapping frames, where it becomes a
  // view of the scaled buffer.
  dxt::ConstSurface src = input;
  if (look == kZoom) {
    // Separate frames let Zoom write its scaled window straight into the output, and the switch is
    // skipped.
    if (!dxt::overlaps(input, output)) return renderZoomInto(state_, input, output, flag);
    // Output and input share pixels here, so scaling straight into the output would overwrite
    // input pixels that are still to be read. The window is scaled into s.zoomed first.
    HRESULT hr = prepareZoom(state_, input, &src);
    // E_OUTOFMEMORY or E_FAIL from the scaling is returned before anything has been copied to the
    // output.
    if (FAILED(hr)) return hr;
  }
  // Stays S_OK when no case matches.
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
  // A look stopped by the continue flag also returns S_OK, so only sizing, memory or Zoom scaling
  // failures come back as errors.
  return hr;
}

// Each effect starts with the default properties and owns its own state; only the look counters
// and the per-thread random state are shared.
std::unique_ptr<effects::FrameEffect> createFilmEffect() { return std::make_unique<CDXTFlashEffect>(); }

}  // namespace vorna::film
