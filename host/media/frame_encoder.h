// One video or picture encoder fed with ARGB32 frames: converts each frame
// into the encoder's pixel format and hands the packets that come out to a
// sink. A format with halved chroma needs even sides: an odd frame is then
// padded by one column or row repeating its edge.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/media/av_handles.h"
#include "platform/dxt/Surface.h"

namespace vorna::host::media {

struct EncoderSetup {
  const AVCodec* codec = nullptr;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  int width = 0;  // the frames' size; the encoded size may be padded
  int height = 0;
  AVRational timeBase{1, 25};
  AVRational frameRate{25, 1};
  bool globalHeader = false;
};

class FrameEncoder {
 public:
  // Opens the encoder with its private options (consumed). Throws MediaError
  // naming target when it cannot be opened.
  FrameEncoder(const std::string& target, const EncoderSetup& setup, AVDictionary** options = nullptr);

  AVCodecContext* context() const { return encoder_.get(); }
  // True when the encoded size was padded to even sides.
  bool padded() const { return padded_; }

  using PacketSink = std::function<void(AVPacket* packet)>;
  // Encodes one frame at pts (the encoder's time base).
  void encode(const dxt::ConstSurface& frame, int64_t pts, const PacketSink& sink);
  // The same from a picture already in the encoder's pixel format and encoded
  // size (its pts is set here).
  void encode(AVFrame* picture, int64_t pts, const PacketSink& sink);
  // Sends the end of the stream and hands out the packets still held.
  void flush(const PacketSink& sink);

 private:
  void drain(const PacketSink& sink);
  void padEdges();
  // Converts in (the frames' size) into frame_; "" or what went wrong.
  std::string convert(const dxt::ConstSurface& in);

  std::string target_;
  int width_ = 0, height_ = 0;
  bool padded_ = false;
  CodecContextPtr encoder_;
  // Frames of at least this many samples are converted on several threads.
  static constexpr int64_t kThreadedSamples = 640 * 360;

  SwsContextPtr sws_;  // none for 4:2:0
  FramePtr source_;    // the ARGB32 frame lent to swscale (none for 4:2:0)
  FramePtr frame_;
  PacketPtr packet_ = makePacket();
};

}  // namespace vorna::host::media
