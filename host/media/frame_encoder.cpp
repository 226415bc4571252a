#include "host/media/frame_encoder.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <libyuv/convert_from_argb.h>
#include <libyuv/cpu_id.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "host/media/media_error.h"
#include "host/media/probe.h"

namespace vorna::host::media {

FrameEncoder::FrameEncoder(const std::string& target, const EncoderSetup& setup, AVDictionary** options)
    : target_(target), width_(setup.width), height_(setup.height) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(setup.format);
  if (!desc) throw MediaError(target, "no pixel format for the encoder");
  int codedWidth = setup.width, codedHeight = setup.height;
  if (desc->log2_chroma_w > 0 && codedWidth % 2) ++codedWidth;
  if (desc->log2_chroma_h > 0 && codedHeight % 2) ++codedHeight;
  padded_ = codedWidth != setup.width || codedHeight != setup.height;

  encoder_.reset(avcodec_alloc_context3(setup.codec));
  frame_ = makeFrame();
  if (!encoder_) throw MediaError(target, "out of memory");
  AVCodecContext* c = encoder_.get();
  c->width = codedWidth;
  c->height = codedHeight;
  c->pix_fmt = setup.format;
  c->framerate = setup.frameRate;
  c->time_base = setup.timeBase;
  c->sample_aspect_ratio = AVRational{1, 1};
  if (setup.globalHeader) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int rc = avcodec_open2(c, setup.codec, options);
  if (rc < 0)
    throw MediaError(target, std::string("cannot open the ") + setup.codec->name + " encoder: " + avErrorText(rc));

  frame_->format = setup.format;
  frame_->width = codedWidth;
  frame_->height = codedHeight;
  if (av_frame_get_buffer(frame_.get(), 0) < 0) throw MediaError(target, "out of memory");
  // 4:2:0, the format of nearly every output, is converted by libyuv: BT.601
  // limited range like swscale's default, each chroma sample the mean of its
  // 2x2 pixels, several times faster than swscale's path for a frame of the
  // same size. It picks its vector code once per process.
  if (setup.format == AV_PIX_FMT_YUV420P) {
    static const int cpuFlags = libyuv::InitCpuFlags();
    (void)cpuFlags;
    return;
  }
  // Large frames are converted in horizontal bands on several threads (the
  // result is the same as on one): the conversion is the costliest step on
  // the way out, and the other stages leave cores idle while it runs.
  const int threads = int64_t{setup.width} * setup.height >= kThreadedSamples
                          ? static_cast<int>(std::thread::hardware_concurrency())
                          : 1;
  sws_.reset(sws_alloc_context());
  if (!sws_) throw MediaError(target, "out of memory");
  SwsContext* sws = sws_.get();
  const bool set =
      av_opt_set_int(sws, "srcw", setup.width, 0) >= 0 && av_opt_set_int(sws, "srch", setup.height, 0) >= 0 &&
      av_opt_set_int(sws, "src_format", AV_PIX_FMT_RGB32, 0) >= 0 && av_opt_set_int(sws, "dstw", setup.width, 0) >= 0 &&
      av_opt_set_int(sws, "dsth", setup.height, 0) >= 0 && av_opt_set_int(sws, "dst_format", setup.format, 0) >= 0 &&
      av_opt_set_int(sws, "sws_flags", SWS_BICUBIC, 0) >= 0 &&
      av_opt_set_int(sws, "threads", std::max(threads, 1), 0) >= 0;
  if (!set || sws_init_context(sws, nullptr, nullptr) < 0) {
    throw MediaError(target, std::string("cannot convert frames to ") + desc->name);
  }
  source_ = makeFrame();
}

// Repeats the last column and row of each plane into the padding.
void FrameEncoder::padEdges() {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame_->format));
  for (int i = 0; i < desc->nb_components; ++i) {
    const AVComponentDescriptor& comp = desc->comp[i];
    const bool chroma = (i == 1 || i == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
    const int shiftW = chroma ? desc->log2_chroma_w : 0;
    const int shiftH = chroma ? desc->log2_chroma_h : 0;
    const int usedW = -((-width_) >> shiftW), usedH = -((-height_) >> shiftH);
    const int fullW = frame_->width >> shiftW, fullH = frame_->height >> shiftH;
    uint8_t* plane = frame_->data[comp.plane];
    const int stride = frame_->linesize[comp.plane];
    const int step = comp.step;
    if (usedW < fullW) {
      for (int y = 0; y < usedH; ++y) {
        uint8_t* row = plane + static_cast<ptrdiff_t>(y) * stride;
        for (int x = usedW; x < fullW; ++x)
          std::memcpy(row + x * step + comp.offset, row + (usedW - 1) * step + comp.offset, (comp.depth + 7) / 8);
      }
    }
    for (int y = usedH; y < fullH; ++y) {
      std::memcpy(plane + static_cast<ptrdiff_t>(y) * stride, plane + static_cast<ptrdiff_t>(usedH - 1) * stride,
                  static_cast<size_t>(fullW) * step);
    }
  }
}

void FrameEncoder::encode(const dxt::ConstSurface& in, int64_t pts, const PacketSink& sink) {
  // An encoder that keeps a reference to the last frame (a wrapped frame in
  // YUV4MPEG) gets a fresh buffer rather than a copy of one about to be overwritten.
  if (!av_frame_is_writable(frame_.get())) {
    const int format = frame_->format, width = frame_->width, height = frame_->height;
    av_frame_unref(frame_.get());
    frame_->format = format;
    frame_->width = width;
    frame_->height = height;
    if (av_frame_get_buffer(frame_.get(), 0) < 0) throw MediaError(target_, "out of memory");
  }
  if (in.width != width_ || in.height != height_)
    throw MediaError(target_, "a frame of another size than the encoder's");
  // The conversion fills the frame's size; padding is added after.
  frame_->width = width_;
  frame_->height = height_;
  const std::string failure = convert(in);
  frame_->width = encoder_->width;
  frame_->height = encoder_->height;
  if (!failure.empty()) throw MediaError(target_, "cannot convert a frame" + failure);
  if (padded_) padEdges();
  encode(frame_.get(), pts, sink);
}

std::string FrameEncoder::convert(const dxt::ConstSurface& in) {
  if (!sws_) {
    const int rc = libyuv::ARGBToI420(reinterpret_cast<const uint8_t*>(in.pixels), static_cast<int>(in.stride * 4),
                                      frame_->data[0], frame_->linesize[0], frame_->data[1], frame_->linesize[1],
                                      frame_->data[2], frame_->linesize[2], width_, height_);
    return rc == 0 ? std::string() : std::string(" (libyuv refused it)");
  }
  // The frame is lent to the converter as it is: a buffer that frees nothing
  // spares swscale a copy of it.
  AVFrame* src = source_.get();
  src->format = AV_PIX_FMT_RGB32;
  src->width = in.width;
  src->height = in.height;
  src->data[0] = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(in.pixels));  // read only (the buffer says so)
  src->linesize[0] = static_cast<int>(in.stride * 4);
  src->buf[0] = av_buffer_create(
      src->data[0], static_cast<size_t>(src->linesize[0]) * in.height, [](void*, uint8_t*) {}, nullptr,
      AV_BUFFER_FLAG_READONLY);
  if (!src->buf[0]) return ": out of memory";
  const int converted = sws_scale_frame(sws_.get(), frame_.get(), src);
  av_frame_unref(src);
  return converted < 0 ? ": " + avErrorText(converted) : std::string();
}

void FrameEncoder::encode(AVFrame* picture, int64_t pts, const PacketSink& sink) {
  const AVCodecContext* c = encoder_.get();
  if (picture->width != c->width || picture->height != c->height || picture->format != c->pix_fmt) {
    throw MediaError(target_, "a frame of another size or format than the encoder's");
  }
  picture->pts = pts;
  int rc = avcodec_send_frame(encoder_.get(), picture);
  if (rc < 0) throw MediaError(target_, "cannot encode: " + avErrorText(rc));
  drain(sink);
}

void FrameEncoder::flush(const PacketSink& sink) {
  int rc = avcodec_send_frame(encoder_.get(), nullptr);
  if (rc < 0 && rc != AVERROR_EOF) throw MediaError(target_, "cannot encode: " + avErrorText(rc));
  drain(sink);
}

void FrameEncoder::drain(const PacketSink& sink) {
  for (;;) {
    int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
    if (rc < 0) throw MediaError(target_, "cannot encode: " + avErrorText(rc));
    sink(packet_.get());
    av_packet_unref(packet_.get());
  }
}

}  // namespace vorna::host::media
