/*
 * Implements the FFmpeg setup steps shared by the readers: opening an input with its stream
 * information read, choosing the video stream, opening a stream's decoder, and allocating frames
 * and packets, each returned as an owning handle. FFmpeg failures throw MediaError naming the
 * path, and failed allocations throw std::bad_alloc. Open failures are reworded into plain words
 * about the file, after a check for an empty regular file.
 */
#include "host/media/av_handles.h"

#include <filesystem>
#include <new>

#include "host/media/media_error.h"
#include "host/media/probe.h"

namespace vorna::host::media {

namespace {

// FFmpeg's own words for a file it cannot open ("Invalid argument", "End of
// file") say little to someone who chose the file: say what is wrong with it.
[[noreturn]] void openFailed(const std::string& path, int rc) {
  // Both codes are reported as no known format fitting the contents.
  const bool unreadable = rc == AVERROR_INVALIDDATA || rc == AVERROR(EINVAL);
  if (unreadable || rc == AVERROR_EOF) {
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable file from throwing here, so it falls
    // through to the messages below.
    if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0) {
      throw MediaError(path, "is empty");
    }
  }
  if (unreadable) throw MediaError(path, "is not a media file that can be read (no known format fits its contents)");
  if (rc == AVERROR_EOF) throw MediaError(path, "holds no media: the file ends before its first frame or sample");
  throw MediaError(path, avErrorText(rc));
}

}  // namespace

FormatContextPtr openInput(const std::string& path, bool imageSequence, int64_t startNumber) {
  // A pattern is not itself a file to probe, so the image2 demuxer is named.
  const AVInputFormat* format = imageSequence ? av_find_input_format("image2") : nullptr;
  AVDictionary* options = nullptr;
  if (imageSequence && startNumber >= 0) av_dict_set_int(&options, "start_number", startNumber, 0);
  AVFormatContext* raw = nullptr;
  int rc = avformat_open_input(&raw, path.c_str(), format, &options);
  // avformat_open_input removes the options it used and leaves the rest; whatever remains is freed
  // either way.
  av_dict_free(&options);
  // On failure avformat_open_input frees its context and nulls raw, so nothing is left to release.
  if (rc < 0) openFailed(path, rc);
  FormatContextPtr ctx(raw);
  rc = avformat_find_stream_info(ctx.get(), nullptr);
  if (rc < 0) throw MediaError(path, "cannot read its streams: " + avErrorText(rc));
  return ctx;
}

int findVideoStream(const AVFormatContext* ctx) {
  // An attached picture is cover art stored as a one-image video stream and does not count.
  auto real = [ctx](int i) {
    const AVStream* s = ctx->streams[i];
    return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC);
  };
  // FFmpeg's pick is tried first; the loop covers the case where that pick is cover art.
  int best = av_find_best_stream(const_cast<AVFormatContext*>(ctx), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (best >= 0 && real(best)) return best;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    if (real(static_cast<int>(i))) return static_cast<int>(i);
  }
  return -1;
}

CodecContextPtr openDecoder(const AVStream* stream, const std::string& path, int threads) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) {
    throw MediaError(path,
                     std::string("no decoder for its ") + avcodec_get_name(stream->codecpar->codec_id) + " stream");
  }
  CodecContextPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx) throw std::bad_alloc();
  int rc = avcodec_parameters_to_context(ctx.get(), stream->codecpar);
  if (rc < 0) throw MediaError(path, "cannot set up its decoder: " + avErrorText(rc));
  // The decoder reads packet timestamps in the stream's time base, and the frames it returns carry
  // pts in that base.
  ctx->pkt_timebase = stream->time_base;
  ctx->thread_count = threads;
  rc = avcodec_open2(ctx.get(), codec, nullptr);
  if (rc < 0) throw MediaError(path, "cannot open its decoder: " + avErrorText(rc));
  return ctx;
}

FramePtr makeFrame() {
  FramePtr f(av_frame_alloc());
  if (!f) throw std::bad_alloc();
  return f;
}

PacketPtr makePacket() {
  PacketPtr p(av_packet_alloc());
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace vorna::host::media
