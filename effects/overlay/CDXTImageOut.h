// The image overlay effect: composites a picture file (a logo) over each frame
// (or over a solid background colour), sized, aligned or scrolling with the
// progress value, at a constant opacity.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "effects/common/FrameEffect.h"
#include "platform/dxt/Surface.h"

namespace vorna::effects {

class CDXTImageOut final : public FrameEffect {
 public:
  CDXTImageOut();

  static std::unique_ptr<FrameEffect> create() { return std::make_unique<CDXTImageOut>(); }

  // Every property, in the order a property bag is read.
  static PropertyTable propertyTable();
  PropertyTable properties() const override { return propertyTable(); }
  HRESULT getProperty(const PropertyRow& row, PropValue* out) const override;
  HRESULT putProperty(const PropertyRow& row, const PropValue& value) override;
  using FrameEffect::getProperty;
  using FrameEffect::putProperty;
  HRESULT setProgress(float progress) override;
  float progress() const { return progress_; }
  // Fails, leaving the output as it was, with the picture loader's status
  // when the picture cannot be read, and with E_INVALIDARG (E_OUTOFMEMORY)
  // when the target size is zero (absurdly large).
  HRESULT render(const dxt::ConstSurface& input, const dxt::Surface& output, dxt::ContinueFlag& flag) override;
  // Why the last frame failed ("" after a frame that succeeded).
  std::string lastError() const override { return lastError_; }

  // Where a picture of pictureWidth x pictureHeight goes on a frame of
  // frameWidth x frameHeight at progress p: the target size and the top-left
  // corner (which may lie outside the frame).
  struct Placement {
    int64_t width = 0;
    int64_t height = 0;
    int x = 0;
    int y = 0;
  };
  Placement place(int pictureWidth, int pictureHeight, int frameWidth, int frameHeight, float p) const;

  // How many times a picture file has been decoded (the decoded and scaled
  // picture is kept while the file, its size and time and the target size
  // stay the same).
  int decodeCount() const { return decodeCount_; }

 private:
  static const PropertyTableOf<CDXTImageOut>& table();

  // The properties whose get or put does more than read or store one value.
  HRESULT get_ImagePath(std::u16string* out) const;
  HRESULT put_ImagePath(std::u16string_view value);
  HRESULT get_BkgndColor(int32_t* out) const;
  HRESULT put_BkgndColor(int32_t value);

  // The values one frame renders with, copied when the frame starts.
  struct Settings {
    std::u16string imagePath;
    int32_t horizAlign = 1;
    int32_t vertAlign = 2;
    int32_t horizScroll = 0;
    int32_t vertScroll = 0;
    int32_t imageWidth = -1;
    int32_t imageHeight = -1;
    int32_t bkgndMode = 1;
    int32_t bkgndColor = 0;  // stored form
    float imageFade = 1.0f;
    float progress = 0.0f;
  };
  Settings settings() const;
  static Placement placeWith(const Settings& s, int pictureWidth, int pictureHeight, int frameWidth, int frameHeight,
                             float p);

  // Loads (or reuses) the picture scaled for a frame of w x h; *picture then
  // views it and *where says where it goes.
  HRESULT preparePicture(const Settings& s, int w, int h, dxt::ConstSurface* picture, Placement* where);

  // Property values, each read and written whole; no put changes two.
  mutable std::mutex pathMutex_;
  std::u16string imagePath_;  // under pathMutex_
  std::atomic<int32_t> horizAlign_{1};
  std::atomic<int32_t> vertAlign_{2};
  std::atomic<int32_t> horizScroll_{0};
  std::atomic<int32_t> vertScroll_{0};
  std::atomic<int32_t> imageWidth_{-1};
  std::atomic<int32_t> imageHeight_{-1};
  std::atomic<int32_t> bkgndMode_{1};
  std::atomic<int32_t> bkgndColor_{0};  // red in bits 0-7, blue in 16-23
  std::atomic<float> imageFade_{1.0f};
  std::atomic<float> progress_{0.0f};

  // The picture cache.
  std::string cachedPath_;
  int64_t cachedSize_ = -1;
  int64_t cachedTime_ = 0;  // modification time, nanoseconds
  dxt::Image decoded_;
  dxt::Image scaled_;
  bool scaledValid_ = false;
  int decodeCount_ = 0;
  std::string lastError_;
};

}  // namespace vorna::effects
