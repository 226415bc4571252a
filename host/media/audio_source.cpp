/*
 * Opens a media file's best audio stream, settles the PCM layout it will be delivered in, then
 * decodes the whole stream into fixed-size interleaved buffers handed to a caller's sink. The
 * constructor opens the input and decoder, discards every other stream, and fills format_ and
 * duration_. run reads packets, decodes them, and passes each decoded frame through a resampler
 * built for that frame's layout, format and rate. It collects the output in one buffer and uses
 * format_ as its output layout. Each full buffer, and a last partial one, goes to the sink stamped
 * with times derived from the count of frames already delivered.
 */
#include "host/media/audio_source.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "host/media/media_error.h"
#include "host/media/probe.h"

namespace vorna::host::media {

namespace {

// The frame's channel layout, with a default order when the file gives none.
AVChannelLayout inputLayout(const AVChannelLayout& layout) {
  AVChannelLayout out{};
  // Only the channel count of an unspecified layout is used, given the default order for that
  // count; the caller owns the returned layout and must uninit it.
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&out, layout.nb_channels);
  } else {
    av_channel_layout_copy(&out, &layout);
  }
  return out;
}

}  // namespace

AudioSource::AudioSource(const std::string& path) : path_(path), input_(openInput(path)) {
  streamIndex_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (streamIndex_ < 0) {
    // An audio stream FFmpeg cannot use: the file is damaged or is not what
    // its name says (random bytes named .mp3 are taken for an MP3 stream).
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
      const AVCodecParameters* p = input_->streams[i]->codecpar;
      // The first audio stream found names its codec in the message; only a file with no audio
      // stream at all reaches the plain error below.
      if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
        throw MediaError(path, std::string("holds no audio that can be decoded: no valid ") +
                                   avcodec_get_name(p->codec_id) + " frame was found (the file is damaged or not " +
                                   avcodec_get_name(p->codec_id) + " audio)");
      }
    }
    throw MediaError(path, "has no audio stream");
  }
  // Discarded streams have their packets dropped by the demuxer; run still checks stream_index on
  // every packet.
  for (unsigned i = 0; i < input_->nb_streams; ++i) {
    if (static_cast<int>(i) != streamIndex_) input_->streams[i]->discard = AVDISCARD_ALL;
  }
  const AVStream* stream = input_->streams[streamIndex_];
  decoder_ = openDecoder(stream, path, 1);

  const int channels = decoder_->ch_layout.nb_channels;
  const int rate = decoder_->sample_rate;
  const AVSampleFormat fmt = decoder_->sample_fmt;
  if (channels <= 0 || rate <= 0 || fmt == AV_SAMPLE_FMT_NONE) {
    throw MediaError(path, "its audio stream gives no sample rate, channel count or sample format");
  }
  const bool eightBit = fmt == AV_SAMPLE_FMT_U8 || fmt == AV_SAMPLE_FMT_U8P;
  const bool sixteenBit = fmt == AV_SAMPLE_FMT_S16 || fmt == AV_SAMPLE_FMT_S16P;
  // Only 8- or 16-bit integer data with at most two channels passes unconverted: 16-bit planar
  // stereo keeps converted false (run still interleaves it), while 32-bit mono or 16-bit 5.1 sets
  // it true.
  format_.converted = !((eightBit || sixteenBit) && channels <= 2);
  format_.channels = static_cast<uint16_t>(std::min(channels, 2));
  format_.sampleRate = static_cast<uint32_t>(rate);
  // Converted output is always 16-bit signed; 8 bits are kept only for unconverted unsigned 8-bit
  // input.
  format_.bitsPerSample = (eightBit && !format_.converted) ? 8 : 16;

  // The stream's own duration wins: 441000 ticks at 1/44100 give 10.0 s. The container's duration
  // is in AV_TIME_BASE units. If neither is positive, duration_ stays 0.
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    duration_ = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  } else if (input_->duration != AV_NOPTS_VALUE && input_->duration > 0) {
    duration_ = static_cast<double>(input_->duration) / AV_TIME_BASE;
  }
}

uint64_t AudioSource::run(int bufferFrames, const Sink& sink) {
  const int rate = static_cast<int>(format_.sampleRate);
  // Bytes per interleaved frame, e.g. stereo 16-bit is 2 * 16 / 8 = 4.
  const size_t frameBytes = static_cast<size_t>(format_.channels) * format_.bitsPerSample / 8;
  // With bufferFrames 0 a buffer holds a tenth of a second, 4410 frames at 44100 Hz; std::max
  // keeps at least one frame for rates below 10 Hz.
  const size_t perBuffer = bufferFrames > 0 ? static_cast<size_t>(bufferFrames) : std::max(1, rate / 10);
  const AVSampleFormat outFormat = format_.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
  AVChannelLayout outLayout{};
  // outLayout and swrLayout are plain structs, so both are uninit'ed by hand on the normal and the
  // exception path below.
  av_channel_layout_default(&outLayout, format_.channels);

  std::vector<uint8_t> buffer(perBuffer * frameBytes);
  size_t filled = 0;      // frames in buffer
  uint64_t position = 0;  // frames delivered so far
  auto emit = [&] {
    // Stamps come from the delivered frame count, not decoder timestamps, so buffers are
    // contiguous: after 4410 frames at 44100 Hz, start is 4410 * 10000000 / 44100 = 1000000.
    const int64_t start = static_cast<int64_t>(position * 10000000 / static_cast<uint64_t>(rate));
    position += filled;
    const int64_t stop = static_cast<int64_t>(position * 10000000 / static_cast<uint64_t>(rate));
    sink(buffer.data(), filled * frameBytes, start, stop);
    filled = 0;
  };
  // Appends converted frames, handing over every full buffer.
  auto append = [&](const uint8_t* data, size_t frames) {
    while (frames > 0) {
      // One call may fill the current buffer, emit it and carry on into the next.
      const size_t take = std::min(frames, perBuffer - filled);
      std::memcpy(buffer.data() + filled * frameBytes, data, take * frameBytes);
      filled += take;
      data += take * frameBytes;
      frames -= take;
      if (filled == perBuffer) emit();
    }
  };

  // The converter follows the decoded frames' layout; it is rebuilt when that
  // changes mid-stream.
  SwrContextPtr swr;
  AVChannelLayout swrLayout{};
  int swrFormat = -1, swrRate = 0;
  std::vector<uint8_t> converted;
  auto convert = [&](const uint8_t** in, int inFrames) {
    // swr_get_out_samples bounds the output for inFrames of input plus what the resampler still
    // holds; with inFrames 0 it counts only the held samples.
    const int capacity = swr_get_out_samples(swr.get(), inFrames);
    if (capacity < 0) throw MediaError(path_, "cannot convert its audio: " + avErrorText(capacity));
    if (capacity == 0) return;
    converted.resize(static_cast<size_t>(capacity) * frameBytes);
    uint8_t* out = converted.data();
    // The output format is packed, so the single plane pointer out is enough.
    const int got = swr_convert(swr.get(), &out, capacity, in, inFrames);
    if (got < 0) throw MediaError(path_, "cannot convert its audio: " + avErrorText(got));
    append(converted.data(), static_cast<size_t>(got));
  };
  auto flushConverter = [&] {
    // Null input drains the samples the resampler still holds, before it is replaced and at the
    // end.
    if (swr) convert(nullptr, 0);
  };
  auto consume = [&](AVFrame* frame) {
    AVChannelLayout layout = inputLayout(frame->ch_layout);
    // A new converter is built for the first frame and whenever the frame's format, rate or layout
    // differs from the current one's.
    if (!swr || frame->format != swrFormat || frame->sample_rate != swrRate ||
        av_channel_layout_compare(&layout, &swrLayout) != 0) {
      // The old converter's tail is flushed first, so its samples come out before those of the new
      // one.
      flushConverter();
      SwrContext* raw = nullptr;
      int rc = swr_alloc_set_opts2(&raw, &outLayout, outFormat, rate, &layout,
                                   static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
      if (rc >= 0) rc = swr_init(raw);
      // swr owns raw even when init failed; swrLayout takes over layout after its old value is
      // released.
      swr.reset(raw);
      av_channel_layout_uninit(&swrLayout);
      swrLayout = layout;
      swrFormat = frame->format;
      swrRate = frame->sample_rate;
      // The throw comes after the bookkeeping so the catch below uninits the layout now held in
      // swrLayout.
      if (rc < 0) throw MediaError(path_, "cannot convert its audio: " + avErrorText(rc));
    } else {
      // The layout built by inputLayout is not kept on this path, so it is released here.
      av_channel_layout_uninit(&layout);
    }
    convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  };

  FramePtr frame = makeFrame();
  PacketPtr packet = makePacket();
  auto receiveFrames = [&] {
    for (;;) {
      const int rc = avcodec_receive_frame(decoder_.get(), frame.get());
      // EAGAIN means more input is needed and EOF that draining is over; INVALIDDATA ends this
      // round like a skipped damaged frame instead of failing the run.
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF || rc == AVERROR_INVALIDDATA) return;
      if (rc < 0) throw MediaError(path_, "cannot decode its audio: " + avErrorText(rc));
      consume(frame.get());
      av_frame_unref(frame.get());
    }
  };

  try {
    int rc;
    while ((rc = av_read_frame(input_.get(), packet.get())) >= 0) {
      if (packet->stream_index == streamIndex_) {
        const int sent = avcodec_send_packet(decoder_.get(), packet.get());
        av_packet_unref(packet.get());
        // A damaged packet is skipped, as players do; the stream goes on.
        if (sent < 0 && sent != AVERROR_INVALIDDATA) {
          throw MediaError(path_, "cannot decode its audio: " + avErrorText(sent));
        }
        receiveFrames();
      } else {
        av_packet_unref(packet.get());
      }
    }
    // A normal end reads as AVERROR_EOF; any other negative code is a read failure.
    if (rc != AVERROR_EOF) throw MediaError(path_, "cannot read: " + avErrorText(rc));
    // A null packet puts the decoder in draining mode; receiveFrames then collects its held frames
    // until AVERROR_EOF.
    avcodec_send_packet(decoder_.get(), nullptr);
    receiveFrames();
    flushConverter();
  } catch (...) {
    // The frame, packet and converter free themselves through their handles; only the layouts need
    // releasing before rethrowing.
    av_channel_layout_uninit(&swrLayout);
    av_channel_layout_uninit(&outLayout);
    throw;
  }
  av_channel_layout_uninit(&swrLayout);
  av_channel_layout_uninit(&outLayout);
  // The last, shorter buffer.
  if (filled > 0) emit();
  return position;
}

}  // namespace vorna::host::media
