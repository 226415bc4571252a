#include "host/media/frame_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/cli.h"
#include "host/media/frame_reader.h"
#include "host/media/probe.h"
#include "platform/fs/files.h"

namespace vorna::host::media {

namespace {

namespace stdfs = std::filesystem;

const char* const kFormatsHint = "name a .mp4, .mkv or .mov video, a .png picture or a pattern such as out_%04d.png";

AVCodecID imageCodecFor(const std::string& path) {
  const AVOutputFormat* image2 = av_guess_format("image2", nullptr, nullptr);
  return image2 ? av_guess_codec(image2, nullptr, path.c_str(), nullptr, AVMEDIA_TYPE_VIDEO) : AV_CODEC_ID_NONE;
}

[[noreturn]] void fail(const std::string& target, const std::string& reason, int code = kExitFailure) {
  throw CommandError(target, reason, code);
}

// Converts ARGB32 frames into an encoder's pixel format.
struct Converter {
  SwsContext* sws = nullptr;
  AVFrame* frame = nullptr;
  ~Converter() {
    sws_freeContext(sws);
    av_frame_free(&frame);
  }
  void init(const std::string& target, int width, int height, AVPixelFormat format) {
    frame = av_frame_alloc();
    if (!frame) fail(target, "out of memory");
    frame->format = format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0) fail(target, "out of memory");
    sws = sws_getContext(width, height, AV_PIX_FMT_RGB32, width, height, format, SWS_BICUBIC | SWS_ACCURATE_RND,
                         nullptr, nullptr, nullptr);
    if (!sws) fail(target, std::string("cannot convert frames to ") + av_get_pix_fmt_name(format));
  }
  AVFrame* convert(const std::string& target, const dxt::Surface& in, int64_t pts) {
    if (av_frame_make_writable(frame) < 0) fail(target, "out of memory");
    const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(in.pixels), nullptr, nullptr, nullptr};
    const int srcStride[4] = {static_cast<int>(in.stride * 4), 0, 0, 0};
    sws_scale(sws, src, srcStride, 0, in.height, frame->data, frame->linesize);
    frame->pts = pts;
    return frame;
  }
};

bool writeWholeFile(const std::string& path, const uint8_t* data, size_t size, std::string* why) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *why = std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(data, 1, size, f) == size;
  int err = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) *why = std::strerror(err);
  return ok;
}

}  // namespace

OutputKind outputKindFor(const std::string& path) {
  if (isSequencePattern(path)) {
    if (stdfs::path(path).parent_path().string().find('%') != std::string::npos) {
      fail(path, "the frame number of a sequence goes in the file name, not its folder", kExitUsage);
    }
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
  if (format->video_codec == AV_CODEC_ID_NONE) {
    fail(path, std::string("a ") + format->name + " file holds no video; " + kFormatsHint, kExitUsage);
  }
  return OutputKind::Video;
}

struct FrameWriter::State {
  std::string target;
  WriterSettings settings;
  Converter converter;
  AVCodecContext* encoder = nullptr;
  AVPacket* packet = nullptr;

  // Pictures and sequences.
  fs::SafeOutputFile file;           // a single picture
  std::string seqDir;                // the sequence's folder
  std::string tempDir;               // its temporary folder inside it
  std::vector<std::string> written;  // names written into tempDir
  std::vector<std::string> moved;    // names moved into seqDir

  // Videos.
  AVFormatContext* out = nullptr;
  AVStream* videoStream = nullptr;
  bool headerWritten = false;

  // The audio source: stream copy, or decode + resample + AAC.
  AVFormatContext* audioIn = nullptr;
  int audioIndex = -1;
  AVStream* audioStream = nullptr;
  int64_t audioOffset = 0;  // the source video's start time, in the audio stream's time base
  bool audioDone = true;
  AVCodecContext* audioDecoder = nullptr;
  AVCodecContext* audioEncoder = nullptr;
  SwrContext* swr = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* audioFrame = nullptr;
  AVPacket* audioPacket = nullptr;
  int64_t audioSamples = 0;  // samples sent to the audio encoder

  ~State() {
    av_packet_free(&audioPacket);
    av_frame_free(&audioFrame);
    av_audio_fifo_free(fifo);
    swr_free(&swr);
    avcodec_free_context(&audioEncoder);
    avcodec_free_context(&audioDecoder);
    avformat_close_input(&audioIn);
    av_packet_free(&packet);
    avcodec_free_context(&encoder);
    if (out) {
      if (!(out->oformat->flags & AVFMT_NOFILE)) avio_closep(&out->pb);
      avformat_free_context(out);
    }
    // Anything not moved into place goes; the SafeOutputFile removes its own.
    if (!tempDir.empty()) {
      std::error_code ec;
      stdfs::remove_all(tempDir, ec);
    }
    for (const auto& name : moved) {
      std::error_code ec;
      stdfs::remove(stdfs::path(seqDir) / name, ec);
    }
  }

  void openImageEncoder(const std::string& path) {
    AVCodecID id = imageCodecFor(path);
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) fail(target, "no encoder for this picture type", kExitUsage);
    AVPixelFormat format = AV_PIX_FMT_RGBA;
    if (id != AV_CODEC_ID_PNG && codec->pix_fmts) {
      format = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_RGB32, 1, nullptr);
    }
    openEncoder(codec, format);
  }

  void openEncoder(const AVCodec* codec, AVPixelFormat format, AVDictionary** options = nullptr) {
    encoder = avcodec_alloc_context3(codec);
    packet = av_packet_alloc();
    if (!encoder || !packet) fail(target, "out of memory");
    encoder->width = settings.width;
    encoder->height = settings.height;
    encoder->pix_fmt = format;
    encoder->framerate = AVRational{settings.rateNum, settings.rateDen};
    encoder->time_base = AVRational{settings.rateDen, settings.rateNum};
    encoder->sample_aspect_ratio = AVRational{1, 1};
    if (out && (out->oformat->flags & AVFMT_GLOBALHEADER)) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(encoder, codec, options);
    if (rc < 0) fail(target, std::string("cannot open the ") + codec->name + " encoder: " + avErrorText(rc));
    converter.init(target, settings.width, settings.height, format);
  }

  void openVideo() {
    int rc = avformat_alloc_output_context2(&out, nullptr, nullptr, target.c_str());
    if (rc < 0 || !out) fail(target, "cannot tell the output format from the name", kExitUsage);
    if (!file.open(target)) fail(target, file.error());

    const AVOutputFormat* of = out->oformat;
    const AVCodec* codec = nullptr;
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    AVDictionary* options = nullptr;
    if (avformat_query_codec(of, AV_CODEC_ID_H264, FF_COMPLIANCE_NORMAL) == 1)
      codec = avcodec_find_encoder_by_name("libx264");
    if (codec) {
      // 4:2:0 needs even sides; odd ones keep their size in 4:4:4.
      if (settings.width % 2 || settings.height % 2) format = AV_PIX_FMT_YUV444P;
      av_dict_set(&options, "crf", "20", 0);
      av_dict_set(&options, "preset", "medium", 0);
    } else {
      codec = avcodec_find_encoder(of->video_codec);
      if (!codec) fail(target, std::string("no video encoder for a ") + of->name + " file");
      // 4:2:0 where the encoder takes it (what players expect), else its
      // nearest format to ours.
      bool has420 = !codec->pix_fmts;
      for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f) has420 = has420 || *f == format;
      if (codec->pix_fmts && (!has420 || settings.width % 2 || settings.height % 2)) {
        format = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_RGB32, 0, nullptr);
      }
    }
    videoStream = avformat_new_stream(out, nullptr);
    if (!videoStream) fail(target, "out of memory");
    try {
      openEncoder(codec, format, &options);
    } catch (...) {
      av_dict_free(&options);
      throw;
    }
    av_dict_free(&options);
    if (avcodec_parameters_from_context(videoStream->codecpar, encoder) < 0) fail(target, "out of memory");
    videoStream->time_base = encoder->time_base;
    videoStream->avg_frame_rate = encoder->framerate;

    if (!settings.audioFrom.empty()) openAudio();

    if (!(of->flags & AVFMT_NOFILE)) {
      rc = avio_open(&out->pb, file.writePath().c_str(), AVIO_FLAG_WRITE);
      if (rc < 0) fail(target, avErrorText(rc));
    }
    rc = avformat_write_header(out, nullptr);
    if (rc < 0) fail(target, "cannot start the file: " + avErrorText(rc));
    headerWritten = true;
  }

  void stopAudio() {
    audioDone = true;
    avformat_close_input(&audioIn);
  }

  // The source's best audio stream, copied or re-encoded; none when it has no audio.
  void openAudio() {
    const std::string& from = settings.audioFrom;
    int rc = avformat_open_input(&audioIn, from.c_str(),
                                 isSequencePattern(from) ? av_find_input_format("image2") : nullptr, nullptr);
    if (rc < 0) fail(from, avErrorText(rc));
    rc = avformat_find_stream_info(audioIn, nullptr);
    if (rc < 0) fail(from, "cannot read its streams: " + avErrorText(rc));
    audioIndex = av_find_best_stream(audioIn, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audioIndex < 0) {
      stopAudio();
      return;
    }
    AVStream* in = audioIn->streams[audioIndex];
    // The written video starts at 0 where the source's video starts: the audio
    // moves by the same amount, keeping the two in step.
    int videoIndex = av_find_best_stream(audioIn, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVStream* video = videoIndex >= 0 ? audioIn->streams[videoIndex] : nullptr;
    if (video && video->start_time != AV_NOPTS_VALUE) {
      audioOffset = av_rescale_q(video->start_time, video->time_base, in->time_base);
    } else if (in->start_time != AV_NOPTS_VALUE) {
      audioOffset = in->start_time;
    }
    audioPacket = av_packet_alloc();
    if (!audioPacket) fail(target, "out of memory");
    audioDone = false;

    if (avformat_query_codec(out->oformat, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 1) {
      audioStream = avformat_new_stream(out, nullptr);
      if (!audioStream || avcodec_parameters_copy(audioStream->codecpar, in->codecpar) < 0) {
        fail(target, "out of memory");
      }
      audioStream->codecpar->codec_tag = 0;
      audioStream->time_base = in->time_base;
      return;
    }

    // Re-encode: to AAC, or to the container's own audio codec when it takes
    // no AAC (Opus in WebM). A container without audio gets none.
    const AVCodecID targetCodec = avformat_query_codec(out->oformat, AV_CODEC_ID_AAC, FF_COMPLIANCE_NORMAL) == 1
                                      ? AV_CODEC_ID_AAC
                                      : out->oformat->audio_codec;
    if (targetCodec == AV_CODEC_ID_NONE) {
      stopAudio();
      return;
    }
    const AVCodec* decoder = avcodec_find_decoder(in->codecpar->codec_id);
    if (!decoder) {
      fail(from, std::string("no decoder for its audio (") + avcodec_get_name(in->codecpar->codec_id) + ")");
    }
    const AVCodec* encoderCodec = avcodec_find_encoder(targetCodec);
    if (!encoderCodec) fail(target, std::string("no ") + avcodec_get_name(targetCodec) + " encoder for the audio");
    audioDecoder = avcodec_alloc_context3(decoder);
    audioEncoder = avcodec_alloc_context3(encoderCodec);
    audioFrame = av_frame_alloc();
    if (!audioDecoder || !audioEncoder || !audioFrame) fail(target, "out of memory");
    rc = avcodec_parameters_to_context(audioDecoder, in->codecpar);
    if (rc >= 0) rc = avcodec_open2(audioDecoder, decoder, nullptr);
    if (rc < 0) fail(from, "cannot open its audio decoder: " + avErrorText(rc));
    if (audioDecoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      int n = audioDecoder->ch_layout.nb_channels;
      av_channel_layout_uninit(&audioDecoder->ch_layout);
      av_channel_layout_default(&audioDecoder->ch_layout, n);
    }

    int channels = audioDecoder->ch_layout.nb_channels;
    av_channel_layout_default(&audioEncoder->ch_layout, channels > 0 && channels <= 8 ? channels : 2);
    audioEncoder->sample_rate = audioDecoder->sample_rate > 0 ? audioDecoder->sample_rate : 48000;
    if (const int* rates = encoderCodec->supported_samplerates) {
      bool supported = false;
      for (const int* r = rates; *r; ++r) supported = supported || *r == audioEncoder->sample_rate;
      if (!supported) audioEncoder->sample_rate = 48000;
    }
    audioEncoder->sample_fmt = encoderCodec->sample_fmts ? encoderCodec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    audioEncoder->bit_rate = 64000 * std::min(audioEncoder->ch_layout.nb_channels, 2);
    audioEncoder->time_base = AVRational{1, audioEncoder->sample_rate};
    if (out->oformat->flags & AVFMT_GLOBALHEADER) audioEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    rc = avcodec_open2(audioEncoder, encoderCodec, nullptr);
    if (rc < 0) fail(target, "cannot open the audio encoder: " + avErrorText(rc));
    audioStream = avformat_new_stream(out, nullptr);
    if (!audioStream || avcodec_parameters_from_context(audioStream->codecpar, audioEncoder) < 0) {
      fail(target, "out of memory");
    }
    audioStream->time_base = audioEncoder->time_base;

    rc = swr_alloc_set_opts2(&swr, &audioEncoder->ch_layout, audioEncoder->sample_fmt, audioEncoder->sample_rate,
                             &audioDecoder->ch_layout, audioDecoder->sample_fmt, audioDecoder->sample_rate, 0, nullptr);
    if (rc >= 0) rc = swr_init(swr);
    if (rc < 0) fail(target, "cannot convert the audio: " + avErrorText(rc));
    fifo = av_audio_fifo_alloc(audioEncoder->sample_fmt, audioEncoder->ch_layout.nb_channels, 4096);
    if (!fifo) fail(target, "out of memory");
  }

  void writeVideoPacket() {
    av_packet_rescale_ts(packet, encoder->time_base, videoStream->time_base);
    packet->stream_index = videoStream->index;
    int rc = av_interleaved_write_frame(out, packet);
    if (rc < 0) fail(target, "cannot write: " + avErrorText(rc));
  }

  void writeImagePacket(int64_t index) {
    std::string why;
    if (tempDir.empty()) {
      if (!writeWholeFile(file.writePath(), packet->data, static_cast<size_t>(packet->size), &why)) fail(target, why);
      return;
    }
    std::string name = stdfs::path(target).filename().string();
    std::vector<char> buf(name.size() + 64);
    if (av_get_frame_filename2(buf.data(), static_cast<int>(buf.size()), name.c_str(), static_cast<int>(index + 1), 0) <
        0) {
      fail(target, "not a usable sequence pattern", kExitUsage);
    }
    std::string fileName(buf.data());
    if (!writeWholeFile(tempDir + "/" + fileName, packet->data, static_cast<size_t>(packet->size), &why)) {
      fail(target, "cannot write " + fileName + ": " + why);
    }
    written.push_back(fileName);
  }

  // Sends a frame (nullptr to flush) and writes what comes out.
  void encode(AVFrame* frame, int64_t index) {
    int rc = avcodec_send_frame(encoder, frame);
    if (rc < 0) fail(target, "cannot encode: " + avErrorText(rc));
    for (;;) {
      rc = avcodec_receive_packet(encoder, packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
      if (rc < 0) fail(target, "cannot encode: " + avErrorText(rc));
      if (out) {
        writeVideoPacket();
        pumpAudio(
            av_rescale_q(packet->pts == AV_NOPTS_VALUE ? 0 : packet->pts, videoStream->time_base, AV_TIME_BASE_Q));
      } else {
        writeImagePacket(packet->pts != AV_NOPTS_VALUE ? packet->pts : index);
      }
      av_packet_unref(packet);
    }
  }

  void writeAudioPacket(AVPacket* p) {
    p->stream_index = audioStream->index;
    int rc = av_interleaved_write_frame(out, p);
    if (rc < 0) fail(target, "cannot write: " + avErrorText(rc));
  }

  void encodeAudio(AVFrame* frame) {
    int rc = avcodec_send_frame(audioEncoder, frame);
    if (rc < 0) fail(target, "cannot encode the audio: " + avErrorText(rc));
    for (;;) {
      rc = avcodec_receive_packet(audioEncoder, audioPacket);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
      if (rc < 0) fail(target, "cannot encode the audio: " + avErrorText(rc));
      av_packet_rescale_ts(audioPacket, audioEncoder->time_base, audioStream->time_base);
      writeAudioPacket(audioPacket);
    }
  }

  // Moves whole encoder frames from the FIFO to the encoder; all of it at the end.
  void drainFifo(bool all) {
    const int size = audioEncoder->frame_size > 0 ? audioEncoder->frame_size : 1024;
    while (av_audio_fifo_size(fifo) >= size || (all && av_audio_fifo_size(fifo) > 0)) {
      AVFrame* f = av_frame_alloc();
      if (!f) fail(target, "out of memory");
      f->nb_samples = std::min(size, av_audio_fifo_size(fifo));
      f->format = audioEncoder->sample_fmt;
      f->sample_rate = audioEncoder->sample_rate;
      if (av_channel_layout_copy(&f->ch_layout, &audioEncoder->ch_layout) < 0 || av_frame_get_buffer(f, 0) < 0) {
        av_frame_free(&f);
        fail(target, "out of memory");
      }
      av_audio_fifo_read(fifo, reinterpret_cast<void**>(f->data), f->nb_samples);
      f->pts = audioSamples;
      audioSamples += f->nb_samples;
      try {
        encodeAudio(f);
      } catch (...) {
        av_frame_free(&f);
        throw;
      }
      av_frame_free(&f);
    }
  }

  // Converts decoded samples (nullptr: the resampler's tail) into the FIFO.
  void queueSamples(const AVFrame* in) {
    int outSamples = swr_get_out_samples(swr, in ? in->nb_samples : 0);
    if (outSamples <= 0) return;
    uint8_t** data = nullptr;
    if (av_samples_alloc_array_and_samples(&data, nullptr, audioEncoder->ch_layout.nb_channels, outSamples,
                                           audioEncoder->sample_fmt, 0) < 0) {
      fail(target, "out of memory");
    }
    int n = swr_convert(swr, data, outSamples, in ? const_cast<const uint8_t**>(in->extended_data) : nullptr,
                        in ? in->nb_samples : 0);
    int rc = n > 0 ? av_audio_fifo_write(fifo, reinterpret_cast<void**>(data), n) : n;
    av_freep(&data[0]);
    av_freep(&data);
    if (rc < 0) fail(target, "cannot convert the audio: " + avErrorText(rc));
  }

  void decodeAudio(const AVPacket* p) {
    int rc = avcodec_send_packet(audioDecoder, p);
    if (rc < 0 && rc != AVERROR_EOF) fail(settings.audioFrom, "cannot decode its audio: " + avErrorText(rc));
    for (;;) {
      rc = avcodec_receive_frame(audioDecoder, audioFrame);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
      if (rc < 0) fail(settings.audioFrom, "cannot decode its audio: " + avErrorText(rc));
      if (audioSamples == 0 && av_audio_fifo_size(fifo) == 0 && audioFrame->pts != AV_NOPTS_VALUE) {
        // Audio that starts after the video starts as late in the output.
        const int64_t start = av_rescale_q(audioFrame->pts - audioOffset, audioIn->streams[audioIndex]->time_base,
                                           AVRational{1, audioEncoder->sample_rate});
        if (start > 0) audioSamples = start;
      }
      queueSamples(audioFrame);
      av_frame_unref(audioFrame);
      drainFifo(false);
    }
  }

  // Adds source audio up to (a little past) the given time in microseconds;
  // INT64_MAX adds all of it.
  void pumpAudio(int64_t untilUs) {
    if (audioDone) return;
    AVStream* in = audioIn->streams[audioIndex];
    AVPacket* p = audioPacket;
    for (;;) {
      int rc = av_read_frame(audioIn, p);
      if (rc == AVERROR_EOF) {
        audioDone = true;
        if (audioEncoder) {
          decodeAudio(nullptr);
          queueSamples(nullptr);
          drainFifo(true);
          encodeAudio(nullptr);
        }
        return;
      }
      if (rc < 0) fail(settings.audioFrom, "cannot read its audio: " + avErrorText(rc));
      if (p->stream_index != audioIndex) {
        av_packet_unref(p);
        continue;
      }
      int64_t ts = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
      int64_t us = ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts - audioOffset, in->time_base, AV_TIME_BASE_Q);
      if (audioEncoder) {
        decodeAudio(p);
        av_packet_unref(p);
      } else {
        if (p->pts != AV_NOPTS_VALUE) p->pts -= audioOffset;
        if (p->dts != AV_NOPTS_VALUE) p->dts -= audioOffset;
        av_packet_rescale_ts(p, in->time_base, audioStream->time_base);
        p->pos = -1;
        writeAudioPacket(p);  // takes the packet's data
      }
      if (untilUs != INT64_MAX && us > untilUs + 500000) return;
    }
  }
};

FrameWriter::FrameWriter(const std::string& target, const WriterSettings& settings)
    : target_(target), kind_(outputKindFor(target)), s_(std::make_unique<State>()) {
  State& s = *s_;
  s.target = target;
  s.settings = settings;
  if (settings.width <= 0 || settings.height <= 0 || settings.rateNum <= 0 || settings.rateDen <= 0) {
    fail(target, "no frame size or rate to write");
  }
  switch (kind_) {
    case OutputKind::Sequence: {
      stdfs::path dir = stdfs::path(target).parent_path();
      s.seqDir = dir.empty() ? std::string(".") : dir.string();
      std::string tmpl = s.seqDir + "/.vorna-render-XXXXXX";
      if (!mkdtemp(tmpl.data())) fail(target, "cannot create a folder beside it: " + std::string(std::strerror(errno)));
      s.tempDir = tmpl;
      s.openImageEncoder(target);
      break;
    }
    case OutputKind::Picture:
      if (!s.file.open(target)) fail(target, s.file.error());
      s.openImageEncoder(target);
      break;
    case OutputKind::Video: s.openVideo(); break;
  }
}

FrameWriter::~FrameWriter() = default;

void FrameWriter::write(const dxt::Surface& frame) {
  if (frame.width != s_->settings.width || frame.height != s_->settings.height) {
    fail(target_, "a frame of another size than the first");
  }
  if (kind_ == OutputKind::Picture && frames_ > 0) {
    fail(target_, "a single picture holds one frame; name a sequence such as out_%04d.png", kExitUsage);
  }
  s_->encode(s_->converter.convert(target_, frame, frames_), frames_);
  ++frames_;
}

void FrameWriter::finish() {
  State& s = *s_;
  s.encode(nullptr, frames_);
  switch (kind_) {
    case OutputKind::Sequence:
      for (const auto& name : s.written) {
        std::error_code ec;
        stdfs::rename(stdfs::path(s.tempDir) / name, stdfs::path(s.seqDir) / name, ec);
        if (ec) fail(target_, "cannot move " + name + " into place: " + ec.message());
        s.moved.push_back(name);
      }
      s.moved.clear();  // in place: nothing to undo
      break;
    case OutputKind::Picture:
      if (frames_ == 0) fail(target_, "no frame to write");
      if (!s.file.commit()) fail(target_, s.file.error());
      break;
    case OutputKind::Video: {
      s.pumpAudio(INT64_MAX);
      int rc = av_write_trailer(s.out);
      if (rc < 0) fail(target_, "cannot finish the file: " + avErrorText(rc));
      if (!(s.out->oformat->flags & AVFMT_NOFILE)) {
        rc = avio_closep(&s.out->pb);
        if (rc < 0) fail(target_, "cannot write: " + avErrorText(rc));
      }
      if (!s.file.commit()) fail(target_, s.file.error());
      break;
    }
  }
}

}  // namespace vorna::host::media
