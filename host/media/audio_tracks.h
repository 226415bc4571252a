// The audio of a video output: every audio track of a source file, each
// copied as it is where the output container holds its codec well, else
// transcoded to AAC (or the container's own audio codec where it takes no
// AAC). The audio keeps its place against the source's video: the output's
// time 0 is the source video's start (plus the part's start).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/media/av_handles.h"

namespace vorna::host::media {

// Whether the container plays this codec well as it is: MP4 takes AAC, MP3,
// AC-3 and E-AC-3; MOV those and ALAC and PCM; WebM Opus and Vorbis;
// Matroska any it can hold; others what FFmpeg says they hold.
bool containerPlaysCodec(const AVOutputFormat* format, AVCodecID codec);

class AudioTracks {
 public:
  // Opens `from` and adds a stream to out for each of its audio tracks (before
  // out's header is written). startSeconds and lengthSeconds (negative: to the
  // end) choose the part of the audio, from the source video's start.
  // Throws MediaError.
  AudioTracks(const std::string& from, AVFormatContext* out, const std::string& target, double startSeconds,
              double lengthSeconds);
  ~AudioTracks();
  AudioTracks(const AudioTracks&) = delete;
  AudioTracks& operator=(const AudioTracks&) = delete;

  bool empty() const { return tracks_.empty(); }
  // Writes the audio up to (a little past) the given output time in
  // microseconds.
  void pump(int64_t untilUs);
  // Writes the rest of the audio and flushes the encoders.
  void finish();

 private:
  struct Track;
  std::string from_;
  std::string target_;
  AVFormatContext* out_;
  FormatContextPtr in_;
  PacketPtr packet_ = makePacket();
  std::vector<std::unique_ptr<Track>> tracks_;
  int64_t startUs_ = 0;  // source time (from the video's start) of output time 0
  int64_t endUs_ = INT64_MAX;
  bool done_ = false;
};

}  // namespace vorna::host::media
