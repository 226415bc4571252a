// A video file: the chosen encoder and the muxer, with the source's audio
// tracks beside the picture. Written to a temporary file beside the target and
// renamed over it by finish().
#pragma once

#include <cstdint>
#include <map>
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
  // Throws MediaError: exit 2 when the container cannot hold the asked
  // codec, exit 1 when the file cannot be started.
  VideoOutput(const std::string& target, const WriterSettings& settings);
  ~VideoOutput();

  // time in the encoder's time base (the settings' time base, else 1 / rate).
  // duration: how long the frame lasts in the same units; 0 when unknown.
  void write(const dxt::Surface& frame, int64_t time, int64_t duration);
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
  std::map<int64_t, int64_t> durations_;  // frame time -> duration, until its packet comes out
};

}  // namespace vorna::host::media
