// Decodes the video stream of a media file into frames for the video
// analyser: 24-bit RGB, bottom-up (buffer row 0 is the bottom line of the
// picture), bytes blue, green, red, rows exactly 3 x width apart, at the
// picture's own width and height, upright as a viewer shows it (the display
// matrix applied).
//
// Frames come at the nominal rate (averageTimePerFrame): a decoded frame is
// repeated or dropped by its presentation time, as FFmpeg's fps filter does,
// so a variable-rate file gives one frame per slot and the frame count times
// the nominal frame time is the true time. Each frame is stamped with its
// slot's time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorna::host::media {

// 10^7 x den / num of a frame rate, rounded to nearest: the average time per
// frame in 100-ns units. The average rate is used when it is valid, else the
// base rate, else 25 fps.
int64_t averageTimePerFrame(int averageNum, int averageDen, int baseNum, int baseDen);

// One decoded frame, valid until the next call of VideoSource::next.
struct AnalysisFrame {
  const uint8_t* data = nullptr;  // width x height x 3 bytes, bottom-up BGR
  size_t size = 0;                // bytes
  bool hasTimes = false;          // always true: every slot has its time
  int64_t start = 0;              // the slot's time from the stream's start, 100-ns units
  int64_t stop = 0;               // start + averageTimePerFrame
};

class VideoSource {
 public:
  // Opens the file and its first real video stream (attached pictures do not
  // count). Throws MediaError naming the file when it cannot be opened, has
  // no video stream, or the stream cannot be decoded.
  explicit VideoSource(const std::string& path);
  ~VideoSource();
  VideoSource(const VideoSource&) = delete;
  VideoSource& operator=(const VideoSource&) = delete;

  int width() const;                    // pixels, upright
  int height() const;                   // pixels, upright
  int64_t averageTimePerFrame() const;  // 100-ns units
  double durationSeconds() const;       // of the stream or file; 0 when unknown
  std::string codecName() const;
  // Frames lost to damage so far (see VideoDecoder::lostFrames).
  int64_t lostFrames() const;

  // The next frame in presentation order; false at the end of the stream.
  // Throws MediaError when the file cannot be read further.
  bool next(AnalysisFrame& frame);
  // The same, converting into `picture` (resized to width x height x 3)
  // instead of the source's own buffer; frame.data then points into it.
  bool next(AnalysisFrame& frame, std::vector<uint8_t>& picture);
  // The next frame's times and size without its picture (frame.data null);
  // convertInto then writes the picture, frame.size bytes, where the caller
  // wants it (a sample's own memory).
  bool nextTimes(AnalysisFrame& frame);
  void convertInto(uint8_t* into);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorna::host::media
