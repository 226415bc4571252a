// Decodes the video of a file, a single picture, or an image-sequence pattern
// ("in_%04d.png") into ARGB32 frames for the effects, upright as a viewer
// shows them (the display matrix applied), each with its presentation time.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/media/av_handles.h"
#include "host/media/packet_count.h"
#include "host/media/sequence.h"
#include "platform/dxt/Surface.h"

namespace vorna::host::media {

// A decoded picture for the effects: an ARGB32 image of its own, or, where the
// decoder's picture already is one (packed ARGB32, upright, of the reader's
// size), a view of that picture, which it then holds.
class VideoFrame {
 public:
  VideoFrame() = default;
  VideoFrame(int width, int height) : image_(width, height) {}

  dxt::Surface surface() { return held_ ? view_ : image_.surface(); }
  int width() const { return held_ ? view_.width : image_.width(); }
  int height() const { return held_ ? view_.height : image_.height(); }

 private:
  friend class FrameReader;
  dxt::Image image_;
  FramePtr held_;  // the decoder's picture viewed, or null
  dxt::Surface view_;
};

struct ReaderOptions {
  // For a sequence pattern: the first number to read (default: the lowest
  // number present in the folder).
  std::optional<int64_t> startNumber;
};

class FrameReader {
 public:
  // Opens the file and counts its frames. Throws MediaError (exit 1) naming
  // the file when it cannot be opened or holds no video.
  explicit FrameReader(const std::string& path, const ReaderOptions& options = {});
  ~FrameReader();  // stops a counting pass still running
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  const std::string& path() const { return path_; }
  // Size of every frame read: the first picture's size, upright (later
  // pictures of another size are scaled to it).
  int width() const;
  int height() const;
  // Frames the input holds: the container's count when it states one,
  // otherwise the video packets counted in a pass over the file (made on the
  // first call, or begun by countAhead()); for a sequence, its files up to the
  // first gap. Throws MediaError when the pass cannot read the file.
  int64_t frameCount() const;
  // Begins the counting pass on a thread of its own, so that it runs beside
  // the caller's other work until frameCount() is asked.
  void countAhead();
  // Whether the file holds an audio track beside its video.
  bool hasAudio() const;
  // Frames per second as a fraction (the stream's average rate, else its base
  // rate, else 25/1).
  int frameRateNum() const;
  int frameRateDen() const;
  // The time base of frameTime(), seconds per unit as a fraction.
  int timeBaseNum() const;
  int timeBaseDen() const;
  // Whether the source pixels carry alpha (PNG with alpha, ...).
  bool hasAlpha() const;
  // Clockwise quarter turn applied to show the pictures upright (0, 90, 180, 270).
  int rotation() const;

  // A sequence's first number; -1 for other inputs.
  int64_t firstNumber() const;
  // Every file read: the input itself, or the sequence's files.
  std::vector<std::string> files() const;
  // Things the user should hear about (a gap in a sequence).
  const std::vector<std::string>& warnings() const;
  // Frames lost to damage so far (undecodable packets, a file cut short).
  int64_t lostFrames() const;

  // Decodes the next frame into frame (resized to width() x height() when
  // needed): samples 0xAARRGGBB, top row first, alpha from the source where
  // it has one, else 255. False at the end of the video. Damaged packets are
  // skipped; throws MediaError (exit 1) only when decoding cannot go on.
  bool read(dxt::Image& frame);
  // The same into a VideoFrame, which views the decoder's picture where that
  // needs no conversion (no copy) and is filled like an image otherwise.
  bool read(VideoFrame& frame);
  // Frames whose presentation time lies in [fromSeconds, toSeconds) from the
  // stream's start (toSeconds negative: to the end), counted without decoding.
  int64_t framesBetween(double fromSeconds, double toSeconds) const;
  // The presentation time of the frame read last, in timeBase units from the
  // stream's start; frames without a time follow the one before.
  int64_t frameTime() const;
  // How long that frame lasts, in the same units; 0 when the file does not say.
  int64_t frameDuration() const;

 private:
  struct State;
  void stamp();
  bool convert(dxt::Image& out);
  CountReading countReading() const;

  std::string path_;
  mutable int64_t frameCount_ = -1;  // -1 until known
  mutable std::future<int64_t> counting_;
  std::shared_ptr<std::atomic<bool>> stopCounting_ = std::make_shared<std::atomic<bool>>(false);
  int videoIndex_ = -1;
  std::unique_ptr<State> s_;
};

}  // namespace vorna::host::media
