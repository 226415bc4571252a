// The film effect (DXTFlashEffect): seventeen looks over ARGB32 frames,
// chosen by EffectType. The effect keeps its properties, its frame counter and
// Old Movie state per object; the three look counters are process-wide and the
// random generator has one state per thread (FilmRandom.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "effects/common/FrameEffect.h"

namespace vorna::film {

inline constexpr const char* kFilmProgId = "DXImageTransform.Vorna.DXTFlashEffect";

// EffectType values.
enum Look : int32_t {
  kFlash = 0,
  kColor = 1,
  kPosterize = 2,
  kGrey = 3,
  kOldMovie = 4,
  kPhotoFrame = 5,
  kZoom = 6,
  kXor = 7,
  kCinema = 8,
  kFire = 9,
  kSaturate = 10,
  kAcid0 = 11,
  kAcid1 = 12,
  kAcid2 = 13,
  kFragment = 14,
  kGrainy = 15,
  kGrainyGray = 16,
};

// The 22 properties. Each is read and written whole (atomic 32-bit access);
// puts take no lock, and a frame reads each value when its look needs it.
struct FilmProperties {
  std::atomic<int32_t> effectType{0};
  std::atomic<float> flashWidth{1.0f};
  std::atomic<float> flashHeight{1.0f};
  std::atomic<float> flashXPos{0.5f};
  std::atomic<float> flashYPos{0.5f};
  std::atomic<int32_t> flashColor{0xFFFFFF};  // red in bits 16-23, green 8-15, blue 0-7
  std::atomic<float> brightness{1.0f};
  std::atomic<int32_t> sepiaGray{0};  // 0 sepia, anything else grey
  std::atomic<float> flickerTh{0.98f};
  std::atomic<int32_t> maxWormsInOneFrame{7};
  std::atomic<int32_t> framesPerLine{5};
  std::atomic<float> singleLineTh{0.1f};
  std::atomic<float> doubleLineTh{0.85f};
  std::atomic<float> wormTh{0.3f};
  std::atomic<float> centreShiftX{0.0f};
  std::atomic<float> centreShiftY{0.0f};
  std::atomic<float> percentageZoom{0.0f};
  std::atomic<float> grainDepth{0.5f};
  std::atomic<float> xorValue{0.0f};
  std::atomic<float> fragmentValue{0.0f};
  std::atomic<float> decayEffectMaxValue{1.0f};
  std::atomic<int32_t> expLinearFlag{0};
};

// Old Movie state of one object, set up on its first Old Movie frame.
struct OldMovieState {
  uint16_t jitterUp = 0;    // rows the picture jumps upward (frame height div 11)
  uint16_t jitterDown = 0;  // rows the picture jumps downward (frame height div 12)
  int32_t line1Level = 0;   // grey level 0..190 of each scratch line
  int32_t line2Level = 0;
  int32_t line1X = 0;  // column of each scratch line
  int32_t line2X = 0;
};

// The window the last Zoom frame scaled up, in input pixels (right and bottom exclusive).
struct ZoomWindow {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Everything a look may read or change besides the frames themselves.
struct FilmState {
  FilmProperties props;
  uint32_t frameCounter = 0;  // Old Movie frames rendered by this object
  OldMovieState oldMovie;
  ZoomWindow zoomWindow;
  std::vector<uint32_t> frameCopy;  // working copy of the whole-frame looks
  std::vector<uint32_t> zoomed;     // the Zoom look's scaled frame
  // Weight and reach of one acid wave channel for one distance from the centre.
  struct Wave {
    double weight;   // 0..1
    double keep;     // 1 - weight
    uint32_t reach;  // pixels further on in row order
  };
  std::vector<Wave> waves;
  std::vector<double> flashWeights;  // the Flash look's weights of the rows above its centre

  // Makes buf hold at least n elements; false when the memory is not there.
  template <class T>
  static bool reserve(std::vector<T>& buf, size_t n) {
    if (buf.size() >= n) return true;
    if (refuseAllocation()) return false;
    try {
      buf.clear();
      buf.shrink_to_fit();
      buf.resize(n);
    } catch (const std::exception&) {  // bad_alloc, or length_error past max_size
      return false;
    }
    return true;
  }

 private:
  static bool refuseAllocation();
};

class CDXTFlashEffect final : public effects::FrameEffect {
 public:
  CDXTFlashEffect() = default;

  effects::PropertyTable properties() const override;
  HRESULT getProperty(const effects::PropertyRow& row, effects::PropValue* out) const override;
  HRESULT putProperty(const effects::PropertyRow& row, const effects::PropValue& value) override;
  HRESULT setProgress(float progress) override;

  // S_OK (also when the continue flag stopped the look), E_INVALIDARG when
  // the frames differ in size, E_OUTOFMEMORY when a working buffer cannot be
  // had, E_FAIL when the Zoom look cannot scale its window.
  HRESULT render(const dxt::ConstSurface& input, const dxt::Surface& output, dxt::ContinueFlag& flag) override;

  FilmProperties& props() { return state_.props; }
  const FilmProperties& props() const { return state_.props; }
  float progress() const { return progress_.load(std::memory_order_relaxed); }
  uint32_t frameCounter() const { return state_.frameCounter; }
  const OldMovieState& oldMovie() const { return state_.oldMovie; }
  ZoomWindow zoomWindow() const { return state_.zoomWindow; }

  // The table of the 22 properties, DISPIDs 0x2714 to 0x2729 in this order;
  // the object its functions take is the effect's FilmProperties.
  static effects::PropertyTable propertyTable();

 private:
  static const effects::PropertyTableOf<FilmProperties>& table();

  FilmState state_;
  std::atomic<float> progress_{0.0f};
};

std::unique_ptr<effects::FrameEffect> createFilmEffect();

}  // namespace vorna::film
