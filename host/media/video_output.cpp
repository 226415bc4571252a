/*
 * Builds a video file from frames. The constructor picks an encoder that the container (guessed
 * from the target's name) can hold, then opens a FrameEncoder and one video stream, adds audio
 * tracks when asked, and writes the header into the SafeOutputFile's write path. write() records
 * each frame's duration and hands the frame to the encoder, whose packets come back through
 * writePacket for muxing, with the audio pumped behind them. finish() drains everything, writes
 * the trailer and only then commits the file over the target.
 */
#include "host/media/video_output.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

#include "host/media/media_error.h"
#include "host/media/probe.h"

namespace vorna::host::media {

namespace {

// The encoder to open and the pixel format to feed it; YUV420P unless chooseEncoder picks another.
struct Encoder {
  const AVCodec* codec = nullptr;
  AVPixelFormat format = AV_PIX_FMT_YUV420P;
};

// Maps the user's codec word to an FFmpeg encoder name; an unknown word gives nullptr, which
// chooseEncoder reports as not installed.
const char* encoderNameFor(const std::string& codec) {
  if (codec == "h264") return "libx264";
  if (codec == "h265") return "libx265";
  if (codec == "vp9") return "libvpx-vp9";
  if (codec == "prores") return "prores_ks";
  return nullptr;
}

// A null pix_fmts list declares no formats and is taken as accepting any; a list ends at
// AV_PIX_FMT_NONE.
bool takes(const AVCodec* codec, AVPixelFormat format) {
  if (!codec->pix_fmts) return true;
  for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
    if (*f == format) return true;
  }
  return false;
}

// An asked-for codec must be installed and fit the container, else MediaError (exit 2 for a
// misfit). With none asked, libx264 is tried when the container holds H.264; if that is absent or
// refused, the container's default video encoder is used.
Encoder chooseEncoder(const std::string& target, const AVOutputFormat* of, const VideoEncoding& encoding) {
  Encoder e;
  if (!encoding.codec.empty()) {
    const char* name = encoderNameFor(encoding.codec);
    e.codec = name ? avcodec_find_encoder_by_name(name) : nullptr;
    if (!e.codec) throw MediaError(target, "no " + encoding.codec + " encoder is installed");
    if (avformat_query_codec(of, e.codec->id, FF_COMPLIANCE_NORMAL) != 1) {
      // Name the outputs that can hold it.
      std::string fits;
      // Each candidate that holds the codec is listed, e.g. ".mp4, .mkv".
      for (const char* ext : {"mp4", "mov", "mkv", "webm"}) {
        const AVOutputFormat* other = av_guess_format(nullptr, (std::string("x.") + ext).c_str(), nullptr);
        if (other && avformat_query_codec(other, e.codec->id, FF_COMPLIANCE_NORMAL) == 1)
          fits += (fits.empty() ? "." : ", .") + std::string(ext);
      }
      throw MediaError(target,
                       std::string("the ") + of->name + " format cannot hold " + encoding.codec +
                           (fits.empty() ? std::string() : " (" + fits + " can)"),
                       kExitUsage);
    }
  } else if (avformat_query_codec(of, AV_CODEC_ID_H264, FF_COMPLIANCE_NORMAL) == 1) {
    e.codec = avcodec_find_encoder_by_name("libx264");
  }
  if (!e.codec) {
    e.codec = avcodec_find_encoder(of->video_codec);
    if (!e.codec) throw MediaError(target, std::string("no video encoder for a ") + of->name + " file");
  }
  // 4:2:0, what players expect; ProRes is 4:2:2 by nature; else the
  // encoder's nearest format to ours.
  if (e.codec->id == AV_CODEC_ID_PRORES) {
    e.format = AV_PIX_FMT_YUV422P10LE;
  } else if (!takes(e.codec, AV_PIX_FMT_YUV420P)) {
    e.format = avcodec_find_best_pix_fmt_of_list(e.codec->pix_fmts, AV_PIX_FMT_RGB32, 0, nullptr);
  }
  return e;
}

// A negative crf means unset: the defaults are 20 for libx264, 24 for libx265 and 31 for
// libvpx-vp9, with preset medium; other encoders get no options.
void setOptions(const AVCodec* codec, const VideoEncoding& encoding, AVDictionary** options) {
  const std::string name = codec->name;
  if (name == "libx264" || name == "libx265") {
    const int crf = encoding.crf >= 0 ? encoding.crf : (name == "libx264" ? 20 : 24);
    av_dict_set_int(options, "crf", crf, 0);
    av_dict_set(options, "preset", encoding.preset.empty() ? "medium" : encoding.preset.c_str(), 0);
    if (name == "libx265") av_dict_set(options, "x265-params", "log-level=none", 0);
  } else if (name == "libvpx-vp9") {
    av_dict_set_int(options, "crf", encoding.crf >= 0 ? encoding.crf : 31, 0);
    // A bitrate of 0 lets crf alone set libvpx-vp9's quality.
    av_dict_set(options, "b", "0", 0);
    av_dict_set(options, "deadline", "good", 0);
    av_dict_set(options, "cpu-used", "4", 0);
    av_dict_set(options, "row-mt", "1", 0);
  }
}

}  // namespace

VideoOutput::VideoOutput(const std::string& target, const WriterSettings& settings) : target_(target) {
  AVFormatContext* raw = nullptr;
  int rc = avformat_alloc_output_context2(&raw, nullptr, nullptr, target.c_str());
  if (rc < 0 || !raw) throw MediaError(target, "cannot tell the output format from the name", kExitUsage);
  mux_.reset(raw);
  const AVOutputFormat* of = mux_->oformat;
  // The encoder is chosen before file_ is opened, so a codec the container cannot hold fails
  // first.
  const Encoder chosen = chooseEncoder(target, of, settings.encoding);
  if (!file_.open(target)) throw MediaError(target, file_.error());

  EncoderSetup setup;
  setup.codec = chosen.codec;
  setup.format = chosen.format;
  setup.width = settings.width;
  setup.height = settings.height;
  setup.frameRate = AVRational{settings.rateNum, settings.rateDen};
  // Without a valid time base in the settings, one tick per frame: a rate of 30000/1001 gives
  // 1001/30000.
  setup.timeBase = settings.timeBaseNum > 0 && settings.timeBaseDen > 0
                       ? AVRational{settings.timeBaseNum, settings.timeBaseDen}
                       : AVRational{settings.rateDen, settings.rateNum};
  setup.globalHeader = (of->flags & AVFMT_GLOBALHEADER) != 0;
  AVDictionary* options = nullptr;
  setOptions(chosen.codec, settings.encoding, &options);
  try {
    encoder_ = std::make_unique<FrameEncoder>(target, setup, &options);
  } catch (...) {
    av_dict_free(&options);
    throw;
  }
  av_dict_free(&options);
  if (encoder_->padded()) {
    notes_.push_back("frames of " + std::to_string(settings.width) + "x" + std::to_string(settings.height) +
                     " are encoded at " + std::to_string(encoder_->context()->width) + "x" +
                     std::to_string(encoder_->context()->height) + ", the edge repeated, as " +
                     av_get_pix_fmt_name(chosen.format) + " needs even sides");
  }

  stream_ = avformat_new_stream(mux_.get(), nullptr);
  if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, encoder_->context()) < 0) {
    throw MediaError(target, "out of memory");
  }
  stream_->time_base = encoder_->context()->time_base;
  stream_->avg_frame_rate = encoder_->context()->framerate;
  // HEVC in MP4 and MOV plays on Apple's players only under this tag.
  if (chosen.codec->id == AV_CODEC_ID_HEVC && (!std::strcmp(of->name, "mp4") || !std::strcmp(of->name, "mov"))) {
    stream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
  }

  // Audio streams must be added before avformat_write_header, which needs every stream in place.
  if (!settings.audioFrom.empty()) {
    audio_ = std::make_unique<AudioTracks>(settings.audioFrom, mux_.get(), target, settings.audioStart,
                                           settings.audioLength);
  }
  if (!(of->flags & AVFMT_NOFILE)) {
    // The muxer writes to the temporary path; finish() commits it over the target.
    rc = avio_open(&mux_->pb, file_.writePath().c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) throw MediaError(target, avErrorText(rc));
  }
  rc = avformat_write_header(mux_.get(), nullptr);
  if (rc < 0) throw MediaError(target, "cannot start the file: " + avErrorText(rc));
}

VideoOutput::~VideoOutput() = default;

void VideoOutput::writePacket(AVPacket* packet) {
  // The encoder forgets how long a frame lasts; the muxer needs it for the last one.
  if (auto it = durations_.find(packet->pts); it != durations_.end()) {
    // The map is keyed by pts in the encoder's time base, so the lookup must precede the rescale;
    // erasing keeps only frames still inside the encoder.
    packet->duration = it->second;
    durations_.erase(it);
  }
  av_packet_rescale_ts(packet, encoder_->context()->time_base, stream_->time_base);
  packet->stream_index = stream_->index;
  // The packet's time in AV_TIME_BASE units (0 without a pts) is how far the audio is pumped after
  // it, keeping the two interleaved.
  const int64_t at = packet->pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(packet->pts, stream_->time_base, AV_TIME_BASE_Q);
  const int rc = av_interleaved_write_frame(mux_.get(), packet);
  if (rc < 0) throw MediaError(target_, "cannot write: " + avErrorText(rc));
  if (audio_) audio_->pump(at);
}

void VideoOutput::write(const dxt::Surface& frame, int64_t time, int64_t duration) {
  if (duration > 0) durations_[time] = duration;
  encoder_->encode(frame, time, [this](AVPacket* p) { writePacket(p); });
}

void VideoOutput::finish() {
  // The encoder's held packets and the audio's remainder must reach the muxer before the trailer;
  // the commit comes last, so the target is replaced only after every write succeeded.
  encoder_->flush([this](AVPacket* p) { writePacket(p); });
  if (audio_) audio_->finish();
  int rc = av_write_trailer(mux_.get());
  if (rc < 0) throw MediaError(target_, "cannot finish the file: " + avErrorText(rc));
  if (!(mux_->oformat->flags & AVFMT_NOFILE)) {
    rc = avio_closep(&mux_->pb);
    if (rc < 0) throw MediaError(target_, "cannot write: " + avErrorText(rc));
  }
  if (!file_.commit()) throw MediaError(target_, file_.error());
}

}  // namespace vorna::host::media
