/*
 * Turns ARGB32 or ready-made YUV pictures plus a music file into one video-and-AAC file, written
 * to a temporary path that becomes the target only when finish() succeeds. The constructor decodes
 * and trims the music into an interleaved float buffer, opens both encoders, adds their streams
 * and writes the header, in that order. Each write() encodes a picture, counts it, and then feeds
 * the AAC encoder enough sound to reach the same time, so packets of both streams reach the
 * interleaving muxer close together.
 */
#include "host/edit/edit_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/cli.h"
#include "host/media/audio_source.h"
#include "host/media/av_handles.h"
#include "host/media/frame_encoder.h"
#include "host/media/probe.h"
#include "platform/fs/files.h"

namespace vorna::host::edit {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& reason, int code = kExitFailure) {
  throw CommandError(what, reason, code);
}

}  // namespace

struct EditEncoder::State {
  std::string target;
  EncoderSettings settings;
  fs::SafeOutputFile file;
  AVFormatContext* out = nullptr;
  bool headerWritten = false;
  bool finished = false;

  std::unique_ptr<media::FrameEncoder> video;
  AVStream* videoStream = nullptr;
  // Pictures encoded so far; this is also the next picture's pts in 1/rate units, and it decides
  // how far the sound is sent.
  int64_t frames = 0;

  media::CodecContextPtr audio;
  AVStream* audioStream = nullptr;
  media::FramePtr sound = media::makeFrame();
  std::vector<float> pcm;  // the music, interleaved, cut and faded
  int channels = 0;
  int sampleRate = 0;
  int64_t samplesSent = 0;  // frames of pcm given to the encoder
  bool audioFlushed = false;

  media::PacketPtr packet = media::makePacket();

  // Runs whether or not finish() succeeded; the I/O context is closed before the format context
  // that holds it is freed.
  ~State() {
    if (out) {
      if (out->pb) avio_closep(&out->pb);
      avformat_free_context(out);
    }
    // file (SafeOutputFile) removes the temporary file unless committed.
  }

  // Reads the music from its start and keeps exactly duration × sampleRate frames, converting
  // 8-bit unsigned samples around 128, and any other width as native 16-bit signed, to floats in
  // [-1, 1). For 2.5 s of stereo at 44100 Hz that is 110250 frames, 220500 floats; decoded sound
  // past the limit is ignored.
  void loadMusic() {
    media::AudioSource source(settings.music);
    const media::AudioFormat& f = source.format();
    channels = f.channels;
    sampleRate = static_cast<int>(f.sampleRate);
    const int64_t wanted = std::llround(settings.duration * sampleRate);
    pcm.reserve(static_cast<size_t>(std::max<int64_t>(wanted, 0)) * channels);
    const size_t limit = static_cast<size_t>(std::max<int64_t>(wanted, 0)) * channels;
    source.run(0, [&](const uint8_t* data, size_t bytes, int64_t, int64_t) {
      if (f.bitsPerSample == 8) {
        for (size_t i = 0; i < bytes && pcm.size() < limit; ++i) pcm.push_back((data[i] - 128) / 128.0f);
      } else {
        for (size_t i = 0; i + 1 < bytes && pcm.size() < limit; i += 2) {
          int16_t v;
          std::memcpy(&v, data + i, 2);
          pcm.push_back(v / 32768.0f);
        }
      }
    });
    pcm.resize(limit, 0.0f);  // music shorter than the edit: silence after it
    const int64_t total = static_cast<int64_t>(pcm.size()) / channels;
    // The fade is capped at the kept length and scales the last frames down linearly without
    // reaching zero: with a fade of 3 frames the gains are 3/4, 2/4 and 1/4.
    const int64_t fade = std::min<int64_t>(total, std::llround(settings.fadeSeconds * sampleRate));
    for (int64_t i = 0; i < fade; ++i) {
      const float gain = static_cast<float>(fade - i) / static_cast<float>(fade + 1);
      const int64_t frame = total - fade + i;
      for (int c = 0; c < channels; ++c) pcm[static_cast<size_t>(frame * channels + c)] *= gain;
    }
  }

  // Prefers libx264 with CRF 20 and the settings' preset; without it, the container's default
  // video encoder is used with no options. The time base is the inverse of the frame rate, so 25/1
  // gives 1/25 and each picture's pts is its index.
  void openVideo() {
    media::EncoderSetup setup;
    setup.codec = avcodec_find_encoder_by_name("libx264");
    // 4:2:0, what players take; odd sides are padded to even, the edge repeated.
    setup.format = AV_PIX_FMT_YUV420P;
    AVDictionary* options = nullptr;
    if (setup.codec) {
      av_dict_set(&options, "crf", "20", 0);
      av_dict_set(&options, "preset", settings.preset.c_str(), 0);
    } else {
      setup.codec = avcodec_find_encoder(out->oformat->video_codec);
      if (!setup.codec) fail(target, std::string("no video encoder for a ") + out->oformat->name + " file");
    }
    setup.width = settings.width;
    setup.height = settings.height;
    setup.timeBase = AVRational{settings.rateDen, settings.rateNum};
    setup.frameRate = AVRational{settings.rateNum, settings.rateDen};
    setup.globalHeader = (out->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    // The options dictionary is freed on both the throwing and the normal path.
    try {
      video = std::make_unique<media::FrameEncoder>(target, setup, &options);
    } catch (...) {
      av_dict_free(&options);
      throw;
    }
    av_dict_free(&options);
    videoStream = avformat_new_stream(out, nullptr);
    if (!videoStream || avcodec_parameters_from_context(videoStream->codecpar, video->context()) < 0)
      fail(target, "out of memory");
    // These are starting values only; avformat_write_header may replace the stream's time base,
    // which is why mux rescales every packet.
    videoStream->time_base = video->context()->time_base;
    videoStream->avg_frame_rate = video->context()->framerate;
  }

  // Muxes the packets of one encoder.
  void mux(AVPacket* p, const AVCodecContext* codec, const AVStream* stream) {
    av_packet_rescale_ts(p, codec->time_base, stream->time_base);
    p->stream_index = stream->index;
    const int wr = av_interleaved_write_frame(out, p);
    if (wr < 0) fail(target, "cannot write: " + media::avErrorText(wr));
  }

  // Planar float AAC at the music's own rate and channel count, 96 kb/s per channel (192000 for
  // stereo). A time base of 1/sampleRate makes each sound frame's pts equal to its sample offset.
  void openAudio() {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) fail(target, "no AAC encoder");
    audio.reset(avcodec_alloc_context3(codec));
    if (!audio) fail(target, "out of memory");
    audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio->sample_rate = sampleRate;
    av_channel_layout_default(&audio->ch_layout, channels);
    audio->bit_rate = 96000 * channels;
    audio->time_base = AVRational{1, sampleRate};
    if (out->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(audio.get(), codec, nullptr);
    if (rc < 0) fail(target, "cannot open the AAC encoder: " + media::avErrorText(rc));
    audioStream = avformat_new_stream(out, nullptr);
    if (!audioStream || avcodec_parameters_from_context(audioStream->codecpar, audio.get()) < 0)
      fail(target, "out of memory");
    audioStream->time_base = audio->time_base;
  }

  // Pulls every packet the encoder has ready. EAGAIN means it needs more input and EOF means a
  // flushed encoder is empty; both end the loop normally.
  void drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
      const int rc = avcodec_receive_packet(codec, packet.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      if (rc < 0) fail(target, "cannot encode: " + media::avErrorText(rc));
      mux(packet.get(), codec, stream);
    }
  }

  media::FrameEncoder::PacketSink videoSink() {
    return [this](AVPacket* p) { mux(p, video->context(), videoStream); };
  }

  // After each picture the sound keeps pace, so the file interleaves well.
  void pictureDone() {
    // Example: at 25/1, after the 50th picture the sound is sent up to 2.0 s, which is 88200
    // frames at 44100 Hz.
    ++frames;
    sendAudio(static_cast<double>(frames) * settings.rateDen / settings.rateNum);
  }

  // Sends the sound up to `seconds` (all of it when negative) to the encoder.
  void sendAudio(double seconds) {
    // Once the end-of-stream marker has been sent, further calls are ignored.
    if (!audio || audioFlushed) return;
    const int64_t total = static_cast<int64_t>(pcm.size()) / channels;
    // The target is truncated to whole samples and never goes past the music buffer.
    const int64_t until = seconds < 0 ? total : std::min(total, static_cast<int64_t>(seconds * sampleRate));
    const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
    while (samplesSent < until || (seconds < 0 && samplesSent < total)) {
      // Whole frames are sent even if that passes `until` by up to frameSize - 1 samples; only the
      // last frame of the buffer can be short.
      const int n = static_cast<int>(std::min<int64_t>(frameSize, total - samplesSent));
      if (n <= 0) break;
      av_frame_unref(sound.get());
      sound->format = AV_SAMPLE_FMT_FLTP;
      sound->sample_rate = sampleRate;
      av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
      sound->nb_samples = n;
      if (av_frame_get_buffer(sound.get(), 0) < 0) fail(target, "out of memory");
      for (int c = 0; c < channels; ++c) {
        float* dst = reinterpret_cast<float*>(sound->data[c]);
        for (int i = 0; i < n; ++i) dst[i] = pcm[static_cast<size_t>((samplesSent + i) * channels + c)];
      }
      sound->pts = samplesSent;
      samplesSent += n;
      const int rc = avcodec_send_frame(audio.get(), sound.get());
      if (rc < 0) fail(target, "cannot encode the sound: " + media::avErrorText(rc));
      drain(audio.get(), audioStream);
    }
    // Negative seconds means flush: after the last samples, a null frame tells the encoder to emit
    // everything it holds.
    if (seconds < 0) {
      avcodec_send_frame(audio.get(), nullptr);
      drain(audio.get(), audioStream);
      audioFlushed = true;
    }
  }
};

// An empty size, or a name whose format lacks a default video or audio codec or writes no file, is
// a usage error raised before any file exists. The music is decoded before the temporary file
// opens, and both streams must exist before avio_open and the header.
EditEncoder::EditEncoder(const std::string& target, const EncoderSettings& settings) : s_(std::make_unique<State>()) {
  State& s = *s_;
  s.target = target;
  s.settings = settings;
  if (settings.width <= 0 || settings.height <= 0) fail(target, "the output size is empty", kExitUsage);
  int rc = avformat_alloc_output_context2(&s.out, nullptr, nullptr, target.c_str());
  if (rc < 0 || !s.out || s.out->oformat->video_codec == AV_CODEC_ID_NONE ||
      s.out->oformat->audio_codec == AV_CODEC_ID_NONE || (s.out->oformat->flags & AVFMT_NOFILE)) {
    fail(target, "name a video file with sound (.mp4, .mkv, .mov)", kExitUsage);
  }
  s.loadMusic();
  if (!s.file.open(target)) fail(target, s.file.error());
  s.openVideo();
  s.openAudio();
  rc = avio_open(&s.out->pb, s.file.writePath().c_str(), AVIO_FLAG_WRITE);
  if (rc < 0) fail(target, media::avErrorText(rc));
  rc = avformat_write_header(s.out, nullptr);
  if (rc < 0) fail(target, "cannot start the file: " + media::avErrorText(rc));
  s.headerWritten = true;
}

EditEncoder::~EditEncoder() = default;

void EditEncoder::write(const dxt::Surface& frame) {
  State& s = *s_;
  if (frame.width != s.settings.width || frame.height != s.settings.height) fail(s.target, "a frame has another size");
  s.video->encode(frame, s.frames, s.videoSink());
  s.pictureDone();
}

int EditEncoder::pixelFormat() const { return s_->video->context()->pix_fmt; }

bool EditEncoder::padded() const { return s_->video->padded(); }

void EditEncoder::write(AVFrame* picture) {
  State& s = *s_;
  s.video->encode(picture, s.frames, s.videoSink());
  s.pictureDone();
}

// Order matters here. Video is drained first, then the sound is completed and flushed, so the
// trailer sees every packet. The I/O is closed before commit, so the moved file is complete. A
// failure leaves finished false and the temporary file uncommitted.
void EditEncoder::finish() {
  State& s = *s_;
  if (s.finished) return;
  s.video->flush(s.videoSink());
  s.sendAudio(-1);
  int rc = av_write_trailer(s.out);
  if (rc < 0) fail(s.target, "cannot finish the file: " + media::avErrorText(rc));
  rc = avio_closep(&s.out->pb);
  if (rc < 0) fail(s.target, "cannot write: " + media::avErrorText(rc));
  if (!s.file.commit()) fail(s.target, s.file.error());
  s.finished = true;
}

}  // namespace vorna::host::edit
