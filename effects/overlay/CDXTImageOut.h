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
  void* propertyObject() override { return this; }
  HRESULT setProgress(float progress) override;
  float progress() const { return progress_; }
  // Fails, leaving the output as it was, with the picture loader's status
  // when the picture cannot be read, and with E_INVALIDARG (E_OUTOFMEMORY)
  // when the target size is zero (absurdly large).
  HRESULT render(const dxt::Surface& input, const dxt::Surface& output, dxt::ContinueFlag& flag) override;
  // Why the last frame failed ("" after a frame that succeeded).
  const std::string& lastError() const { return lastError_; }

  // The property interface, as for the text overlay. Colours are 0xRRGGBB.
  HRESULT get_ImagePath(std::u16string* out) const;
  HRESULT put_ImagePath(std::u16string_view value);
  HRESULT get_HorizAlign(int32_t* out) const;
  HRESULT put_HorizAlign(int32_t value);
  HRESULT get_VertAlign(int32_t* out) const;
  HRESULT put_VertAlign(int32_t value);
  HRESULT get_HorizScroll(int32_t* out) const;
  HRESULT put_HorizScroll(int32_t value);
  HRESULT get_VertScroll(int32_t* out) const;
  HRESULT put_VertScroll(int32_t value);
  HRESULT get_ImageWidth(int32_t* out) const;
  HRESULT put_ImageWidth(int32_t value);
  HRESULT get_ImageHeight(int32_t* out) const;
  HRESULT put_ImageHeight(int32_t value);
  HRESULT get_BkgndMode(int32_t* out) const;
  HRESULT put_BkgndMode(int32_t value);
  HRESULT get_BkgndColor(int32_t* out) const;
  HRESULT put_BkgndColor(int32_t value);
  HRESULT get_ImageFade(float* out) const;
  HRESULT put_ImageFade(float value);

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
  // Loads (or reuses) the picture scaled for a frame of w x h; *picture then
  // views it and *where says where it goes.
  HRESULT preparePicture(int w, int h, dxt::Surface* picture, Placement* where);

  // Property values; puts take no lock (see CDXTInkline).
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
