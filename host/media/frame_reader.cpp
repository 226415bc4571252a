/*
 * Wraps a VideoDecoder to turn each decoded picture into an upright ARGB32 frame with a strictly
 * increasing time. The constructor reads the size, rate and alpha from the stream once; each
 * read() then decodes into the one reused State::frame. stamp() records its time, and either
 * convert() scales and turns it into an image or the picture is handed over as it is. The frame
 * count comes from the decoder's index or from a packet-counting pass, run on demand or begun
 * early by countAhead() on its own thread. The destructor stops that thread and waits for it.
 */
#include "host/media/frame_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <string_view>

#include "host/media/av_handles.h"
#include "host/media/media_error.h"
#include "host/media/probe.h"
#include "host/media/rotate.h"
#include "host/media/video_decoder.h"

namespace vorna::host::media {

namespace {

// Frames larger than this many samples are refused (4 GiB of ARGB32 and more
// per buffer is no video this host is meant for).
constexpr int64_t kMaxSamples = int64_t{1} << 28;

}  // namespace

struct FrameReader::State {
  // The start number reaches the decoder only through VideoOpenOptions; every other field is
  // filled in by the FrameReader constructor.
  State(const std::string& path, const ReaderOptions& options) : decoder(path, VideoOpenOptions{options.startNumber}) {}

  VideoDecoder decoder;
  // Reused across frames by sws_getCachedContext and freed only in ~State.
  SwsContext* sws = nullptr;
  FramePtr frame = makeFrame();
  int codedWidth = 0, codedHeight = 0;  // as decoded
  int width = 0, height = 0;            // upright
  AVRational rate{25, 1};
  bool alpha = false;
  int64_t lastTime = -1;
  int64_t lastDuration = 0;
  // Holds the picture at its coded size when rotation is not 0, so convert() can turn it into the
  // caller's image afterwards.
  dxt::Image turned;  // the decoded picture before its quarter turn

  ~State() { sws_freeContext(sws); }
};

FrameReader::FrameReader(const std::string& path, const ReaderOptions& options)
    : path_(path), s_(std::make_unique<State>(path, options)) {
  AVStream* st = s_->decoder.stream();
  const AVCodecParameters* par = st->codecpar;
  if (par->width <= 0 || par->height <= 0) throw MediaError(path, "its video has no picture size");
  // The product is taken in 64 bits so that two large int sides cannot overflow before the
  // comparison.
  if (int64_t{par->width} * par->height > kMaxSamples) {
    throw MediaError(
        path, "its pictures are too large (" + std::to_string(par->width) + "x" + std::to_string(par->height) + ")");
  }
  s_->codedWidth = par->width;
  s_->codedHeight = par->height;
  // For a quarter turn the upright sides are the coded ones swapped; convert() relies on
  // width/height being upright and codedWidth/codedHeight being as decoded.
  rotatedSize(par->width, par->height, s_->decoder.rotation(), &s_->width, &s_->height);
  if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) {
    s_->rate = st->avg_frame_rate;
  } else if (st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0) {
    s_->rate = st->r_frame_rate;
  }
  if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format))) {
    s_->alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
  }
  // The container's own count where it keeps one (MP4, MOV; a sequence's
  // files); otherwise a demux-only pass over the packets (Matroska, raw
  // streams), made when the count is first needed.
  videoIndex_ = st->index;
  const int64_t indexed = s_->decoder.indexedFrames();
  // A count of 0 or less is treated as unknown, so frameCount_ stays -1 and a pass is made later.
  if (indexed > 0) frameCount_ = indexed;
}

FrameReader::~FrameReader() {
  // The flag is set before waiting so that a pass still running can stop early instead of reading
  // the whole file.
  stopCounting_->store(true);
  if (counting_.valid()) counting_.wait();
}

void FrameReader::countAhead() {
  if (frameCount_ >= 0 || counting_.valid()) return;
  // Everything the thread needs is captured by value, including its own share of the stop flag and
  // a CountReading chosen on the calling thread, so the pass reads no member of the reader.
  counting_ =
      std::async(std::launch::async, [path = path_, index = videoIndex_, stop = stopCounting_,
                                      reading = countReading()] { return countPackets(path, index, *stop, reading); });
}

CountReading FrameReader::countReading() const {
  const AVInputFormat* f = s_->decoder.format()->iformat;
  // NUT containers are counted with HeadersOnly; every other container is counted with Everything.
  return f && std::string_view(f->name) == "nut" ? CountReading::HeadersOnly : CountReading::Everything;
}

int64_t FrameReader::frameCount() const {
  if (frameCount_ < 0) {
    const std::atomic<bool> never{false};
    // get() may be called only once on a future, so its result is kept in frameCount_ and later
    // calls return that. Without a pass begun, the count is made here on the caller's thread with
    // a flag that is never set.
    frameCount_ = counting_.valid() ? counting_.get() : countPackets(path_, videoIndex_, never, countReading());
  }
  return frameCount_;
}

bool FrameReader::hasAudio() const {
  const AVFormatContext* f = s_->decoder.format();
  for (unsigned i = 0; i < f->nb_streams; ++i) {
    if (f->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return true;
  }
  return false;
}

int FrameReader::width() const { return s_->width; }
int FrameReader::height() const { return s_->height; }
int FrameReader::frameRateNum() const { return s_->rate.num; }
int FrameReader::frameRateDen() const { return s_->rate.den; }
int FrameReader::timeBaseNum() const { return s_->decoder.stream()->time_base.num; }
int FrameReader::timeBaseDen() const { return s_->decoder.stream()->time_base.den; }
bool FrameReader::hasAlpha() const { return s_->alpha; }
int FrameReader::rotation() const { return s_->decoder.rotation(); }
int64_t FrameReader::firstNumber() const { return s_->decoder.firstNumber(); }
std::vector<std::string> FrameReader::files() const { return s_->decoder.files(); }
const std::vector<std::string>& FrameReader::warnings() const { return s_->decoder.warnings(); }
int64_t FrameReader::lostFrames() const { return s_->decoder.lostFrames(); }
int64_t FrameReader::frameTime() const { return s_->lastTime; }
int64_t FrameReader::frameDuration() const { return s_->lastDuration; }

int64_t FrameReader::framesBetween(double from, double to) const {
  const VideoDecoder& d = s_->decoder;
  const AVRational tb = d.stream()->time_base;
  // A negative to means no upper end; the range is half-open, so a frame exactly at to is not
  // counted.
  auto inside = [&](double t) { return t >= from && (to < 0 || t < to); };
  int64_t count = 0;
  if (d.isSequence()) {
    // A sequence has no packet times: frame i is placed at i / rate seconds. At 25/1 with from 1.0
    // and to 2.0, frames 25 to 49 are inside, giving 25.
    for (int64_t i = 0; i < frameCount(); ++i) count += inside(static_cast<double>(i) * av_q2d(av_inv_q(s_->rate)));
    return count;
  }
  // A separate input is opened so that the decoder's own read position is left untouched. Packets
  // without a pts are not counted.
  FormatContextPtr ctx = openInput(path_);
  PacketPtr pkt = makePacket();
  while (av_read_frame(ctx.get(), pkt.get()) >= 0) {
    if (pkt->stream_index == d.stream()->index && pkt->pts != AV_NOPTS_VALUE) {
      count += inside(static_cast<double>(pkt->pts - d.startTime()) * av_q2d(tb));
    }
    av_packet_unref(pkt.get());
  }
  return count;
}

bool FrameReader::read(dxt::Image& out) {
  State& s = *s_;
  if (!s.decoder.next(s.frame.get())) return false;
  return convert(out);
}

bool FrameReader::read(VideoFrame& out) {
  State& s = *s_;
  // The picture held from the previous call is released first, so the decoder does not keep a
  // reference to a picture the caller is done with.
  if (out.held_) av_frame_unref(out.held_.get());
  if (!s.decoder.next(s.frame.get())) return false;
  AVFrame* f = s.frame.get();
  // A packed ARGB32 picture the effects can read as it is: viewed, not copied.
  // AV_PIX_FMT_RGB32 is the native-endian sample 0xAARRGGBB, our layout.
  const bool asItIs = f->format == AV_PIX_FMT_RGB32 && s.decoder.rotation() == 0 && f->width == s.width &&
                      f->height == s.height && f->linesize[0] == f->width * 4 &&
                      reinterpret_cast<uintptr_t>(f->data[0]) % alignof(uint32_t) == 0;
  // The view has a stride of exactly width pixels, so a picture with row padding, another size, a
  // turn or a misaligned start is converted instead.
  if (!asItIs) {
    out.held_.reset();
    if (out.image_.width() != s.width || out.image_.height() != s.height) out.image_ = dxt::Image(s.width, s.height);
    return convert(out.image_);
  }
  stamp();
  if (!out.held_) out.held_ = makeFrame();
  // Moving the reference leaves s.frame empty for the next decode, and the VideoFrame owns the
  // picture until the next read or its own destruction.
  av_frame_move_ref(out.held_.get(), f);
  AVFrame* held = out.held_.get();
  out.view_ = dxt::Surface{reinterpret_cast<uint32_t*>(held->data[0]), held->width, held->height, held->width};
  return true;
}

void FrameReader::stamp() {
  State& s = *s_;
  const AVFrame* f = s.frame.get();
  s.lastDuration = f->pkt_duration > 0 ? f->pkt_duration : 0;
  const int64_t pts = f->best_effort_timestamp;
  // Times stay strictly increasing. With start 100 and pts 100, the time is 0; a next frame
  // without a pts gets 1. A pts that would fall to 0 after a time of 5 becomes 6.
  s.lastTime = pts != AV_NOPTS_VALUE ? std::max(pts - s.decoder.startTime(), s.lastTime + 1) : s.lastTime + 1;
}

// The decoded picture (in s.frame) converted into out, upright.
bool FrameReader::convert(dxt::Image& out) {
  State& s = *s_;
  AVFrame* f = s.frame.get();
  stamp();

  // AV_PIX_FMT_RGB32 is the native-endian sample 0xAARRGGBB, our frame layout.
  s.sws =
      sws_getCachedContext(s.sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), s.codedWidth,
                           s.codedHeight, AV_PIX_FMT_RGB32, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  // The decoded picture is released before throwing so that s.frame does not keep it.
  if (!s.sws) {
    av_frame_unref(f);
    throw MediaError(path_, "cannot convert its pictures to ARGB32");
  }
  // YUV sources: their own matrix and range (BT.601 when they state none).
  const int matrix = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
  // The source range is full only for JPEG range. The output uses the default matrix at full
  // range, with brightness 0 and contrast and saturation of 1 << 16, which is 1.0 in 16.16 fixed
  // point.
  sws_setColorspaceDetails(s.sws, sws_getCoefficients(matrix), f->color_range == AVCOL_RANGE_JPEG,
                           sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
  if (out.width() != s.width || out.height() != s.height) out = dxt::Image(s.width, s.height);
  const int rotation = s.decoder.rotation();
  dxt::Image& target = rotation == 0 ? out : s.turned;
  if (rotation != 0 && (s.turned.width() != s.codedWidth || s.turned.height() != s.codedHeight)) {
    s.turned = dxt::Image(s.codedWidth, s.codedHeight);
  }
  uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(target.data()), nullptr, nullptr, nullptr};
  // The stride is the coded width. It fits out directly only when there is no turn; otherwise the
  // picture goes into turned, which has the coded size.
  int dstStride[4] = {s.codedWidth * 4, 0, 0, 0};
  sws_scale(s.sws, f->data, f->linesize, 0, f->height, dst, dstStride);
  av_frame_unref(f);
  if (rotation != 0) {
    // The upright picture is written into out with its own stride of s.width * 4.
    rotatePicture(reinterpret_cast<const uint8_t*>(s.turned.data()), s.codedWidth * 4, s.codedWidth, s.codedHeight, 4,
                  rotation, reinterpret_cast<uint8_t*>(out.data()), s.width * 4);
  }
  return true;
}

}  // namespace vorna::host::media
