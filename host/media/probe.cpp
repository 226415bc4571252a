#include "host/media/probe.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include "host/cli.h"

namespace vorna::host::media {

std::string avErrorText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

MediaSummary probeMedia(const std::string& path) {
  AVFormatContext* ctx = nullptr;
  int rc = avformat_open_input(&ctx, path.c_str(), nullptr, nullptr);
  if (rc < 0) throw CommandError(path, avErrorText(rc));
  rc = avformat_find_stream_info(ctx, nullptr);
  if (rc < 0) {
    avformat_close_input(&ctx);
    throw CommandError(path, "cannot read its streams: " + avErrorText(rc));
  }
  MediaSummary summary;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* s = ctx->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) summary.hasAudio = true;
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      summary.hasVideo = true;
    }
  }
  avformat_close_input(&ctx);
  return summary;
}

}  // namespace vorna::host::media
