#include "host/media/video_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <vector>

#include "host/media/av_handles.h"
#include "host/media/media_error.h"
#include "host/media/probe.h"
#include "host/media/rotate.h"
#include "host/media/video_decoder.h"

namespace vorna::host::media {

namespace {

constexpr AVRational kHundredNanoseconds{1, 10000000};

int64_t roundedTimePerFrame(int num, int den) {
  // 10^7 x den / num, rounded to nearest; den < 2^31 keeps this inside 64 bits.
  return (int64_t{10000000} * den + num / 2) / num;
}

}  // namespace

int64_t averageTimePerFrame(int averageNum, int averageDen, int baseNum, int baseDen) {
  if (averageNum > 0 && averageDen > 0) return roundedTimePerFrame(averageNum, averageDen);
  if (baseNum > 0 && baseDen > 0) return roundedTimePerFrame(baseNum, baseDen);
  return roundedTimePerFrame(25, 1);
}

struct VideoSource::Impl {
  explicit Impl(const std::string& p) : path(p), decoder(p) {}

  std::string path;
  VideoDecoder decoder;
  AVStream* stream = nullptr;
  SwsContext* scaler = nullptr;
  int scalerSetup[5] = {};              // source width, height, format, colour matrix, full range
  int codedWidth = 0, codedHeight = 0;  // as decoded
  int width = 0, height = 0;            // upright
  int64_t timePerFrame = 0;
  std::vector<uint8_t> picture;  // bottom-up BGR24, for next(frame)
  std::vector<uint8_t> turned;   // top-down BGR24 before a quarter turn

  // Slots: held is the frame shown in the current slot, ahead the next decoded one.
  FramePtr held = makeFrame();
  FramePtr ahead = makeFrame();
  int64_t heldSlot = 0, aheadSlot = 0;
  bool started = false;
  bool haveAhead = false;
  int64_t slot = 0;     // the next slot to deliver
  int64_t endSlot = 0;  // set once the last frame is held

  ~Impl() { sws_freeContext(scaler); }

  [[noreturn]] void fail(const std::string& reason) const { throw MediaError(path, reason); }

  // The slot a frame falls in: its time over the nominal frame time, rounded
  // to nearest; a frame without a time follows the one before.
  int64_t slotOf(const AVFrame* f, int64_t previous) const {
    const int64_t pts = f->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return previous + 1;
    const int64_t t = av_rescale_q(pts - decoder.startTime(), stream->time_base, kHundredNanoseconds);
    return static_cast<int64_t>(std::llround(static_cast<double>(t) / static_cast<double>(timePerFrame)));
  }

  void fetchAhead() {
    haveAhead = decoder.next(ahead.get());
    if (haveAhead) {
      aheadSlot = slotOf(ahead.get(), heldSlot);
      return;
    }
    // The last frame lasts its own duration, at least one slot.
    const AVFrame* f = held.get();
    int64_t end = heldSlot + 1;
    if (f->best_effort_timestamp != AV_NOPTS_VALUE && f->pkt_duration > 0) {
      const int64_t t = av_rescale_q(f->best_effort_timestamp + f->pkt_duration - decoder.startTime(),
                                     stream->time_base, kHundredNanoseconds);
      end = std::max(end, static_cast<int64_t>(std::llround(static_cast<double>(t) / timePerFrame)));
    }
    endSlot = end;
  }

  // Converts decoded into `into`: width x height x 3 bytes, bottom-up BGR.
  void convert(const AVFrame* decoded, uint8_t* into) {
    // The picture is scaled only when a frame's size differs from the
    // stream's (a mid-stream size change); colours follow the frame's matrix.
    int colourspace = decoded->colorspace;
    if (colourspace == AVCOL_SPC_UNSPECIFIED || colourspace == AVCOL_SPC_RESERVED) {
      colourspace = codedHeight > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
    }
    const int fullRange = decoded->color_range == AVCOL_RANGE_JPEG;
    const int setup[5] = {decoded->width, decoded->height, decoded->format, colourspace, fullRange};
    if (!scaler || std::memcmp(setup, scalerSetup, sizeof setup) != 0) {
      scaler =
          sws_getCachedContext(scaler, decoded->width, decoded->height, static_cast<AVPixelFormat>(decoded->format),
                               codedWidth, codedHeight, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!scaler) fail("cannot convert its video frames to RGB");
      int* inverseTable = nullptr;
      int* table = nullptr;
      int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
      if (sws_getColorspaceDetails(scaler, &inverseTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                   &saturation) >= 0) {
        sws_setColorspaceDetails(scaler, sws_getCoefficients(colourspace), fullRange, table, dstRange, brightness,
                                 contrast, saturation);
      }
      std::memcpy(scalerSetup, setup, sizeof setup);
    }
    // Bottom-up: the first output line goes to the last row of the buffer.
    const int stride = 3 * width;
    uint8_t* bottomUp = into + static_cast<size_t>(height - 1) * stride;
    const int rotation = decoder.rotation();
    if (rotation == 0) {
      uint8_t* destination[4] = {bottomUp, nullptr, nullptr, nullptr};
      int destinationStride[4] = {-stride, 0, 0, 0};
      sws_scale(scaler, decoded->data, decoded->linesize, 0, decoded->height, destination, destinationStride);
    } else {
      const int codedStride = 3 * codedWidth;
      turned.resize(static_cast<size_t>(codedHeight) * codedStride);
      uint8_t* destination[4] = {turned.data(), nullptr, nullptr, nullptr};
      int destinationStride[4] = {codedStride, 0, 0, 0};
      sws_scale(scaler, decoded->data, decoded->linesize, 0, decoded->height, destination, destinationStride);
      rotatePicture(turned.data(), codedStride, codedWidth, codedHeight, 3, rotation, bottomUp, -stride);
    }
  }
};

VideoSource::VideoSource(const std::string& path) {
  impl_ = std::make_unique<Impl>(path);
  Impl& s = *impl_;
  s.stream = s.decoder.stream();
  s.codedWidth = s.stream->codecpar->width;
  s.codedHeight = s.stream->codecpar->height;
  if (s.codedWidth <= 0 || s.codedHeight <= 0) s.fail("its video stream has no frame size");
  if (static_cast<int64_t>(s.codedWidth) * s.codedHeight > (int64_t{1} << 28)) {
    s.fail("frames of " + std::to_string(s.codedWidth) + " x " + std::to_string(s.codedHeight) +
           " pixels are too large");
  }
  rotatedSize(s.codedWidth, s.codedHeight, s.decoder.rotation(), &s.width, &s.height);
  s.timePerFrame = media::averageTimePerFrame(s.stream->avg_frame_rate.num, s.stream->avg_frame_rate.den,
                                              s.stream->r_frame_rate.num, s.stream->r_frame_rate.den);
}

VideoSource::~VideoSource() = default;

int VideoSource::width() const { return impl_->width; }
int VideoSource::height() const { return impl_->height; }
int64_t VideoSource::averageTimePerFrame() const { return impl_->timePerFrame; }
std::string VideoSource::codecName() const { return avcodec_get_name(impl_->stream->codecpar->codec_id); }
int64_t VideoSource::lostFrames() const { return impl_->decoder.lostFrames(); }

double VideoSource::durationSeconds() const {
  const AVStream* stream = impl_->stream;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) return stream->duration * av_q2d(stream->time_base);
  const AVFormatContext* format = impl_->decoder.format();
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
    return static_cast<double>(format->duration) / AV_TIME_BASE;
  }
  return 0;
}

bool VideoSource::next(AnalysisFrame& frame) { return next(frame, impl_->picture); }

bool VideoSource::next(AnalysisFrame& frame, std::vector<uint8_t>& picture) {
  if (!nextTimes(frame)) return false;
  picture.resize(frame.size);
  convertInto(picture.data());
  frame.data = picture.data();
  return true;
}

void VideoSource::convertInto(uint8_t* into) { impl_->convert(impl_->held.get(), into); }

bool VideoSource::nextTimes(AnalysisFrame& frame) {
  Impl& s = *impl_;
  if (!s.started) {
    if (!s.decoder.next(s.held.get())) return false;
    s.started = true;
    s.heldSlot = s.slotOf(s.held.get(), -1);
    s.slot = s.heldSlot;
    s.fetchAhead();
  }
  // Frames due by this slot replace the held one (the later wins: a frame
  // whose slot is taken by a later one is dropped).
  while (s.haveAhead && s.aheadSlot <= s.slot) {
    std::swap(s.held, s.ahead);
    s.heldSlot = s.aheadSlot;
    s.fetchAhead();
  }
  if (!s.haveAhead && s.slot >= s.endSlot) return false;
  frame.data = nullptr;
  frame.size = static_cast<size_t>(s.width) * static_cast<size_t>(s.height) * 3;
  frame.hasTimes = true;
  frame.start = s.slot * s.timePerFrame;
  frame.stop = frame.start + s.timePerFrame;
  ++s.slot;
  return true;
}

}  // namespace vorna::host::media
