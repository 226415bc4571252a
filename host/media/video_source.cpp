#include "host/media/video_source.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

#include "host/cli.h"
#include "host/media/av_handles.h"
#include "host/media/probe.h"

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
  std::string path;
  FormatContextPtr format;
  CodecContextPtr codec;
  AVStream* stream = nullptr;
  PacketPtr packet = makePacket();
  FramePtr decoded = makeFrame();
  SwsContext* scaler = nullptr;
  int scalerSetup[5] = {};  // source width, height, format, colour matrix, full range
  int width = 0, height = 0;
  int64_t timePerFrame = 0;
  int64_t streamStart = 0;  // stream time base
  bool draining = false;    // the decoder has had its end-of-stream flush
  bool finished = false;
  std::vector<uint8_t> picture;  // bottom-up BGR24, for next(frame)

  ~Impl() { sws_freeContext(scaler); }

  [[noreturn]] void fail(const std::string& reason) const { throw CommandError(path, reason); }

  void convert(AnalysisFrame& out, std::vector<uint8_t>& picture) {
    // The picture is scaled only when a frame's size differs from the
    // stream's (a mid-stream size change); colours follow the frame's matrix.
    int colourspace = decoded->colorspace;
    if (colourspace == AVCOL_SPC_UNSPECIFIED || colourspace == AVCOL_SPC_RESERVED) {
      colourspace = height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_BT470BG;
    }
    const int fullRange = decoded->color_range == AVCOL_RANGE_JPEG;
    const int setup[5] = {decoded->width, decoded->height, decoded->format, colourspace, fullRange};
    if (!scaler || std::memcmp(setup, scalerSetup, sizeof setup) != 0) {
      scaler =
          sws_getCachedContext(scaler, decoded->width, decoded->height, static_cast<AVPixelFormat>(decoded->format),
                               width, height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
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
    picture.resize(static_cast<size_t>(height) * stride);
    uint8_t* destination[4] = {picture.data() + static_cast<size_t>(height - 1) * stride, nullptr, nullptr, nullptr};
    int destinationStride[4] = {-stride, 0, 0, 0};
    sws_scale(scaler, decoded->data, decoded->linesize, 0, decoded->height, destination, destinationStride);

    out.data = picture.data();
    out.size = picture.size();
    const int64_t pts = decoded->best_effort_timestamp;
    out.hasTimes = pts != AV_NOPTS_VALUE;
    if (out.hasTimes) {
      out.start = av_rescale_q(pts - streamStart, stream->time_base, kHundredNanoseconds);
      const int64_t duration = decoded->pkt_duration > 0
                                   ? av_rescale_q(decoded->pkt_duration, stream->time_base, kHundredNanoseconds)
                                   : timePerFrame;
      out.stop = out.start + duration;
    } else {
      out.start = out.stop = 0;
    }
  }
};

VideoSource::VideoSource(const std::string& path) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.path = path;
  s.format = openInput(path);
  const int index = findVideoStream(s.format.get());
  if (index < 0) s.fail("has no video stream");
  s.stream = s.format->streams[index];
  for (unsigned i = 0; i < s.format->nb_streams; ++i) {
    if (static_cast<int>(i) != index) s.format->streams[i]->discard = AVDISCARD_ALL;
  }
  s.codec = openDecoder(s.stream, path);  // as many decoding threads as FFmpeg sees fit

  s.width = s.stream->codecpar->width;
  s.height = s.stream->codecpar->height;
  if (s.width <= 0 || s.height <= 0) s.fail("its video stream has no frame size");
  if (static_cast<int64_t>(s.width) * s.height > (int64_t{1} << 28)) {
    s.fail("frames of " + std::to_string(s.width) + " x " + std::to_string(s.height) + " pixels are too large");
  }
  s.timePerFrame = media::averageTimePerFrame(s.stream->avg_frame_rate.num, s.stream->avg_frame_rate.den,
                                              s.stream->r_frame_rate.num, s.stream->r_frame_rate.den);
  s.streamStart = s.stream->start_time != AV_NOPTS_VALUE ? s.stream->start_time : 0;
}

VideoSource::~VideoSource() = default;

int VideoSource::width() const { return impl_->width; }
int VideoSource::height() const { return impl_->height; }
int64_t VideoSource::averageTimePerFrame() const { return impl_->timePerFrame; }
std::string VideoSource::codecName() const { return avcodec_get_name(impl_->stream->codecpar->codec_id); }

double VideoSource::durationSeconds() const {
  const AVStream* stream = impl_->stream;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) return stream->duration * av_q2d(stream->time_base);
  if (impl_->format->duration != AV_NOPTS_VALUE && impl_->format->duration > 0) {
    return static_cast<double>(impl_->format->duration) / AV_TIME_BASE;
  }
  return 0;
}

bool VideoSource::next(AnalysisFrame& frame) { return next(frame, impl_->picture); }

bool VideoSource::next(AnalysisFrame& frame, std::vector<uint8_t>& picture) {
  Impl& s = *impl_;
  while (!s.finished) {
    int rc = avcodec_receive_frame(s.codec.get(), s.decoded.get());
    if (rc == 0) {
      s.convert(frame, picture);
      av_frame_unref(s.decoded.get());
      return true;
    }
    if (rc == AVERROR_EOF) {
      s.finished = true;
      break;
    }
    if (rc != AVERROR(EAGAIN)) s.fail("cannot decode its video: " + avErrorText(rc));
    if (s.draining) {
      s.finished = true;
      break;
    }
    // The decoder wants more input.
    for (;;) {
      rc = av_read_frame(s.format.get(), s.packet.get());
      if (rc == AVERROR_EOF) {
        avcodec_send_packet(s.codec.get(), nullptr);
        s.draining = true;
        break;
      }
      if (rc < 0) s.fail("cannot read its video: " + avErrorText(rc));
      if (s.packet->stream_index != s.stream->index) {
        av_packet_unref(s.packet.get());
        continue;
      }
      rc = avcodec_send_packet(s.codec.get(), s.packet.get());
      av_packet_unref(s.packet.get());
      // A damaged packet is skipped, as players do; the stream goes on.
      if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) {
        s.fail("cannot decode its video: " + avErrorText(rc));
      }
      break;
    }
  }
  return false;
}

}  // namespace vorna::host::media
