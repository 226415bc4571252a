#include "host/media/frame_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "host/cli.h"
#include "host/media/av_handles.h"
#include "host/media/probe.h"

namespace vorna::host::media {

namespace {

// Frames larger than this many samples are refused (4 GiB of ARGB32 and more
// per buffer is no video this host is meant for).
constexpr int64_t kMaxSamples = int64_t{1} << 28;

int64_t countPackets(const std::string& path, int streamIndex) {
  FormatContextPtr ctx = openInput(path, isSequencePattern(path));
  PacketPtr pkt = makePacket();
  int64_t count = 0;
  int rc = 0;
  while ((rc = av_read_frame(ctx.get(), pkt.get())) >= 0) {
    if (pkt->stream_index == streamIndex) ++count;
    av_packet_unref(pkt.get());
  }
  if (rc != AVERROR_EOF) throw CommandError(path, "cannot read its frames: " + avErrorText(rc));
  return count;
}

}  // namespace

bool isSequencePattern(const std::string& path) { return av_filename_number_test(path.c_str()) != 0; }

struct FrameReader::State {
  FormatContextPtr format;
  CodecContextPtr decoder;
  SwsContext* sws = nullptr;
  PacketPtr packet = makePacket();
  FramePtr frame = makeFrame();
  int stream = -1;
  int width = 0;
  int height = 0;
  AVRational rate{25, 1};
  bool alpha = false;
  bool flushing = false;
  bool ended = false;

  ~State() { sws_freeContext(sws); }
};

FrameReader::FrameReader(const std::string& path) : path_(path), s_(std::make_unique<State>()) {
  s_->format = openInput(path, isSequencePattern(path));
  s_->stream = findVideoStream(s_->format.get());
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

  s_->decoder = openDecoder(st, path);  // FFmpeg picks the threads; frames still come out in order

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
    int rc = avcodec_receive_frame(s.decoder.get(), s.frame.get());
    if (rc == 0) break;
    if (rc == AVERROR_EOF) {
      s.ended = true;
      return false;
    }
    if (rc != AVERROR(EAGAIN)) throw CommandError(path_, "cannot decode its video: " + avErrorText(rc));
    rc = av_read_frame(s.format.get(), s.packet.get());
    if (rc == AVERROR_EOF) {
      s.flushing = true;
      rc = avcodec_send_packet(s.decoder.get(), nullptr);
      if (rc < 0 && rc != AVERROR_EOF) throw CommandError(path_, "cannot decode its video: " + avErrorText(rc));
      continue;
    }
    if (rc < 0) throw CommandError(path_, "cannot read its video: " + avErrorText(rc));
    if (s.packet->stream_index != s.stream) {
      av_packet_unref(s.packet.get());
      continue;
    }
    rc = avcodec_send_packet(s.decoder.get(), s.packet.get());
    av_packet_unref(s.packet.get());
    if (rc < 0) throw CommandError(path_, "cannot decode its video: " + avErrorText(rc));
  }

  AVFrame* f = s.frame.get();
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
