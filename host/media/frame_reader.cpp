#include "host/media/frame_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "host/cli.h"
#include "host/media/probe.h"

namespace vorna::host::media {

namespace {

// Frames larger than this many samples are refused (4 GiB of ARGB32 and more
// per buffer is no video this host is meant for).
constexpr int64_t kMaxSamples = int64_t{1} << 28;

AVFormatContext* openInput(const std::string& path) {
  const AVInputFormat* format = isSequencePattern(path) ? av_find_input_format("image2") : nullptr;
  AVFormatContext* ctx = nullptr;
  int rc = avformat_open_input(&ctx, path.c_str(), format, nullptr);
  if (rc < 0) throw CommandError(path, avErrorText(rc));
  rc = avformat_find_stream_info(ctx, nullptr);
  if (rc < 0) {
    avformat_close_input(&ctx);
    throw CommandError(path, "cannot read its streams: " + avErrorText(rc));
  }
  return ctx;
}

// The video stream to decode: FFmpeg's best pick unless that is an attached
// picture (cover art), else the first real video stream; -1 when none.
int pickVideoStream(AVFormatContext* ctx) {
  auto real = [&](int i) {
    return ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
           !(ctx->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC);
  };
  int best = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (best >= 0 && real(best)) return best;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    if (real(static_cast<int>(i))) return static_cast<int>(i);
  }
  return -1;
}

int64_t countPackets(const std::string& path, int streamIndex) {
  AVFormatContext* ctx = openInput(path);
  AVPacket* pkt = av_packet_alloc();
  int64_t count = 0;
  int rc = 0;
  while ((rc = av_read_frame(ctx, pkt)) >= 0) {
    if (pkt->stream_index == streamIndex) ++count;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ctx);
  if (rc != AVERROR_EOF) throw CommandError(path, "cannot read its frames: " + avErrorText(rc));
  return count;
}

}  // namespace

void silenceFFmpegLog() { av_log_set_level(AV_LOG_QUIET); }

bool isSequencePattern(const std::string& path) { return av_filename_number_test(path.c_str()) != 0; }

struct FrameReader::State {
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  SwsContext* sws = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  int width = 0;
  int height = 0;
  AVRational rate{25, 1};
  bool alpha = false;
  bool flushing = false;
  bool ended = false;

  ~State() {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
  }
};

FrameReader::FrameReader(const std::string& path) : path_(path), s_(std::make_unique<State>()) {
  silenceFFmpegLog();
  s_->format = openInput(path);
  s_->stream = pickVideoStream(s_->format);
  if (s_->stream < 0) throw CommandError(path, "has no video stream");
  AVStream* st = s_->format->streams[s_->stream];
  const AVCodecParameters* par = st->codecpar;
  if (par->width <= 0 || par->height <= 0) throw CommandError(path, "its video has no picture size");
  if (int64_t{par->width} * par->height > kMaxSamples) {
    throw CommandError(
        path, "its pictures are too large (" + std::to_string(par->width) + "x" + std::to_string(par->height) + ")");
  }
  s_->width = par->width;
  s_->height = par->height;
  if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) {
    s_->rate = st->avg_frame_rate;
  } else if (st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0) {
    s_->rate = st->r_frame_rate;
  }
  if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format))) {
    s_->alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  }

  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec)
    throw CommandError(path, std::string("no decoder for its video (") + avcodec_get_name(par->codec_id) + ")");
  s_->decoder = avcodec_alloc_context3(codec);
  s_->packet = av_packet_alloc();
  s_->frame = av_frame_alloc();
  if (!s_->decoder || !s_->packet || !s_->frame) throw CommandError(path, "out of memory");
  int rc = avcodec_parameters_to_context(s_->decoder, par);
  if (rc >= 0) {
    s_->decoder->thread_count = 0;  // FFmpeg picks; frames still come out in order
    rc = avcodec_open2(s_->decoder, codec, nullptr);
  }
  if (rc < 0) throw CommandError(path, "cannot open its video decoder: " + avErrorText(rc));

  // The container's own count where it keeps one (MP4, MOV); otherwise a
  // demux-only pass over the packets (Matroska, image sequences, raw streams).
  frameCount_ = st->nb_frames > 0 ? st->nb_frames : countPackets(path, s_->stream);
}

FrameReader::~FrameReader() = default;

int FrameReader::width() const { return s_->width; }
int FrameReader::height() const { return s_->height; }
int FrameReader::frameRateNum() const { return s_->rate.num; }
int FrameReader::frameRateDen() const { return s_->rate.den; }
bool FrameReader::hasAlpha() const { return s_->alpha; }

bool FrameReader::read(dxt::Image& out) {
  State& s = *s_;
  if (s.ended) return false;
  for (;;) {
    int rc = avcodec_receive_frame(s.decoder, s.frame);
    if (rc == 0) break;
    if (rc == AVERROR_EOF) {
      s.ended = true;
      return false;
    }
    if (rc != AVERROR(EAGAIN)) throw CommandError(path_, "cannot decode its video: " + avErrorText(rc));
    rc = av_read_frame(s.format, s.packet);
    if (rc == AVERROR_EOF) {
      s.flushing = true;
      rc = avcodec_send_packet(s.decoder, nullptr);
      if (rc < 0 && rc != AVERROR_EOF) throw CommandError(path_, "cannot decode its video: " + avErrorText(rc));
      continue;
    }
    if (rc < 0) throw CommandError(path_, "cannot read its video: " + avErrorText(rc));
    if (s.packet->stream_index != s.stream) {
      av_packet_unref(s.packet);
      continue;
    }
    rc = avcodec_send_packet(s.decoder, s.packet);
    av_packet_unref(s.packet);
    if (rc < 0) throw CommandError(path_, "cannot decode its video: " + avErrorText(rc));
  }

  AVFrame* f = s.frame;
  // AV_PIX_FMT_RGB32 is the native-endian sample 0xAARRGGBB, our frame layout.
  s.sws = sws_getCachedContext(s.sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), s.width, s.height,
                               AV_PIX_FMT_RGB32, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!s.sws) {
    av_frame_unref(f);
    throw CommandError(path_, "cannot convert its pictures to ARGB32");
  }
  // YUV sources: their own matrix and range (BT.601 when they state none).
  const int matrix = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
  sws_setColorspaceDetails(s.sws, sws_getCoefficients(matrix), f->color_range == AVCOL_RANGE_JPEG,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  if (out.width() != s.width || out.height() != s.height) out = dxt::Image(s.width, s.height);
  uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out.data()), nullptr, nullptr, nullptr};
  int dstStride[4] = {s.width * 4, 0, 0, 0};
  sws_scale(s.sws, f->data, f->linesize, 0, f->height, dst, dstStride);
  av_frame_unref(f);
  return true;
}

}  // namespace vorna::host::media
