/*
 * Carries every audio stream of a source file into an output muxer that another part of the
 * program writes video into. The constructor opens the source and takes the video stream's start
 * plus the part's start as the source time of output time 0. For each audio stream it adds either
 * a stream-copy output stream or a decoder, resampler, FIFO and encoder for a codec the container
 * takes. It adds streams, so it must run before the muxer's header is written. pump reads source
 * packets in file order, copies or transcodes each through its Track, and returns once a packet
 * lies half a second past the requested time so callers can interleave with video; at the end of
 * input it flushes every transcoder.
 */
#include "host/media/audio_tracks.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/media/media_error.h"
#include "host/media/probe.h"
#include "host/media/sequence.h"

namespace vorna::host::media {

namespace {

// The whole name is compared, so "mp4" does not match "ipod"; the caller tests each alias
// separately.
bool formatIs(const AVOutputFormat* format, const char* name) {
  // Muxer names may list several ("mov,mp4,..." for demuxers); output ones are single words.
  return std::strcmp(format->name, name) == 0;
}

template <size_t N>
bool oneOf(AVCodecID codec, const AVCodecID (&list)[N]) {
  return std::find(std::begin(list), std::end(list), codec) != std::end(list);
}

}  // namespace

// For the mp4, ipod, 3gp, mov and webm muxers only the listed codecs count; any other muxer defers
// to avformat_query_codec, where only a result of 1 counts as yes.
bool containerPlaysCodec(const AVOutputFormat* format, AVCodecID codec) {
  static const AVCodecID mp4[] = {AV_CODEC_ID_AAC, AV_CODEC_ID_MP3, AV_CODEC_ID_AC3, AV_CODEC_ID_EAC3};
  static const AVCodecID mov[] = {AV_CODEC_ID_AAC,       AV_CODEC_ID_MP3,       AV_CODEC_ID_AC3,
                                  AV_CODEC_ID_EAC3,      AV_CODEC_ID_ALAC,      AV_CODEC_ID_PCM_S16LE,
                                  AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S24BE};
  static const AVCodecID webm[] = {AV_CODEC_ID_OPUS, AV_CODEC_ID_VORBIS};
  if (formatIs(format, "mp4") || formatIs(format, "ipod") || formatIs(format, "3gp")) return oneOf(codec, mp4);
  if (formatIs(format, "mov")) return oneOf(codec, mov);
  if (formatIs(format, "webm")) return oneOf(codec, webm);
  return avformat_query_codec(format, codec, FF_COMPLIANCE_NORMAL) == 1;
}

// One source audio stream and its output stream; in copy mode decoder and encoder stay null, which
// is how pump tells the modes apart.
struct AudioTracks::Track {
  AVStream* in = nullptr;
  AVStream* out = nullptr;
  // With startUs_ at 2 s and an input time base of 1/1000, offset is 2000.
  int64_t offset = 0;       // source time of output time 0, in the input's time base
  int64_t end = INT64_MAX;  // output time where the part ends, in the input's time base
  // Transcoding: decode, resample into a FIFO, encode whole encoder frames.
  CodecContextPtr decoder;
  CodecContextPtr encoder;
  SwrContextPtr swr;
  AudioFifoPtr fifo;
  FramePtr frame;
  PacketPtr packet;
  // Counted in the encoder's time base (1/sample_rate), so it serves directly as the next frame's
  // pts.
  int64_t samples = 0;  // output position of the next sample sent to the encoder
  bool started = false;
  // Once set by a frame starting at or past end, no later frame is queued even if its timestamps
  // fall inside the part.
  bool ended = false;

  void write(AVFormatContext* mux, AVPacket* p, const std::string& target) const {
    p->stream_index = out->index;
    // The muxer takes over the packet's reference, leaving p for reuse by the caller.
    const int rc = av_interleaved_write_frame(mux, p);
    if (rc < 0) throw MediaError(target, "cannot write: " + avErrorText(rc));
  }

  // A packet copied as it is, moved to the output's time; packets wholly
  // outside the part are left out.
  void copy(AVFormatContext* mux, AVPacket* p, const std::string& target) const {
    // pts is preferred and dts used when it is missing; a packet with neither is always kept.
    const int64_t pts = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (pts != AV_NOPTS_VALUE) {
      // A packet is dropped when it ends at or before offset or starts at or past end: with offset
      // 2000, pts 1990 and duration 20 it overlaps the start (1990 - 2000 + 20 = 10) and is kept;
      // pts 1980 gives 0 and is dropped. A zero duration counts as 1.
      if (pts - offset + std::max<int64_t>(p->duration, 1) <= 0 || pts - offset >= end) {
        av_packet_unref(p);
        return;
      }
    }
    // A packet overlapping the part's start gets negative times here.
    if (p->pts != AV_NOPTS_VALUE) p->pts -= offset;
    if (p->dts != AV_NOPTS_VALUE) p->dts -= offset;
    // The muxer may change the output time base when writing its header, so the rescale is needed
    // even where the constructor set equal time bases.
    av_packet_rescale_ts(p, in->time_base, out->time_base);
    // The source's byte position means nothing in the output file.
    p->pos = -1;
    write(mux, p, target);  // takes the packet's data
  }

  void encode(AVFormatContext* mux, AVFrame* f, const std::string& target) {
    int rc = avcodec_send_frame(encoder.get(), f);
    // A null frame flushes the encoder; AVERROR_EOF from a repeated flush is tolerated.
    if (rc < 0 && rc != AVERROR_EOF) throw MediaError(target, "cannot encode the audio: " + avErrorText(rc));
    for (;;) {
      rc = avcodec_receive_packet(encoder.get(), packet.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
      if (rc < 0) throw MediaError(target, "cannot encode the audio: " + avErrorText(rc));
      // Encoder timestamps are in 1/sample_rate and must be moved to the output stream's time
      // base.
      av_packet_rescale_ts(packet.get(), encoder->time_base, out->time_base);
      write(mux, packet.get(), target);
    }
  }

  // Moves whole encoder frames from the FIFO to the encoder; all of it at the end.
  void drainFifo(AVFormatContext* mux, bool all, const std::string& target) {
    // A frame_size of 0 sets no required size, and 1024-sample frames are used then.
    const int size = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    // Without all, a partial frame waits in the FIFO; with all, 2500 samples at size 1024 go out
    // as 1024, 1024 and 452.
    while (av_audio_fifo_size(fifo.get()) >= size || (all && av_audio_fifo_size(fifo.get()) > 0)) {
      FramePtr f = makeFrame();
      f->nb_samples = std::min(size, av_audio_fifo_size(fifo.get()));
      f->format = encoder->sample_fmt;
      f->sample_rate = encoder->sample_rate;
      if (av_channel_layout_copy(&f->ch_layout, &encoder->ch_layout) < 0 || av_frame_get_buffer(f.get(), 0) < 0) {
        throw MediaError(target, "out of memory");
      }
      av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(f->data), f->nb_samples);
      // Timestamps follow the sample count, so the encoded audio has no gaps from its starting
      // position on, whatever the source's timestamps.
      f->pts = samples;
      samples += f->nb_samples;
      encode(mux, f.get(), target);
    }
  }

  // Converts decoded samples (nullptr: the resampler's tail) into the FIFO.
  void queue(const AVFrame* f, const std::string& target) {
    // An upper bound on the output; a null frame asks only for the resampler's held tail.
    const int outSamples = swr_get_out_samples(swr.get(), f ? f->nb_samples : 0);
    if (outSamples <= 0) return;
    uint8_t** data = nullptr;
    if (av_samples_alloc_array_and_samples(&data, nullptr, encoder->ch_layout.nb_channels, outSamples,
                                           encoder->sample_fmt, 0) < 0) {
      throw MediaError(target, "out of memory");
    }
    const int n = swr_convert(swr.get(), data, outSamples, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                              f ? f->nb_samples : 0);
    // A negative n passes through as the error; 0 writes nothing and leaves rc 0.
    const int rc = n > 0 ? av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(data), n) : n;
    // The samples sit in one block at data[0] and the pointer array is separate; both are freed
    // before any throw.
    av_freep(&data[0]);
    av_freep(&data);
    if (rc < 0) throw MediaError(target, "cannot convert the audio: " + avErrorText(rc));
  }

  // Decodes a packet (nullptr: the decoder's tail) and encodes what is due.
  void decode(AVFormatContext* mux, const AVPacket* p, const std::string& from, const std::string& target) {
    // A null packet starts draining the decoder.
    int rc = avcodec_send_packet(decoder.get(), p);
    // A damaged audio packet is skipped; the sound goes on.
    if (rc < 0 && rc != AVERROR_EOF && rc != AVERROR_INVALIDDATA) {
      throw MediaError(from, "cannot decode its audio: " + avErrorText(rc));
    }
    for (;;) {
      rc = avcodec_receive_frame(decoder.get(), frame.get());
      if (rc == AVERROR_INVALIDDATA) continue;
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
      if (rc < 0) throw MediaError(from, "cannot decode its audio: " + avErrorText(rc));
      const int64_t pts = frame->pts;
      // The frame's length in the input time base: 1024 samples at 48000 Hz with time base 1/90000
      // give 1920.
      const int64_t duration = av_rescale_q(frame->nb_samples, AVRational{1, decoder->sample_rate}, in->time_base);
      // A frame without pts is always taken; otherwise it must overlap the part, by the same test
      // as copy.
      const bool inPart = pts == AV_NOPTS_VALUE || (pts - offset + duration > 0 && pts - offset < end);
      if (!ended && inPart) {
        if (!started && pts != AV_NOPTS_VALUE) {
          // Audio that starts after the video starts as late in the output.
          const int64_t start = av_rescale_q(pts - offset, in->time_base, AVRational{1, encoder->sample_rate});
          if (start > 0) samples = start;
        }
        started = true;
        queue(frame.get(), target);
        drainFifo(mux, false, target);
      } else if (pts != AV_NOPTS_VALUE && pts - offset >= end) {
        ended = true;
      }
      av_frame_unref(frame.get());
    }
  }
};

AudioTracks::AudioTracks(const std::string& from, AVFormatContext* out, const std::string& target, double startSeconds,
                         double lengthSeconds)
    : from_(from), target_(target), out_(out) {
  in_ = openInput(from, isSequencePattern(from));
  // The written video starts at 0 where the source's video starts (plus the
  // part's start): the audio moves by the same amount, keeping the two in step.
  const int videoIndex = findVideoStream(in_.get());
  // With no video stream or no known start time, the source's video start counts as 0.
  const AVStream* video = videoIndex >= 0 ? in_->streams[videoIndex] : nullptr;
  int64_t videoStartUs = 0;
  if (video && video->start_time != AV_NOPTS_VALUE) {
    videoStartUs = av_rescale_q(video->start_time, video->time_base, AV_TIME_BASE_Q);
  }
  // Negative starts are clamped to 0: a video start of 1.4 s and startSeconds 10 give 11400000.
  startUs_ = videoStartUs + std::llround(std::max(0.0, startSeconds) * 1e6);
  // endUs_ is a length from output time 0, since end is compared with pts - offset.
  if (lengthSeconds >= 0) endUs_ = std::llround(lengthSeconds * 1e6);

  // AAC where the muxer reports taking it, else the muxer's default audio codec, which is
  // AV_CODEC_ID_NONE for containers without audio.
  const AVCodecID fallback = avformat_query_codec(out->oformat, AV_CODEC_ID_AAC, FF_COMPLIANCE_NORMAL) == 1
                                 ? AV_CODEC_ID_AAC
                                 : out->oformat->audio_codec;
  // Discarded streams have their packets dropped by the demuxer; audio streams that get no track
  // are still read and skipped in pump.
  for (unsigned i = 0; i < in_->nb_streams; ++i) {
    AVStream* in = in_->streams[i];
    if (in->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
      in->discard = AVDISCARD_ALL;
      continue;
    }
    auto track = std::make_unique<Track>();
    track->in = in;
    track->offset = av_rescale_q(startUs_, AV_TIME_BASE_Q, in->time_base);
    if (endUs_ != INT64_MAX) track->end = av_rescale_q(endUs_, AV_TIME_BASE_Q, in->time_base);

    if (containerPlaysCodec(out->oformat, in->codecpar->codec_id)) {
      track->out = avformat_new_stream(out, nullptr);
      if (!track->out || avcodec_parameters_copy(track->out->codecpar, in->codecpar) < 0) {
        throw MediaError(target, "out of memory");
      }
      // Cleared so the output muxer chooses its own tag; the source's tag may not fit the new
      // container.
      track->out->codecpar->codec_tag = 0;
      track->out->time_base = in->time_base;
      av_dict_copy(&track->out->metadata, in->metadata, 0);
      tracks_.push_back(std::move(track));
      continue;
    }
    if (fallback == AV_CODEC_ID_NONE) {  // a container without audio
      in->discard = AVDISCARD_ALL;
      continue;
    }
    track->decoder = openDecoder(in, from, 1);
    AVCodecContext* dec = track->decoder.get();
    // An unspecified-order layout is replaced by the default order for its channel count before it
    // is given to the resampler.
    if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      const int n = dec->ch_layout.nb_channels;
      av_channel_layout_uninit(&dec->ch_layout);
      av_channel_layout_default(&dec->ch_layout, n);
    }
    const AVCodec* codec = avcodec_find_encoder(fallback);
    if (!codec) throw MediaError(target, std::string("no ") + avcodec_get_name(fallback) + " encoder for the audio");
    track->encoder.reset(avcodec_alloc_context3(codec));
    track->frame = makeFrame();
    track->packet = makePacket();
    if (!track->encoder) throw MediaError(target, "out of memory");
    AVCodecContext* enc = track->encoder.get();
    const int channels = dec->ch_layout.nb_channels;
    // A channel count of 0 or more than 8 falls back to stereo.
    av_channel_layout_default(&enc->ch_layout, channels > 0 && channels <= 8 ? channels : 2);
    enc->sample_rate = dec->sample_rate > 0 ? dec->sample_rate : 48000;
    // The list is zero-terminated; a rate not in it becomes 48000, and a null list accepts any
    // rate.
    if (const int* rates = codec->supported_samplerates) {
      bool supported = false;
      for (const int* r = rates; *r; ++r) supported = supported || *r == enc->sample_rate;
      if (!supported) enc->sample_rate = 48000;
    }
    // The encoder's first listed format, or float planar when it lists none.
    enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    // Stereo AAC gets 64000 * 2 * 2 = 256000 bit/s; another fallback codec gets 64000 per channel,
    // for at most two channels.
    enc->bit_rate = 64000 * std::min(enc->ch_layout.nb_channels, 2) * (fallback == AV_CODEC_ID_AAC ? 2 : 1);
    enc->time_base = AVRational{1, enc->sample_rate};
    // Muxers with this flag want the codec's setup data in their header rather than in the stream.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int rc = avcodec_open2(enc, codec, nullptr);
    if (rc < 0) throw MediaError(target, "cannot open the audio encoder: " + avErrorText(rc));
    track->out = avformat_new_stream(out, nullptr);
    if (!track->out || avcodec_parameters_from_context(track->out->codecpar, enc) < 0) {
      throw MediaError(target, "out of memory");
    }
    track->out->time_base = enc->time_base;
    av_dict_copy(&track->out->metadata, in->metadata, 0);

    SwrContext* swr = nullptr;
    rc = swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &dec->ch_layout, dec->sample_fmt,
                             dec->sample_rate, 0, nullptr);
    // Handed to the track before init, so a failing init still frees it.
    track->swr.reset(swr);
    if (rc >= 0) rc = swr_init(swr);
    if (rc < 0) throw MediaError(target, "cannot convert the audio: " + avErrorText(rc));
    // Room for 4096 samples at first; av_audio_fifo_write grows it as needed.
    track->fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 4096));
    if (!track->fifo) throw MediaError(target, "out of memory");
    tracks_.push_back(std::move(track));
  }
  // With no tracks pump returns at once.
  done_ = tracks_.empty();
}

AudioTracks::~AudioTracks() = default;

void AudioTracks::pump(int64_t untilUs) {
  if (done_) return;
  AVPacket* p = packet_.get();
  for (;;) {
    const int rc = av_read_frame(in_.get(), p);
    // Any read error ends the audio like the end of the file, without throwing.
    if (rc < 0) {
      // The end, or where a damaged file's readable data ends.
      done_ = true;
      for (auto& t : tracks_) {
        // Copied tracks have nothing to flush.
        if (!t->encoder) continue;
        // Order matters: decoder tail, then resampler tail, then the FIFO including its short last
        // frame, then a null frame to flush the encoder.
        t->decode(out_, nullptr, from_, target_);
        t->queue(nullptr, target_);
        t->drainFifo(out_, true, target_);
        t->encode(out_, nullptr, target_);
      }
      return;
    }
    Track* track = nullptr;
    // The track whose source stream matches the packet; packets of skipped audio streams find none
    // and are dropped.
    for (auto& t : tracks_) {
      if (t->in->index == p->stream_index) track = t.get();
    }
    if (!track) {
      av_packet_unref(p);
      continue;
    }
    const int64_t ts = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    // The packet's time in microseconds from output time 0; dts is preferred, and no timestamp
    // counts as 0.
    const int64_t us = ts == AV_NOPTS_VALUE ? 0 : av_rescale_q(ts, track->in->time_base, AV_TIME_BASE_Q) - startUs_;
    // decode does not take the packet, so it is unref'ed here; copy hands it to the muxer.
    if (track->encoder) {
      track->decode(out_, p, from_, target_);
      av_packet_unref(p);
    } else {
      track->copy(out_, p, target_);
    }
    // Returns after the first packet more than half a second past untilUs: with untilUs 2000000
    // that is a packet past 2.5 s, already written. finish passes INT64_MAX and so reads to the
    // end.
    if (untilUs != INT64_MAX && us > untilUs + 500000) return;
  }
}

void AudioTracks::finish() { pump(INT64_MAX); }

}  // namespace vorna::host::media
