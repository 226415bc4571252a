// What a media file holds, as FFmpeg sees it.
#pragma once

#include <string>

namespace vorna::host::media {

struct MediaSummary {
  bool hasAudio = false;
  // A real video stream: attached pictures (cover art) do not count.
  bool hasVideo = false;
};

// Throws MediaError (exit 1) naming the file when it cannot be opened or
// its streams cannot be read.
MediaSummary probeMedia(const std::string& path);

// FFmpeg's text for an error code.
std::string avErrorText(int code);

}  // namespace vorna::host::media
