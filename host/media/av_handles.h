// Owning handles for FFmpeg objects, and the steps every reader repeats:
// opening a file and opening a stream's decoder. Failures throw MediaError
// naming the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vorna::host::media {

struct FormatContextDeleter {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrContextDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

// An output file's muxer: closes its file (when it opened one) and frees it.
struct OutputContextDeleter {
  void operator()(AVFormatContext* c) const {
    if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
struct SwsContextDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct AudioFifoDeleter {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;

// Opens the file and reads its stream information. With imageSequence, path is
// a numbered pattern (in_%04d.png) read by the image-sequence demuxer from
// startNumber (when not negative).
FormatContextPtr openInput(const std::string& path, bool imageSequence = false, int64_t startNumber = -1);
// The video stream to decode: FFmpeg's best pick unless that is an attached
// picture (cover art), else the first real video stream; -1 when none.
int findVideoStream(const AVFormatContext* ctx);
// Opens a decoder for the stream; threads = 0 lets FFmpeg choose.
CodecContextPtr openDecoder(const AVStream* stream, const std::string& path, int threads = 0);
FramePtr makeFrame();
PacketPtr makePacket();

}  // namespace vorna::host::media
