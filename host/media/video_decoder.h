// The decoding loop both video readers share: opens a file, a picture or a
// numbered sequence, picks its video stream and hands out decoded frames in
// presentation order. Damaged input is decoded as far as it goes, as players
// do: undecodable packets are skipped and a file cut short ends where its data
// ends; lostFrames() tells how many frames went missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/media/av_handles.h"

namespace vorna::host::media {

struct VideoOpenOptions {
  // For a sequence pattern: the first number to read (default: the lowest
  // number present in the folder).
  std::optional<int64_t> startNumber;
};

class VideoDecoder {
 public:
  // Throws MediaError (exit 1) naming the file when it cannot be opened,
  // holds no video or its decoder cannot be opened.
  explicit VideoDecoder(const std::string& path, const VideoOpenOptions& options = {}, int threads = 0);

  const std::string& path() const { return path_; }
  AVFormatContext* format() const { return format_.get(); }
  AVStream* stream() const { return stream_; }
  // The stream's first presentation time (0 when it has none), stream time base.
  int64_t startTime() const { return startTime_; }
  // Clockwise turn, in degrees (0, 90, 180 or 270), that shows the pictures
  // upright, from the stream's display matrix.
  int rotation() const { return rotation_; }
  // Frames the container's index promises; 0 when it keeps none.
  int64_t indexedFrames() const;

  // For a sequence: the number of its first file and the files read, in order.
  bool isSequence() const { return sequence_; }
  int64_t firstNumber() const { return firstNumber_; }
  // Every file the decoder reads: the one file, or the sequence's files.
  std::vector<std::string> files() const;
  // Things the user should hear about (a gap in a sequence).
  const std::vector<std::string>& warnings() const { return warnings_; }

  // The next decoded frame into frame (unreferenced first); false at the end.
  // Throws MediaError only when decoding cannot go on at all (out of memory).
  bool next(AVFrame* frame);

  int64_t decodedFrames() const { return decoded_; }
  // Frames lost to damage: the frames the index promised but that could not be
  // decoded, or at least the packets that failed. 0 for an undamaged file.
  int64_t lostFrames() const;

 private:
  std::string path_;
  FormatContextPtr format_;
  CodecContextPtr codec_;
  AVStream* stream_ = nullptr;
  PacketPtr packet_ = makePacket();
  int64_t startTime_ = 0;
  int rotation_ = 0;
  bool sequence_ = false;
  int64_t firstNumber_ = -1;
  int64_t sequenceCount_ = 0;
  std::vector<std::string> warnings_;
  int64_t decoded_ = 0;
  int64_t packetsRead_ = 0;
  int64_t badPackets_ = 0;
  bool cutShort_ = false;  // reading stopped on an error before the end
  bool draining_ = false;
  bool ended_ = false;
};

}  // namespace vorna::host::media
