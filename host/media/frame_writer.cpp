/*
 * Picks what kind of output a target names and writes frames to it. outputKindFor() sorts a name
 * into a video, a single picture or a numbered sequence, and the constructor builds either a
 * VideoOutput or a FrameEncoder feeding a PictureOutput. write() checks each frame against the
 * first size, then either passes its time on to the video or numbers the encoded picture from
 * firstNumber. finish() must come last: it drains the video or the picture encoder and commits the
 * pictures.
 */
#include "host/media/frame_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "host/media/frame_encoder.h"
#include "host/media/media_error.h"
#include "host/media/picture_output.h"
#include "host/media/sequence.h"
#include "host/media/video_output.h"

namespace vorna::host::media {

namespace {

namespace stdfs = std::filesystem;

const char* const kFormatsHint = "name a .mp4, .mkv or .mov video, a .png picture or a pattern such as out_%04d.png";

// The codec is guessed from the file's extension through the image2 muxer. The result is
// AV_CODEC_ID_NONE when that muxer is absent or the extension names no picture type.
AVCodecID imageCodecFor(const std::string& path) {
  const AVOutputFormat* image2 = av_guess_format("image2", nullptr, nullptr);
  return image2 ? av_guess_codec(image2, nullptr, path.c_str(), nullptr, AVMEDIA_TYPE_VIDEO) : AV_CODEC_ID_NONE;
}

// Errors default to kExitFailure; the problems with names and options below pass kExitUsage
// instead.
[[noreturn]] void fail(const std::string& target, const std::string& reason, int code = kExitFailure) {
  throw MediaError(target, reason, code);
}

}  // namespace

OutputKind outputKindFor(const std::string& path) {
  if (isSequencePattern(path)) {
    if (stdfs::path(path).parent_path().string().find('%') != std::string::npos) {
      fail(path, "the frame number of a sequence goes in the file name, not its folder", kExitUsage);
    }
    // Both an id and an encoder for it are needed, so a known picture type that this build cannot
    // write is refused here, before any frame is read.
    if (imageCodecFor(path) == AV_CODEC_ID_NONE || !avcodec_find_encoder(imageCodecFor(path))) {
      fail(path, std::string("cannot tell the picture type from the name; ") + kFormatsHint, kExitUsage);
    }
    return OutputKind::Sequence;
  }
  const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
  if (!format) fail(path, std::string("cannot tell the output format from the name; ") + kFormatsHint, kExitUsage);
  if (std::strcmp(format->name, "image2") == 0) {
    if (!avcodec_find_encoder(imageCodecFor(path))) fail(path, "no encoder for this picture type", kExitUsage);
    return OutputKind::Picture;
  }
  // A container with no default video codec (an audio-only format) is refused rather than opened.
  if (format->video_codec == AV_CODEC_ID_NONE) {
    fail(path, std::string("a ") + format->name + " file holds no video; " + kFormatsHint, kExitUsage);
  }
  return OutputKind::Video;
}

void checkVideoEncoding(const VideoEncoding& e) {
  static const char* const codecs[] = {"h264", "h265", "vp9", "prores"};
  static const char* const presets[] = {"ultrafast", "superfast", "veryfast", "faster",   "fast",
                                        "medium",    "slow",      "slower",   "veryslow", "placebo"};
  // An empty codec stands for h264, and a negative crf means none was given.
  const std::string codec = e.codec.empty() ? "h264" : e.codec;
  if (std::none_of(std::begin(codecs), std::end(codecs), [&](const char* c) { return codec == c; })) {
    fail("--codec " + e.codec, "unknown codec; known: h264, h265, vp9, prores", kExitUsage);
  }
  if (e.crf >= 0) {
    if (codec == "prores") fail("--crf", "prores takes no crf", kExitUsage);
    // vp9 takes a crf from 0 to 63, h264 and h265 from 0 to 51; prores was refused above.
    const int top = codec == "vp9" ? 63 : 51;
    if (e.crf > top)
      fail("--crf " + std::to_string(e.crf), codec + " takes a crf of 0 to " + std::to_string(top), kExitUsage);
  }
  if (!e.preset.empty()) {
    if (codec != "h264" && codec != "h265") fail("--preset", codec + " takes no preset", kExitUsage);
    if (std::none_of(std::begin(presets), std::end(presets), [&](const char* p) { return e.preset == p; })) {
      fail("--preset " + e.preset,
           "unknown preset; known: ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, veryslow, "
           "placebo",
           kExitUsage);
    }
  }
}

std::vector<std::string> FrameWriter::outputFiles(const std::string& target, int64_t firstNumber, int64_t frameCount) {
  if (isSequencePattern(target)) return sequenceFiles(target, firstNumber, frameCount);
  return {target};
}

struct FrameWriter::State {
  WriterSettings settings;
  // Pictures and sequences.
  std::unique_ptr<FrameEncoder> pictureEncoder;
  std::unique_ptr<PictureOutput> pictures;
  // Videos.
  std::unique_ptr<VideoOutput> video;
  int64_t lastTime = INT64_MIN;
  // An empty list that lets notes() return a reference for outputs that are not videos.
  std::vector<std::string> none;
};

FrameWriter::FrameWriter(const std::string& target, const WriterSettings& settings)
    : target_(target), kind_(outputKindFor(target)), s_(std::make_unique<State>()) {
  State& s = *s_;
  s.settings = settings;
  if (settings.width <= 0 || settings.height <= 0 || settings.rateNum <= 0 || settings.rateDen <= 0) {
    fail(target, "no frame size or rate to write");
  }
  if (kind_ == OutputKind::Video) {
    s.video = std::make_unique<VideoOutput>(target, settings);
    return;
  }
  // Pictures keep their exact size: PNG keeps RGBA, other types their
  // encoder's nearest format to ours.
  const AVCodecID id = imageCodecFor(target);
  const AVCodec* codec = avcodec_find_encoder(id);
  if (!codec) fail(target, "no encoder for this picture type", kExitUsage);
  EncoderSetup setup;
  setup.codec = codec;
  setup.format = AV_PIX_FMT_RGBA;
  if (id != AV_CODEC_ID_PNG && codec->pix_fmts) {
    // The true argument tells libavcodec the source has alpha, so the chosen format keeps it where
    // the encoder allows.
    setup.format = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_RGB32, 1, nullptr);
  }
  setup.width = settings.width;
  setup.height = settings.height;
  setup.frameRate = AVRational{settings.rateNum, settings.rateDen};
  // The time base is the inverse of the rate, so one pts unit is one frame. At 30000/1001 it is
  // 1001/30000, and the frame index can serve as pts.
  setup.timeBase = AVRational{settings.rateDen, settings.rateNum};
  s.pictures = std::make_unique<PictureOutput>(target, kind_ == OutputKind::Sequence);
  s.pictureEncoder = std::make_unique<FrameEncoder>(target, setup);
}

FrameWriter::~FrameWriter() = default;

const std::vector<std::string>& FrameWriter::notes() const { return s_->video ? s_->video->notes() : s_->none; }

void FrameWriter::write(const dxt::Surface& frame) { write(frame, frames_); }

void FrameWriter::write(const dxt::Surface& frame, int64_t time, int64_t duration) {
  State& s = *s_;
  if (frame.width != s.settings.width || frame.height != s.settings.height) {
    fail(target_, "a frame of another size than the first");
  }
  if (kind_ == OutputKind::Picture && frames_ > 0) {
    fail(target_, "a single picture holds one frame; name a sequence such as out_%04d.png", kExitUsage);
  }
  if (s.video) {
    // Times only go forward: a repeated or earlier time moves one unit on.
    if (s.lastTime != INT64_MIN && time <= s.lastTime) time = s.lastTime + 1;
    s.lastTime = time;
    s.video->write(frame, time, duration);
  } else {
    // Pictures are numbered in order from the first number; their own times do not matter.
    s.pictureEncoder->encode(frame, frames_, [&](AVPacket* p) {
      // The packet's pts is the frame index, so with firstNumber 1 the third frame (pts 2) is
      // written as number 3; frames_ stands in when the packet has no pts.
      s.pictures->write(p->data, static_cast<size_t>(p->size),
                        s.settings.firstNumber + (p->pts != AV_NOPTS_VALUE ? p->pts : frames_));
    });
  }
  ++frames_;
}

void FrameWriter::finish() {
  State& s = *s_;
  if (s.video) {
    s.video->finish();
    return;
  }
  // Flushing hands out the packets the encoder still holds before the pictures are committed.
  s.pictureEncoder->flush([&](AVPacket* p) {
    s.pictures->write(p->data, static_cast<size_t>(p->size),
                      s.settings.firstNumber + (p->pts != AV_NOPTS_VALUE ? p->pts : frames_));
  });
  // A single picture with no frame fails before commit, so nothing is committed.
  if (kind_ == OutputKind::Picture && frames_ == 0) fail(target_, "no frame to write");
  s.pictures->commit();
}

}  // namespace vorna::host::media
