/*
 * Analyses one stream at a time and writes its descriptor when the stream ends. receive checks a
 * frame and hands it to processFrame. On a stream's first frame, processFrame creates fresh motion
 * and skin analysers and calls startStream; on every frame it runs motion, scores skin on a fixed
 * rhythm and folds the measures into the current window through updateWindow. A full window
 * becomes a table row, while a shot cut drops the open window and records its time. endOfStream
 * copies the table, cut times and fps into the descriptor and writes it; the zero frame count that
 * it and setFormat leave makes the next frame start over.
 */
#include "analysis/video/VideoAnalyserCore.h"

#include <cmath>
#include <cstdio>

#include "analysis/common/StringUtil.h"

namespace {

// 1/255, which turns a mean luma of 255 into brightness 1.
constexpr float kInverse255 = 0.003921569f;

// The frame duration is in 100-ns units: 400000 gives 25 fps, and 333667 about 29.97.
float framesPerSecond(int64_t frameDuration) { return static_cast<float>(1e7 / static_cast<double>(frameDuration)); }

// Half the rate, truncated: 25 fps gives 12-frame windows, and 29.97 fps gives 14.
uint32_t windowLengthOf(float fps) { return static_cast<uint32_t>(fps * 0.5f); }

// A name from the host in the process's multibyte form; a name never given
// or not convertible is refused before any file is touched.
std::string narrowName(const std::u16string& name, const char* what) {
  if (name.empty()) throw InvalidDescriptorFilesError(std::string("No ") + what + " name was given");
  std::string error;
  // The converter's message goes into the thrown error.
  std::optional<std::string> narrow = StringUtil::toNarrow(name, &error);
  if (!narrow) throw InvalidDescriptorFilesError(std::string("The ") + what + " name cannot be converted: " + error);
  return *narrow;
}

std::string formatFps(double fps) {
  char text[64];
  // Six significant digits, so 4 prints as 4 and 29.97 as 29.97.
  std::snprintf(text, sizeof text, "%.6g", fps);
  return text;
}

}  // namespace

VideoAnalyserCore::VideoAnalyserCore() = default;
VideoAnalyserCore::~VideoAnalyserCore() = default;

std::string VideoAnalyserCore::formatProblem(const VideoFormat& format) {
  // The duration is checked first because the rate below divides by it.
  if (format.frameDuration <= 0) {
    return "unsupported frame duration " + std::to_string(format.frameDuration) + " (it must be positive)";
  }
  const float fps = framesPerSecond(format.frameDuration);
  // Rates of a million fps or more skip the float-to-integer conversion, which could overflow, and
  // are refused as too high.
  const uint32_t windowLength = fps < 1e6f ? windowLengthOf(fps) : UINT32_MAX;
  // A window under 2 frames means under 4 fps. Requiring at least 2 keeps q = windowLength / 2 at
  // 1 or more in processFrame's modulo.
  if (windowLength < 2) {
    return "unsupported frame rate " + formatFps(fps) + " fps (at least " + formatFps(kMinFps) + " fps is needed)";
  }
  // 131070 fps gives 65535 frames, the largest window accepted; 131072 fps gives 65536 and is
  // refused.
  if (windowLength > UINT16_MAX) {
    return "unsupported frame rate " + formatFps(fps) + " fps (at most " + formatFps(kMaxFps) + " fps)";
  }
  // This is tested before the size, so a top-down frame gets its own message rather than "too
  // small".
  if (format.height < 0)
    return "top-down frames (negative height " + std::to_string(format.height) + ") are not supported";
  if (format.width < SkinDetection::kMinWidth || format.height < SkinDetection::kMinHeight) {
    return "frames of " + std::to_string(format.width) + " x " + std::to_string(format.height) +
           " pixels are too small (at least " + std::to_string(SkinDetection::kMinWidth) + " x " +
           std::to_string(SkinDetection::kMinHeight) + " are needed)";
  }
  if (format.width > kMaxSide || format.height > kMaxSide) {
    return "frames of " + std::to_string(format.width) + " x " + std::to_string(format.height) +
           " pixels are too large (at most " + std::to_string(kMaxSide) + " a side)";
  }
  return {};
}

HRESULT VideoAnalyserCore::setFormat(const VideoFormat& format) {
  // The count is reset first, so the next frame starts a new stream even when the format is
  // refused.
  frameCount_ = 0;
  width_ = format.width;
  height_ = format.height;
  frameDuration_ = format.frameDuration;
  formatUsable_ = acceptFormat(format);
  return formatUsable_ ? S_OK : E_INVALIDARG;
}

HRESULT VideoAnalyserCore::receive(const uint8_t* data, size_t size, const SampleTimes* times) {
  // Times are stored before any check, under the same lock that sampleTimes takes.
  if (times) {
    std::lock_guard<std::mutex> lock(timesMutex_);
    lastStart_ = times->start;
    lastStop_ = times->stop;
  }
  if (!data) return E_POINTER;
  if (!formatUsable_) return E_INVALIDARG;
  // Comparing by division avoids computing width x height x 3, and a usable format has a width of
  // at least 80. For 640 x 480, a buffer of 921599 bytes gives 921599 / 3 / 640 = 479 lines and is
  // refused.
  if (size / 3 / static_cast<size_t>(width_) < static_cast<size_t>(height_)) return E_INVALIDARG;
  frame_ = data;
  // frame_ points at the caller's buffer only while processFrame runs.
  processFrame();
  frame_ = nullptr;
  return S_OK;
}

SampleTimes VideoAnalyserCore::sampleTimes() const {
  std::lock_guard<std::mutex> lock(timesMutex_);
  return {lastStart_, lastStop_};
}

const std::vector<float>& VideoAnalyserCore::cutTimes() const {
  static const std::vector<float> none;
  // Before any stream has started, an empty list is returned.
  return cutTimes_ ? *cutTimes_ : none;
}

const WindowTable& VideoAnalyserCore::table() const {
  static const WindowTable none;
  return table_ ? *table_ : none;
}

void VideoAnalyserCore::processFrame() {
  // Each stream gets fresh analysers, so nothing of the previous stream's state carries over.
  if (frameCount_ == 0) {
    motion_ = std::make_unique<MotionVector>();
    skin_ = std::make_unique<SkinDetection>();
  }
  // The frame index is set before startStream and Process run.
  motion_->setFrameIndex(frameCount_);
  if (frameCount_ == 0) startStream();
  motion_->Process(frame_);

  // Skin is scored twice a window or so, and on the stream's first frame;
  // windowFill is still the count before this frame joins its window.
  const uint32_t q = windowLength_ / 2;
  // With 12-frame windows q is 6, so frames arriving at fill 2 or 8 are scored: twice a window,
  // since fill runs 1..12 once the first window has closed.
  if ((windowFill_ + 4) % q == 0 || frameCount_ == 0) {
    skinScore_ = scoreSkin();
    ++skinCount_;
  } else {
    skinScore_ = 0;
  }
  // Skin is scored before updateWindow, so this frame's score goes into the sums.
  updateWindow();
  ++frameCount_;
}

void VideoAnalyserCore::startStream() {
  // fps and the window length stay fixed for the whole stream; they come from the format set
  // before its first frame.
  fps_ = framesPerSecond(frameDuration_);
  table_ = std::make_unique<WindowTable>();
  cutTimes_ = std::make_unique<std::vector<float>>();
  windowLength_ = windowLengthOf(fps_);
  // The window length fits 16 bits because formatProblem refuses longer windows.
  motion_->configure(height_, width_, static_cast<uint16_t>(windowLength_));
  windowStart_ = 0;
  windowFill_ = 0;
  // The list of cut times opens with 0 seconds.
  cutTimes_->push_back(0.0f / fps_);
  sumActivity_ = sumBrightness_ = sumContrast_ = sumCoverage_ = sumSkin_ = 0;
  skinCount_ = 0;
  motion_->Init(frame_);
}

float VideoAnalyserCore::scoreSkin() {
  // Frame 0 builds the 360 x 100 table and the 32 x 32 x 32 cube once for the stream. setFrameSize
  // must come before SetupGrid(0), which derives the cells from the size.
  if (frameCount_ == 0) {
    hueSaturationTable_ = std::make_unique<float[]>(SkinDetection::kHueCount * SkinDetection::kSaturationCount);
    SkinDetection::fillHueSaturationTable(hueSaturationTable_.get());
    skin_->setFrameSize(width_, height_);
    const int cube = SkinDetection::kCubeSide;
    colourCube_ = std::make_unique<float[]>(cube * cube * cube);
    SkinDetection::fillColourCube(hueSaturationTable_.get(), colourCube_.get());
    skin_->SetupGrid(0);
  }
  return skin_->scoreFrame(frame_, colourCube_.get());
}

void VideoAnalyserCore::updateWindow() {
  MotionVector& m = *motion_;
  m.UpdateZonesAndCut();
  const auto addTo = [](float& sum, double value) { sum = static_cast<float>(sum + value); };
  // A frame that is not a cut joins the window until the window holds windowLength frames; the
  // next such frame closes it.
  if (!m.isCut() && windowFill_ < windowLength_) {
    addTo(sumActivity_, m.activity());
    addTo(sumBrightness_, m.luma());
    addTo(sumCoverage_, m.brightCoverage());
    addTo(sumContrast_, m.contrastLevel());
    addTo(sumSkin_, skinScore_);
    ++windowFill_;
  } else if (!m.isCut()) {
    // The window is complete; this frame opens the next one.
    const float length = static_cast<float>(windowLength_);
    const float startTime = static_cast<float>(windowStart_) / fps_;
    // Quality is the lower of mean contrast and mean bright coverage, capped at 1.
    float quality = std::min(sumContrast_ / length, sumCoverage_ / length);
    quality = std::min(quality, 1.0f);
    // Each sum restarts from this frame's value as soon as it has been read, since this frame
    // opens the next window.
    sumContrast_ = m.contrastLevel();
    sumCoverage_ = m.brightCoverage();
    const float brightness = sumBrightness_ / length * kInverse255;
    sumBrightness_ = static_cast<float>(m.luma());
    const float activity = sumActivity_ / length;
    sumActivity_ = m.activity();
    // The first value is the mean of the skin scores taken in this window; the second is written
    // as 0.
    const float skin[WindowTable::kSkinValues] = {sumSkin_ / static_cast<float>(skinCount_), 0.0f};
    skinCount_ = 0;
    sumSkin_ = skinScore_;
    int16_t zones[WindowTable::kZoneValues];
    // Each zone gives three values, red, green and blue, narrowed to 16 bits.
    for (int k = 0; k < MotionVector::kZoneCount; ++k) {
      const ColourTriple& zone = m.zones()[k];
      zones[3 * k] = static_cast<int16_t>(zone.red);
      zones[3 * k + 1] = static_cast<int16_t>(zone.green);
      zones[3 * k + 2] = static_cast<int16_t>(zone.blue);
    }
    table_->addRow(startTime, brightness, activity, quality, skin, zones);
    // At 25 fps with 12-frame windows, frames 0..11 fill the first window, and frame 12 closes it
    // and opens the next, which starts at 12 / 25 = 0.48 s.
    windowStart_ = frameCount_;
    windowFill_ = 1;
  } else {
    // A cut: the interrupted window is dropped, this frame opens the next.
    cutTimes_->push_back(static_cast<float>(frameCount_) / fps_);
    sumActivity_ = 0;
    sumBrightness_ = static_cast<float>(m.luma());
    sumCoverage_ = m.brightCoverage();
    sumContrast_ = m.contrastLevel();
    sumSkin_ = skinScore_;
    skinCount_ = 0;
    windowFill_ = 1;
    windowStart_ = frameCount_;
  }
  // This runs only after every branch has read this frame's measures.
  m.swapBlocks();
}

bool VideoAnalyserCore::endOfStream() {
  // There is nothing to write when no frame arrived or no stream was started.
  if (frameCount_ == 0 || !motion_ || !cutTimes_ || !table_) return false;
  const uint32_t lastFrame = frameCount_ - 1;
  frameCount_ = 0;  // whatever happens below, the next frame starts a new stream
  // The last frame's time is added unless the motion analyser reports its last cut at that frame:
  // 250 frames at 25 fps add 249 / 25 = 9.96 s.
  if (lastFrame != motion_->lastCutFrame()) cutTimes_->push_back(static_cast<float>(lastFrame) / fps_);

  // The descriptor takes the results before the names are checked, so a throw below still leaves
  // them in descriptor().
  descriptor_.table = *table_;
  descriptor_.cutTimes = *cutTimes_;
  descriptor_.fps = fps_;

  const std::string output = narrowName(outputName_, "output");
  descriptor_.name = output;
  // Both names are converted before the file object is created.
  const std::string source = narrowName(sourceName_, "source");
  DescriptorFileOutput file(output);
  descriptor_.write(file.stream(), source);
  file.finish();
  return true;
}
