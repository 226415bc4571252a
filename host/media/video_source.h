// Decodes the video stream of a media file into frames for the video
// analyser: 24-bit RGB, bottom-up (buffer row 0 is the bottom line of the
// picture), bytes blue, green, red, rows exactly 3 x width apart, at the
// picture's own width and height.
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
  bool hasTimes = false;          // the frame has a presentation time
  int64_t start = 0;              // presentation time from the stream's start, 100-ns units
  int64_t stop = 0;               // start + the frame's duration
};

class VideoSource {
 public:
  // Opens the file and its first real video stream (attached pictures do not
  // count). Throws CommandError naming the file when it cannot be opened, has
  // no video stream, or the stream cannot be decoded.
  explicit VideoSource(const std::string& path);
  ~VideoSource();
  VideoSource(const VideoSource&) = delete;
  VideoSource& operator=(const VideoSource&) = delete;

  int width() const;                    // pixels
  int height() const;                   // pixels
  int64_t averageTimePerFrame() const;  // 100-ns units
  double durationSeconds() const;       // of the stream or file; 0 when unknown
  std::string codecName() const;

  // The next frame in presentation order; false at the end of the stream.
  // Throws CommandError when the file cannot be read further.
  bool next(AnalysisFrame& frame);
  // The same, converting into `picture` (resized to width x height x 3)
  // instead of the source's own buffer; frame.data then points into it.
  bool next(AnalysisFrame& frame, std::vector<uint8_t>& picture);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorna::host::media
