// The per-stream video analysis. Frames arrive one by one (24-bit buffers,
// blue-green-red, rows 3 x width bytes apart, row 0 first: the bottom line of
// a bottom-up picture); each is measured (brightness, change, contrast,
// bright coverage, zone colours, shot cut, and on a fixed rhythm a skin
// score), the measures are folded into windows of half a second, and at the
// end of the stream the video descriptor is written.
//
// Times inside the descriptor are frame index / fps in seconds; the frames'
// own time stamps (100-ns units) only serve sampleTimes(). One core serves
// successive streams: the first frame after construction, setFormat() or
// endOfStream() starts a fresh analysis.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/video/MotionVector.h"
#include "analysis/video/SkinDetection.h"
#include "analysis/video/VideoDescriptor.h"
#include "analysis/video/WindowTable.h"
#include "platform/com/hresult.h"
#include "platform/dshow/MediaType.h"

// VideoFormat and SampleTimes: platform/dshow/MediaType.h.
class VideoAnalyserCore {
 public:
  // Largest frame side accepted, in pixels.
  static constexpr int32_t kMaxSide = 16384;
  // Frame rates accepted: a window of at least 2 frames (so that skin is
  // scored in every window) and a window length that fits the cut gap's 16 bits.
  static constexpr double kMinFps = 4.0;
  static constexpr double kMaxFps = 131070.0;

  VideoAnalyserCore();
  ~VideoAnalyserCore();
  VideoAnalyserCore(const VideoAnalyserCore&) = delete;
  VideoAnalyserCore& operator=(const VideoAnalyserCore&) = delete;

  // Why frames of this format cannot be analysed, or empty when they can:
  // a frame duration that is not positive, a frame rate below 4 or above
  // 131070 fps, a negative (top-down) height, a frame under 80 x 48 pixels
  // or over 16384 pixels a side.
  static std::string formatProblem(const VideoFormat& format);
  static bool acceptFormat(const VideoFormat& format) { return formatProblem(format).empty(); }
  // Takes the format; the next frame starts a new stream. A format that
  // acceptFormat refuses is stored too, but gives E_INVALIDARG here and makes
  // every frame refused until a usable format is set.
  HRESULT setFormat(const VideoFormat& format);

  // Processes one frame of `size` bytes. times, when given, become the last
  // sample times (also for a refused frame). E_POINTER for a null buffer,
  // E_INVALIDARG for an unusable format or a buffer shorter than
  // width x height x 3; a refused frame is not counted and nothing else changes.
  HRESULT receive(const uint8_t* data, size_t size, const SampleTimes* times);

  // Ends the stream: appends the last frame's time to the cut times, writes
  // the descriptor to the output file (complete or not at all) and makes the
  // next frame start a new stream. Returns false, writing and changing
  // nothing, when no frame arrived since the stream began. Throws
  // InvalidDescriptorFilesError, before any file is touched, when the output
  // or the source name was never given or cannot be converted, and when the
  // file cannot be written (no file is then left behind); the next frame
  // still starts a new stream.
  bool endOfStream();

  // The latest frame's times; (0, 0) before any frame carried them. Safe to
  // call from any thread.
  SampleTimes sampleTimes() const;

  // The descriptor file to write and the source video file (its modification
  // time goes into the descriptor; -1 is written when the file cannot be
  // examined), as UTF-16 names; converted to the process's multibyte
  // encoding at the end of the stream. An empty name counts as not given.
  void setOutputName(std::u16string name) { outputName_ = std::move(name); }
  void setSourceName(std::u16string name) { sourceName_ = std::move(name); }

  // The results of the latest end of stream.
  const VideoDescriptor& descriptor() const { return descriptor_; }
  // Frames processed in the current stream.
  uint32_t frameCount() const { return frameCount_; }
  float fps() const { return fps_; }
  uint32_t windowLength() const { return windowLength_; }
  // Cut times and rows of the stream in progress.
  const std::vector<float>& cutTimes() const;
  const WindowTable& table() const;
  // The skin score of the latest frame (0 when it was not scored).
  float skinScore() const { return skinScore_; }

 private:
  void processFrame();
  void startStream();
  float scoreSkin();
  void updateWindow();

  int32_t width_ = 0;
  int32_t height_ = 0;
  int64_t frameDuration_ = 0;      // 100-ns units
  bool formatUsable_ = false;      // the format passed formatProblem()
  mutable std::mutex timesMutex_;  // guards the two times against sampleTimes() from another thread
  int64_t lastStart_ = 0, lastStop_ = 0;
  uint32_t frameCount_ = 0;  // frames of this stream; index of the frame being processed
  std::unique_ptr<MotionVector> motion_;
  std::unique_ptr<SkinDetection> skin_;
  VideoDescriptor descriptor_;
  float fps_ = 0;              // frames per second
  uint32_t windowFill_ = 0;    // frames in the current window
  uint32_t windowLength_ = 0;  // frames per window: trunc(fps / 2)
  std::unique_ptr<WindowTable> table_;
  std::unique_ptr<std::vector<float>> cutTimes_;  // seconds
  uint32_t windowStart_ = 0;                      // frame index of the window's first frame
  float sumActivity_ = 0, sumBrightness_ = 0, sumContrast_ = 0, sumCoverage_ = 0, sumSkin_ = 0;
  std::unique_ptr<float[]> hueSaturationTable_;  // 360 x 100
  std::unique_ptr<float[]> colourCube_;          // 32 x 32 x 32
  float skinScore_ = 0;
  int32_t skinCount_ = 0;           // skin scorings in the current window
  const uint8_t* frame_ = nullptr;  // valid during receive()
  std::u16string outputName_;
  std::u16string sourceName_;
};
