/*
 * Serves a clip's pictures by frame number, decoding its video stream forward from one initial
 * seek while keeping the shown picture and the next one decoded. advance() maps decoder timestamps
 * to frame indices and swaps the pair until the next picture lies after the request, so an earlier
 * number repeats the current picture. The current picture is then fitted, letterboxed and scaled
 * into an ARGB32 image or a YUV frame. It is turned upright when the stream carries a display
 * matrix.
 */
#include "host/edit/piece_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include "host/cli.h"
#include "host/media/av_handles.h"
#include "host/media/probe.h"

namespace vorna::host::edit {

struct PieceReader::State {
  std::string path;
  double fps = 25;
  int width = 0, height = 0;
  media::FormatContextPtr input;
  media::CodecContextPtr decoder;
  int stream = -1;
  double timeBase = 0;  // seconds per pts unit
  int64_t startPts = 0;
  media::PacketPtr packet = media::makePacket();
  media::FramePtr current = media::makeFrame();  // the picture shown now
  media::FramePtr ahead = media::makeFrame();    // the next picture, decoded early
  int64_t currentIndex = -1;                     // -1: none yet
  int64_t aheadIndex = -1;                       // -1: none
  bool ended = false;
  bool started = false;
  SwsContext* scaler = nullptr;
  SwsContext* toYuv = nullptr;
  int quarterTurns = 0;     // clockwise quarter turns that show the picture upright
  dxt::Image stored;        // a turned picture before its turn
  dxt::Image turnedCanvas;  // a turned picture on its way to YUV

  ~State() {
    sws_freeContext(scaler);
    sws_freeContext(toYuv);
  }

  // Converts a timestamp to a frame index relative to the stream start: with a 1/90000 time base,
  // start 0 and pts 180000, at 25 fps that is 2 s, index 50. A frame without a timestamp counts as
  // index 0.
  int64_t indexOf(const AVFrame* f) const {
    int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (pts == AV_NOPTS_VALUE) pts = startPts;
    return std::llround(static_cast<double>(pts - startPts) * timeBase * fps);
  }

  // Decodes the next picture into `ahead`; false at the end.
  bool decodeAhead() {
    // Receives first and reads packets only when the decoder wants more, skipping other streams
    // and invalid-data packets. Once reading ends, a null packet drains the decoder until it
    // reports EOF.
    for (;;) {
      int rc = avcodec_receive_frame(decoder.get(), ahead.get());
      if (rc == 0) {
        aheadIndex = indexOf(ahead.get());
        return true;
      }
      if (rc == AVERROR_EOF) return false;
      if (rc != AVERROR(EAGAIN)) throw CommandError(path, "cannot decode: " + media::avErrorText(rc));
      if (ended) return false;
      rc = av_read_frame(input.get(), packet.get());
      if (rc < 0) {
        ended = true;
        avcodec_send_packet(decoder.get(), nullptr);
        continue;
      }
      if (packet->stream_index == stream) {
        rc = avcodec_send_packet(decoder.get(), packet.get());
        if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
          av_packet_unref(packet.get());
          throw CommandError(path, "cannot decode: " + media::avErrorText(rc));
        }
      }
      av_packet_unref(packet.get());
    }
  }

  void seekTo(int64_t n) {
    // Frame 0 needs no seek. Otherwise the seek lands on a keyframe at or before the target and
    // advance() decodes forward; after a failed seek, decoding starts from the beginning.
    if (n <= 0) return;
    const double seconds = static_cast<double>(n) / fps;
    const int64_t target = startPts + static_cast<int64_t>(std::floor(seconds / timeBase));
    if (av_seek_frame(input.get(), stream, target, AVSEEK_FLAG_BACKWARD) >= 0) {
      avcodec_flush_buffers(decoder.get());
    }
  }

  // The picture's place in the output: size w x h at x0, y0; even numbers
  // when `even` (4:2:0 planes).
  void fit(int* w, int* h, int* x0, int* y0, bool even) const {
    // Example: a 1920x1080 picture turned once into 1280x720 is shown as 1080x1920. Its scale,
    // min(1280/1080, 720/1920) = 0.375, gives 405x720 at x0 437, or with even numbers 404x720 at
    // x0 438.
    const AVFrame* f = current.get();
    double shownW = f->width, shownH = f->height;
    if (f->sample_aspect_ratio.num > 0 && f->sample_aspect_ratio.den > 0) shownW *= av_q2d(f->sample_aspect_ratio);
    if (quarterTurns % 2) std::swap(shownW, shownH);
    const double scale = std::min(width / shownW, height / shownH);
    *w = std::clamp(static_cast<int>(std::lround(shownW * scale)), 1, width);
    *h = std::clamp(static_cast<int>(std::lround(shownH * scale)), 1, height);
    // Even sizes and offsets keep the half-size chroma planes aligned with luma.
    if (even) *w = std::max(2, *w & ~1), *h = std::max(2, *h & ~1);
    *x0 = (width - *w) / 2;
    *y0 = (height - *h) / 2;
    if (even) *x0 &= ~1, *y0 &= ~1;
  }

  // Into a frame of the encoder's planar YUV format (limited range).
  void drawYuv(AVFrame* out) {
    const AVFrame* f = current.get();
    if (quarterTurns) {
      // A turned picture goes the long way: turned in ARGB32, then converted.
      draw(turnedCanvas);
      toYuv = sws_getCachedContext(toYuv, width, height, AV_PIX_FMT_BGRA, width, height,
                                   static_cast<AVPixelFormat>(out->format), SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!toYuv) throw CommandError(path, "cannot convert its pictures");
      const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(turnedCanvas.data()), nullptr, nullptr, nullptr};
      const int srcStride[4] = {width * 4, 0, 0, 0};
      sws_scale(toYuv, src, srcStride, 0, height, out->data, out->linesize);
      return;
    }
    // Only YUV420P halves the chroma planes; other formats are treated as having full-size chroma.
    const bool sub = out->format == AV_PIX_FMT_YUV420P;
    int w, h, x0, y0;
    fit(&w, &h, &x0, &y0, sub);
    // Borders are painted limited-range black (Y 16, chroma 128) only when the picture does not
    // fill the frame. The scaled picture then lands at the offset within each plane.
    if (w != width || h != height) {
      for (int p = 0; p < 3; ++p) {
        const int ph = p && sub ? height / 2 : height, pw = p && sub ? width / 2 : width;
        for (int y = 0; y < ph; ++y)
          std::memset(out->data[p] + static_cast<ptrdiff_t>(y) * out->linesize[p], p ? 128 : 16, pw);
      }
    }
    scaler = sws_getCachedContext(scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h,
                                  static_cast<AVPixelFormat>(out->format), SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) throw CommandError(path, "cannot scale its pictures");
    uint8_t* dst[4] = {nullptr, nullptr, nullptr, nullptr};
    int dstStride[4] = {0, 0, 0, 0};
    for (int p = 0; p < 3; ++p) {
      const int px = p && sub ? x0 / 2 : x0, py = p && sub ? y0 / 2 : y0;
      dst[p] = out->data[p] + static_cast<ptrdiff_t>(py) * out->linesize[p] + px;
      dstStride[p] = out->linesize[p];
    }
    sws_scale(scaler, f->data, f->linesize, 0, f->height, dst, dstStride);
  }

  void draw(dxt::Image& canvas) {
    const AVFrame* f = current.get();
    // The canvas is reallocated when its size differs, so one image can serve any output size.
    if (canvas.width() != width || canvas.height() != height) canvas = dxt::Image(width, height);
    // Fit inside the output keeping the picture's shape (its sample aspect too).
    int w, h, x0, y0;
    fit(&w, &h, &x0, &y0, false);
    // The stored picture's size at this scale (before the turn).
    const int sw = quarterTurns % 2 ? h : w, sh = quarterTurns % 2 ? w : h;
    scaler = sws_getCachedContext(scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), sw, sh,
                                  AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) throw CommandError(path, "cannot scale its pictures");
    // The opaque black fill happens only when letterboxed; a full-size picture overwrites every
    // pixel.
    if (w != width || h != height) std::fill(canvas.pixels().begin(), canvas.pixels().end(), 0xFF000000u);
    if (quarterTurns == 0) {
      uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(canvas.data() + static_cast<size_t>(y0) * width + x0), nullptr,
                         nullptr, nullptr};
      int dstStride[4] = {width * 4, 0, 0, 0};
      sws_scale(scaler, f->data, f->linesize, 0, f->height, dst, dstStride);
    } else {
      if (stored.width() != sw || stored.height() != sh) stored = dxt::Image(sw, sh);
      uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(stored.data()), nullptr, nullptr, nullptr};
      int dstStride[4] = {sw * 4, 0, 0, 0};
      sws_scale(scaler, f->data, f->linesize, 0, f->height, dst, dstStride);
      // Turned clockwise by quarterTurns quarters into the w x h place.
      for (int oy = 0; oy < h; ++oy) {
        uint32_t* row = canvas.data() + static_cast<size_t>(oy + y0) * width + x0;
        for (int ox = 0; ox < w; ++ox) {
          int tx, ty;
          // Each output pixel reads its source from the unturned picture. For one quarter turn,
          // output column ox comes from source row sh - 1 - ox, and output row oy from source
          // column oy.
          if (quarterTurns == 1) {
            tx = oy, ty = sh - 1 - ox;
          } else if (quarterTurns == 2) {
            tx = sw - 1 - ox, ty = sh - 1 - oy;
          } else {
            tx = sw - 1 - oy, ty = ox;
          }
          row[ox] = stored.at(tx, ty);
        }
      }
    }
    // The source's alpha is not the edit's: every sample is opaque.
    for (int y = y0; y < y0 + h; ++y) {
      uint32_t* row = canvas.data() + static_cast<size_t>(y) * width;
      for (int x = x0; x < x0 + w; ++x) row[x] |= 0xFF000000u;
    }
  }
};

PieceReader::PieceReader(const std::string& path, double fps, int width, int height) : s_(std::make_unique<State>()) {
  s_->path = path;
  s_->fps = fps > 0 ? fps : 25.0;
  s_->width = width;
  s_->height = height;
  s_->input = media::openInput(path);
  s_->stream = media::findVideoStream(s_->input.get());
  if (s_->stream < 0) throw CommandError(path, "has no video stream");
  const AVStream* st = s_->input->streams[s_->stream];
  // Streams other than the chosen video are discarded, so reading skips their packets.
  for (unsigned i = 0; i < s_->input->nb_streams; ++i)
    if (static_cast<int>(i) != s_->stream) s_->input->streams[i]->discard = AVDISCARD_ALL;
  s_->decoder = media::openDecoder(st, path, 2);
  // A display matrix (phones filming upright) turns the picture.
  if (const uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
    // The library reports counterclockwise degrees; these are negated, rounded to quarters and
    // normalized to 0..3, so -90 gives 1 and 90 gives 3. A degenerate matrix yields a non-finite
    // value and no turn.
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isfinite(counterClockwise)) {
      const int quarters = static_cast<int>(std::lround(-counterClockwise / 90.0));
      s_->quarterTurns = ((quarters % 4) + 4) % 4;
    }
  }
  s_->timeBase = av_q2d(st->time_base);
  // A missing start time counts as 0, so indices count from the stream's first timestamp.
  s_->startPts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
}

PieceReader::~PieceReader() = default;

void PieceReader::advance(int64_t n) {
  State& s = *s_;
  // The first call seeks near n and needs at least one picture, or it throws.
  if (!s.started) {
    s.started = true;
    s.seekTo(n);
    if (!s.decodeAhead()) throw CommandError(s.path, "has no frame at " + std::to_string(n));
  }
  // Move on while the next picture is due.
  while (s.aheadIndex >= 0 && (s.aheadIndex <= n || s.currentIndex < 0)) {
    std::swap(s.current, s.ahead);
    s.currentIndex = s.aheadIndex;
    av_frame_unref(s.ahead.get());
    if (!s.decodeAhead()) s.aheadIndex = -1;
  }
}

void PieceReader::frameAt(int64_t n, dxt::Image& canvas) {
  advance(n);
  s_->draw(canvas);
}

void PieceReader::frameAt(int64_t n, AVFrame* yuv) {
  advance(n);
  s_->drawYuv(yuv);
}

}  // namespace vorna::host::edit
