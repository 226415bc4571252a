// A video file: the chosen encoder and the muxer, with the source's audio
// tracks beside the picture. Written to a temporary file beside the target and
// renamed over it by finish().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/media/audio_tracks.h"
#include "host/media/av_handles.h"
#include "host/media/frame_encoder.h"
#include "host/media/frame_writer.h"
#include "platform/fs/files.h"

namespace vorna::host::media {

class VideoOutput {
 public:
  // Throws CommandError: exit 2 when the container cannot hold the asked
  // codec, exit 1 when the file cannot be started.
  VideoOutput(const std::string& target, const WriterSettings& settings);
  ~VideoOutput();

  // time in the encoder's time base (the settings' time base, else 1 / rate).
  void write(const dxt::Surface& frame, int64_t time);
  void finish();
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  void writePacket(AVPacket* packet);

  std::string target_;
  fs::SafeOutputFile file_;
  OutputContextPtr mux_;
  AVStream* stream_ = nullptr;
  std::unique_ptr<FrameEncoder> encoder_;
  std::unique_ptr<AudioTracks> audio_;
  std::vector<std::string> notes_;
};

}  // namespace vorna::host::media
