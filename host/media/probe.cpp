/*
 * Turns libavformat error codes into text and sums up a file's streams: whether findVideoStream
 * finds a video stream and whether any stream is audio.
 */
#include "host/media/probe.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include "host/media/av_handles.h"
#include "host/media/media_error.h"

namespace vorna::host::media {

std::string avErrorText(int code) {
  // Zero-filled so the result is always a terminated string.
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

MediaSummary probeMedia(const std::string& path) {
  FormatContextPtr ctx = openInput(path);
  MediaSummary summary;
  summary.hasVideo = findVideoStream(ctx.get()) >= 0;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) summary.hasAudio = true;
  }
  return summary;
}

}  // namespace vorna::host::media
