// Encodes ARGB32 frames as the output name implies:
//   out_%04d.png   an image sequence, one file per frame, numbered from the
//                  settings' first number, RGBA kept (other picture types
//                  their encoder's nearest format)
//   out.png        a single picture (exactly one frame)
//   out.mp4 .mkv .mov ...   a video that plays everywhere: H.264 (libx264,
//                  crf 20, preset medium) in 4:2:0 where the container takes
//                  it, else the container's default encoder; odd sizes are
//                  padded to even with the edge repeated. Every audio track of
//                  a given file is copied where the container holds its codec
//                  well, else transcoded to AAC (or the container's own codec).
// Each frame keeps the presentation time it is given (variable rate in,
// variable rate out).
// Nothing appears under the target name until finish() succeeds: a video or a
// picture goes to a temporary file beside the target and is renamed over it;
// a sequence is written into a temporary folder beside its files and moved
// into place at the end. A writer destroyed without finish() leaves nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dxt/Surface.h"

namespace vorna::host::media {

enum class OutputKind { Sequence, Picture, Video };

// What the name asks for. Throws MediaError (exit 2) when the name implies
// no format this host writes.
OutputKind outputKindFor(const std::string& path);

// The video encoders a user may name, and the settings they take.
struct VideoEncoding {
  std::string codec;   // "h264", "h265", "vp9" or "prores"; empty: the default
  int crf = -1;        // quality (h264, h265, vp9); negative: the encoder's default here (20, 24, 31)
  std::string preset;  // speed preset (h264, h265); empty: medium
};

// Throws MediaError (exit 2) for a codec name, crf or preset no encoder takes.
void checkVideoEncoding(const VideoEncoding& encoding);

struct WriterSettings {
  int width = 0;
  int height = 0;
  int rateNum = 25;  // nominal frames per second as a fraction
  int rateDen = 1;
  // Time base of the times given to write(frame, time): seconds per unit.
  // 0/0: 1 / rate, frame i at time i.
  int timeBaseNum = 0;
  int timeBaseDen = 0;
  int64_t firstNumber = 1;  // a sequence's first file number
  std::string audioFrom;    // a video output takes this file's audio tracks; empty: none
  // The part of audioFrom's audio to take, in seconds from its video's start:
  // from audioStart for audioLength seconds (negative: to the end).
  double audioStart = 0;
  double audioLength = -1;
  VideoEncoding encoding;
};

class FrameWriter {
 public:
  // Prepares the output. Throws MediaError: exit 2 for a name that implies
  // no format, exit 1 when the output cannot be created.
  FrameWriter(const std::string& target, const WriterSettings& settings);
  ~FrameWriter();
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  OutputKind kind() const { return kind_; }
  // Encodes the next frame (the settings' size) at its presentation time in
  // the settings' time base, lasting duration (0: as the encoder guesses);
  // times must increase. Throws MediaError (exit 1).
  void write(const dxt::Surface& frame, int64_t time, int64_t duration = 0);
  // The same at the next frame's slot of the nominal rate.
  void write(const dxt::Surface& frame);
  // Flushes the encoders, adds the rest of the audio and moves the output into
  // place. Throws MediaError (exit 1); the output is then removed.
  void finish();
  int64_t framesWritten() const { return frames_; }
  // What the user should know about the output (padding to even sizes).
  const std::vector<std::string>& notes() const;
  // The files the output will hold once finished (a sequence: frameCount names).
  static std::vector<std::string> outputFiles(const std::string& target, int64_t firstNumber, int64_t frameCount);

 private:
  struct State;
  std::string target_;
  OutputKind kind_;
  int64_t frames_ = 0;
  std::unique_ptr<State> s_;
};

}  // namespace vorna::host::media
