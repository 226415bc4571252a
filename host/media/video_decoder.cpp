/*
 * Opens a file or a numbered sequence, keeps only its video stream and decodes it with
 * libavcodec's send and receive calls. For a sequence, the constructor first scans the folder to
 * fix the first number and the run length, which both the open and next() depend on. next()
 * alternates between taking frames and feeding packets. Along the way it tracks decoded frames,
 * damaged packets and whether reading ended early, which lostFrames() turns into a count.
 */
#include "host/media/video_decoder.h"

extern "C" {
#include <libavutil/display.h>
}

#include <cmath>

#include "host/media/media_error.h"
#include "host/media/probe.h"
#include "host/media/sequence.h"

namespace vorna::host::media {

namespace {

int displayRotation(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!matrix || size < 9 * sizeof(int32_t)) return 0;
  // The matrix turns counter-clockwise; the picture is shown turned clockwise by its negative.
  const double degrees = -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (std::isnan(degrees)) return 0;
  // Example: a matrix turning 90 counter-clockwise gives degrees -90 and quarter -1, and (-1 % 4 +
  // 4) % 4 = 3 gives 270. A reading of 89.6 still counts as a quarter turn; 45 does not.
  const double quarter = std::round(degrees / 90.0);
  if (std::fabs(degrees - quarter * 90.0) > 1.0) return 0;  // only quarter turns are applied
  return static_cast<int>((static_cast<int64_t>(quarter) % 4 + 4) % 4) * 90;
}

}  // namespace

VideoDecoder::VideoDecoder(const std::string& path, const VideoOpenOptions& options, int threads) : path_(path) {
  sequence_ = isSequencePattern(path);
  if (sequence_) {
    const SequenceRange range = scanSequence(path, options.startNumber);
    if (!range.found) {
      if (options.startNumber) {
        throw MediaError(path, "its first file " + sequenceFileName(path, *options.startNumber) + " does not exist");
      }
      throw MediaError(path, "no file in its folder matches the pattern");
    }
    firstNumber_ = range.first;
    sequenceCount_ = range.count;
    if (range.missing) {
      // Example: with files 1, 2, 3 and 5, the warning names number 4 as missing and number 3 as
      // the last file read.
      warnings_.push_back(sequenceFileName(path, *range.missing) + " is missing: the sequence ends at " +
                          sequenceFileName(path, *range.missing - 1));
    }
  }
  format_ = openInput(path, sequence_, sequence_ ? firstNumber_ : -1);
  const int index = findVideoStream(format_.get());
  if (index < 0) throw MediaError(path, "has no video stream");
  stream_ = format_->streams[index];
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    // Only the video stream is kept; next() still skips any other packet that arrives.
    if (static_cast<int>(i) != index) format_->streams[i]->discard = AVDISCARD_ALL;
  }
  codec_ = openDecoder(stream_, path, threads);
  startTime_ = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
  rotation_ = displayRotation(stream_);
}

int64_t VideoDecoder::indexedFrames() const {
  if (sequence_) return sequenceCount_;
  // A missing or nonpositive count in the container reads as 0.
  return stream_->nb_frames > 0 ? stream_->nb_frames : 0;
}

std::vector<std::string> VideoDecoder::files() const {
  if (sequence_) return sequenceFiles(path_, firstNumber_, sequenceCount_);
  return {path_};
}

int64_t VideoDecoder::lostFrames() const {
  if (!cutShort_ && badPackets_ == 0) return 0;
  const int64_t expected = indexedFrames();
  // Example: 100 indexed, 97 decoded and 1 bad packet gives 3, while 97 decoded with 5 bad packets
  // gives 5. Without a read error or a bad packet the result is 0, even when fewer frames came out
  // than were indexed.
  return std::max(expected > decoded_ ? expected - decoded_ : 0, badPackets_);
}

bool VideoDecoder::next(AVFrame* frame) {
  // The frame is cleared even when the call returns false.
  av_frame_unref(frame);
  while (!ended_) {
    int rc = avcodec_receive_frame(codec_.get(), frame);
    if (rc == 0) {
      ++decoded_;
      return true;
    }
    if (rc == AVERROR_EOF) break;
    if (rc == AVERROR_INVALIDDATA) {
      // A frame the decoder could not rebuild: skipped, the stream goes on.
      ++badPackets_;
      continue;
    }
    if (rc != AVERROR(EAGAIN)) throw MediaError(path_, "cannot decode its video: " + avErrorText(rc));
    // After the flush packet has been sent, EAGAIN means nothing more will come out.
    if (draining_) break;
    // The decoder wants more input. A sequence stops after its run of files;
    // a read error ends the file where its readable data ends.
    rc = sequence_ && packetsRead_ >= sequenceCount_ ? AVERROR_EOF : av_read_frame(format_.get(), packet_.get());
    if (rc < 0) {
      if (rc != AVERROR_EOF) cutShort_ = true;
      draining_ = true;
      // An empty packet puts the decoder into flush mode, so the receive calls that follow return
      // the frames it still holds.
      avcodec_send_packet(codec_.get(), nullptr);
      continue;
    }
    if (packet_->stream_index != stream_->index) {
      av_packet_unref(packet_.get());
      continue;
    }
    // Counted per video packet; for a sequence, reaching sequenceCount_ ends reading even when
    // later files exist.
    ++packetsRead_;
    rc = avcodec_send_packet(codec_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (rc == AVERROR(ENOMEM)) throw MediaError(path_, "cannot decode its video: " + avErrorText(rc));
    // Any other refusal is a damaged packet: skipped, as players do.
    if (rc < 0 && rc != AVERROR(EAGAIN)) ++badPackets_;
  }
  // Once ended, later calls return false at once without touching the decoder.
  ended_ = true;
  return false;
}

}  // namespace vorna::host::media
