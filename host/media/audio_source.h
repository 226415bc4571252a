// Reads the audio of a file (an audio file, or the audio stream of a video
// file) with FFmpeg and delivers it as interleaved PCM buffers the way the
// analysers' host feeds them:
//   - 8-bit unsigned or 16-bit signed integer PCM with 1 or 2 channels is
//     delivered as it is (planar data interleaved);
//   - anything else is converted to 16 bits at the source's sample rate, more
//     than 2 channels downmixed to stereo;
//   - buffers of a fixed number of frames (the last one shorter), each stamped
//     with its start and stop in 100-ns units from its frame position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "host/media/av_handles.h"

namespace vorna::host::media {

// The delivered PCM layout (the connection's WAVEFORMATEX fields).
struct AudioFormat {
  uint16_t channels = 0;       // 1 or 2
  uint32_t sampleRate = 0;     // Hz
  uint16_t bitsPerSample = 0;  // 8 (unsigned) or 16 (signed)
  bool converted = false;      // false when the decoded data passes unchanged
};

class AudioSource {
 public:
  // Opens the file and its best audio stream. Throws MediaError (exit 1)
  // naming the file when it cannot be read or has no audio stream.
  explicit AudioSource(const std::string& path);

  const AudioFormat& format() const { return format_; }
  // The container's idea of the duration in seconds; 0 when unknown.
  double durationSeconds() const { return duration_; }

  // data, bytes, start and stop (100-ns units) of one buffer.
  using Sink = std::function<void(const uint8_t* data, size_t bytes, int64_t start, int64_t stop)>;
  // Decodes the whole stream and hands it to sink in buffers of bufferFrames
  // frames (0: sample rate / 10). Returns the number of frames delivered.
  // Throws MediaError on a read or decoding failure.
  uint64_t run(int bufferFrames, const Sink& sink);

 private:
  std::string path_;
  FormatContextPtr input_;
  CodecContextPtr decoder_;
  int streamIndex_ = -1;
  AudioFormat format_;
  double duration_ = 0.0;
};

}  // namespace vorna::host::media
