// The text overlay effect: draws a word-wrapped caption with an optional drop
// shadow over each frame (or over a solid background colour), aligned or
// scrolling with the progress value, at a constant opacity, optionally with
// 3x supersampled anti-aliasing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "effects/common/FrameEffect.h"
#include "platform/dxt/Surface.h"
#include "platform/gdi/Font.h"
#include "platform/gdi/Text.h"

namespace vorna::effects {

class CDXTInkline final : public FrameEffect {
 public:
  CDXTInkline();
  ~CDXTInkline() override;
  CDXTInkline(const CDXTInkline&) = delete;
  CDXTInkline& operator=(const CDXTInkline&) = delete;

  static std::unique_ptr<FrameEffect> create() { return std::make_unique<CDXTInkline>(); }

  // Every property, in the order a property bag is read.
  static PropertyTable propertyTable();
  PropertyTable properties() const override { return propertyTable(); }
  HRESULT getProperty(const PropertyRow& row, PropValue* out) const override;
  HRESULT putProperty(const PropertyRow& row, const PropValue& value) override;
  using FrameEffect::getProperty;
  using FrameEffect::putProperty;
  HRESULT setProgress(float progress) override;
  float progress() const { return progress_; }
  HRESULT render(const dxt::ConstSurface& input, const dxt::Surface& output, dxt::ContinueFlag& flag) override;

  // Per-frame results of the layout, rewritten by every frame. The text
  // rectangle is in the coordinates of the buffer the text was laid out in
  // (three times the frame's in convolution mode).
  struct Layout {
    int marginX = 0;
    int marginY = 0;
    gdi::Rect box;                       // the text box
    gdi::Rect textRect{-1, -1, -1, -1};  // box widened toward the shadow, clipped to the buffer
    bool outside = false;                // the box lies wholly outside the buffer
    // The property values the layout used (the drawing uses the same).
    int32_t horizAlign = 1;
    int32_t shadowX = 0;
    int32_t shadowY = 0;
  };
  // Lays the drawn text out on a buffer of the given size at progress p and
  // stores the result in lastLayout(). False when the font gives no metrics
  // or no extent (nothing is then drawn; the text rectangle is the whole
  // buffer and the outside flag clear).
  bool layout(int bufferWidth, int bufferHeight, float p);
  const Layout& lastLayout() const { return layout_; }

  // Render state as stored (font height, width and shadows at render scale).
  std::u16string drawnText() const;
  gdi::LogFont fontDescription() const;
  std::shared_ptr<gdi::Font> font() const;
  int32_t storedShadowX() const;
  int32_t storedShadowY() const;
  int32_t fadeWeight() const;
  int32_t inverseWeight() const;

 private:
  static const PropertyTableOf<CDXTInkline>& table();

  // The properties whose get or put does more than read or store one value
  // (the table's function rows). Gets return E_POINTER for a null out; puts
  // receive only values their row admits. Colours are 0xRRGGBB.
  HRESULT get_TextString(std::u16string* out) const;
  HRESULT put_TextString(std::u16string_view value);
  HRESULT get_TextColor(int32_t* out) const;
  HRESULT put_TextColor(int32_t value);
  HRESULT put_TextColorR(int32_t value);
  HRESULT put_TextColorG(int32_t value);
  HRESULT put_TextColorB(int32_t value);
  HRESULT get_HorizShadow(int32_t* out) const;
  HRESULT put_HorizShadow(int32_t value);
  HRESULT get_VertShadow(int32_t* out) const;
  HRESULT put_VertShadow(int32_t value);
  HRESULT get_ShadowColor(int32_t* out) const;
  HRESULT put_ShadowColor(int32_t value);
  HRESULT put_ShadowColorR(int32_t value);
  HRESULT put_ShadowColorG(int32_t value);
  HRESULT put_ShadowColorB(int32_t value);
  HRESULT get_BkgndColor(int32_t* out) const;
  HRESULT put_BkgndColor(int32_t value);
  HRESULT put_BkgndColorR(int32_t value);
  HRESULT put_BkgndColorG(int32_t value);
  HRESULT put_BkgndColorB(int32_t value);
  HRESULT get_FontSetting(std::u16string* out) const;
  HRESULT put_FontSetting(std::u16string_view value);
  HRESULT get_CharHeight(int32_t* out) const;
  HRESULT put_CharHeight(int32_t value);
  HRESULT get_FontWeight(int32_t* out) const;
  HRESULT put_FontWeight(int32_t value);
  HRESULT get_ItalicFlag(int32_t* out) const;
  HRESULT put_ItalicFlag(int32_t value);
  HRESULT get_UnderlineFlag(int32_t* out) const;
  HRESULT put_UnderlineFlag(int32_t value);
  HRESULT get_StrikeOutFlag(int32_t* out) const;
  HRESULT put_StrikeOutFlag(int32_t value);
  HRESULT get_AntiAliaseConv(int32_t* out) const;
  HRESULT put_AntiAliaseConv(int32_t value);
  HRESULT get_AntiAliaseScale(int32_t* out) const;
  HRESULT put_AntiAliaseScale(int32_t value);
  HRESULT get_TextFade(float* out) const;
  HRESULT put_TextFade(float value);

  // The values one frame renders with, copied together under the property
  // lock when the frame starts, so that a frame never sees half of a put that
  // changes several values.
  struct Settings {
    std::u16string text;  // the drawn text
    std::shared_ptr<gdi::Font> font;
    int32_t textColor = 0;  // stored form: red in bits 0-7
    int32_t shadowColor = 0;
    int32_t bkgndColor = 0;
    int32_t bkgndMode = 1;
    int32_t horizAlign = 1;
    int32_t vertAlign = 1;
    int32_t horizScroll = 0;
    int32_t vertScroll = 0;
    int32_t shadowX = 0;  // at render scale
    int32_t shadowY = 0;
    int32_t antiAliaseConv = 0;
    float textFade = 1.0f;
    int32_t fadeWeight = 255;
    float progress = 0.0f;
  };
  Settings settings() const;
  // A copy of one of the values below propertyMutex_, taken under it.
  template <class T>
  T locked(const T& value) const {
    std::lock_guard<std::mutex> lock(propertyMutex_);
    return value;
  }

  // Under propertyMutex_: changes the font description with change and
  // realises the font from it (falling back to the default face when the
  // described one cannot be made).
  template <class Change>
  void changeFont(Change change);
  void realiseFont();
  HRESULT putComponent(std::atomic<int32_t>* stored, int shift, int32_t value);
  bool layoutWith(const Settings& s, int bufferWidth, int bufferHeight, float p);
  // Draws shadow and text as laid out into buffer, whose top-left sample is
  // at (originX, originY) of the laid-out buffer.
  void drawLaidOut(const Settings& s, const dxt::Surface& buffer, int originX, int originY) const;
  HRESULT renderPlain(const Settings& s, const dxt::ConstSurface& input, const dxt::Surface& output,
                      dxt::ContinueFlag& flag);
  HRESULT renderSupersampled(const Settings& s, const dxt::ConstSurface& input, const dxt::Surface& output,
                             dxt::ContinueFlag& flag);

  // Values that change alone: each is read and written whole (atomic).
  // Colours are stored with red in bits 0-7, blue in 16-23.
  std::atomic<int32_t> textColor_;
  std::atomic<int32_t> shadowColor_;
  std::atomic<int32_t> bkgndColor_{0};
  std::atomic<int32_t> bkgndMode_{1};
  std::atomic<int32_t> horizAlign_{1};
  std::atomic<int32_t> vertAlign_{1};
  std::atomic<int32_t> horizScroll_{0};
  std::atomic<int32_t> vertScroll_{0};
  std::atomic<float> antiAliaseScale_{1.0f};
  std::atomic<float> progress_{0.0f};

  // Values that change together (the render scale switches the font and
  // both shadow offsets; the fade sets its two weights; the text and the
  // font each come with derived state): puts of these read, change and store
  // them under this short lock, and a frame copies them under it. It is
  // never the object lock a frame holds.
  mutable std::mutex propertyMutex_;
  std::u16string textString_;
  std::u16string drawnText_;
  gdi::LogFont fontDescription_;
  std::shared_ptr<gdi::Font> font_;
  int32_t shadowX_ = 0;  // pixels at render scale
  int32_t shadowY_ = 0;
  int32_t antiAliaseConv_ = 0;
  float textFade_ = 1.0f;
  int32_t fadeWeight_ = 255;
  int32_t inverseWeight_ = 0;

  // Per-frame scratch and reusable buffers (sized on demand, kept between
  // frames to spare the allocation).
  Layout layout_;
  std::vector<uint32_t> window_;
  std::vector<uint32_t> scaled_;
};

}  // namespace vorna::effects
