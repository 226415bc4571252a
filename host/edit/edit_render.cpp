/*
 * Renders a plan on two threads. A decoding thread walks the segments, asks each clip's
 * PieceReader for the right picture for every output frame and fills queue slots. The calling
 * thread takes those slots in order, applies effects when any are set, encodes the picture and
 * returns the slot. segmentFrames fixes how many frames each segment gets, and the music is cut to
 * exactly that total. Errors on the decoding side travel through the queue and are rethrown by the
 * consumer.
 */
#include "host/edit/edit_render.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "host/cli.h"
#include "host/edit/edit_encoder.h"
#include "host/edit/piece_reader.h"
#include "host/interrupt.h"
#include "host/media/av_handles.h"
#include "host/progress.h"

namespace vorna::host::edit {

namespace {

// Frames made by the decoding thread, handed over in order through a few slots.
class FrameQueue {
 public:
  // Slots of ARGB32 images for the effects, or, with yuvFormat >= 0, frames
  // in the encoder's own format (no effects: no conversion on the way).
  FrameQueue(int width, int height, int yuvFormat) {
    // Each slot holds either an image or an AVFrame, depending on yuvFormat, and every slot starts
    // free.
    for (size_t i = 0; i < kSlots; ++i) {
      if (yuvFormat < 0) {
        slots_[i] = dxt::Image(width, height, 0xFF000000u);
      } else {
        frames_[i] = media::makeFrame();
        frames_[i]->format = yuvFormat;
        frames_[i]->width = width;
        frames_[i]->height = height;
        if (av_frame_get_buffer(frames_[i].get(), 0) < 0) throw CommandError("edit", "out of memory");
      }
      free_.push_back(i);
    }
  }

  // Producer side: a free slot to fill (kNone when stopping), then publish it.
  size_t take() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Blocks while the consumer holds all six slots, which keeps the decoder at most six frames
    // ahead.
    changed_.wait(lock, [this] { return !free_.empty() || stopping_; });
    if (stopping_) return kNone;
    const size_t slot = free_.front();
    free_.pop_front();
    return slot;
  }
  void publish(size_t slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.push_back(slot);
    changed_.notify_all();
  }
  void end(std::exception_ptr failure) {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    failure_ = failure;
    changed_.notify_all();
  }

  // Consumer side: the next filled slot (kNone at the end), then give it back.
  size_t next() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Ready slots are handed out even after end(), so a failure is reported only once every frame
    // made before it has been consumed.
    changed_.wait(lock, [this] { return !ready_.empty() || ended_; });
    if (ready_.empty()) {
      if (failure_) std::rethrow_exception(failure_);
      return kNone;
    }
    const size_t slot = ready_.front();
    ready_.pop_front();
    return slot;
  }
  void release(size_t slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(slot);
    changed_.notify_all();
  }
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }

  dxt::Image& slot(size_t i) { return slots_[i]; }
  AVFrame* frame(size_t i) { return frames_[i].get(); }
  static constexpr size_t kNone = SIZE_MAX;

 private:
  static constexpr size_t kSlots = 6;
  dxt::Image slots_[kSlots];
  media::FramePtr frames_[kSlots];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<size_t> free_, ready_;
  bool stopping_ = false;
  bool ended_ = false;
  std::exception_ptr failure_;
};

}  // namespace

// Each segment start becomes the nearest frame, and the edit length, at least 1, becomes the final
// entry; a running maximum keeps the list non-decreasing. At 25 fps, starts 0, 1.02 and 2.5 with a
// 4 s edit give 0, 26, 63, 100, since halves round away from zero. Equal neighbours mean a segment
// with no frames.
std::vector<int64_t> segmentFrames(const Plan& plan, int rateNum, int rateDen) {
  const double fps = static_cast<double>(rateNum) / rateDen;
  std::vector<int64_t> frames;
  for (const auto& s : plan.segments) frames.push_back(std::llround(s.start * fps));
  frames.push_back(std::max<int64_t>(1, std::llround(plan.duration * fps)));
  for (size_t i = 1; i < frames.size(); ++i) frames[i] = std::max(frames[i], frames[i - 1]);
  return frames;
}

RenderStats renderPlan(const Plan& plan, const MusicInfo& music, const std::vector<ClipInfo>& clips,
                       const RenderSettings& settings, const std::string& output) {
  const auto began = std::chrono::steady_clock::now();
  if (plan.segments.empty()) throw CommandError(output, "the plan has no segment");
  const double fps = static_cast<double>(settings.rateNum) / settings.rateDen;
  const std::vector<int64_t> starts = segmentFrames(plan, settings.rateNum, settings.rateDen);
  const int64_t total = starts.back();

  EditEffects effects(settings.effects, music, plan);
  EncoderSettings es;
  es.width = settings.width;
  es.height = settings.height;
  es.rateNum = settings.rateNum;
  es.rateDen = settings.rateDen;
  es.music = music.path;
  // The sound lasts exactly as long as the frames: 100 frames at 25 fps make 4.0 s.
  es.duration = static_cast<double>(total) / fps;
  es.preset = settings.preset;
  EditEncoder encoder(output, es);
  if (encoder.padded()) {
    // Odd sides round up to even, so 1279 x 719 becomes 1280 x 720.
    printNotice(output, "frames of " + std::to_string(es.width) + "x" + std::to_string(es.height) + " are encoded at " +
                            std::to_string((es.width + 1) & ~1) + "x" + std::to_string((es.height + 1) & ~1) +
                            ", the edge repeated, as yuv420p needs even sides");
  }

  // Without effects the pictures go straight into the encoder's format, but
  // for odd sides, which the encoder pads.
  const bool direct = !effects.any() && !encoder.padded();
  FrameQueue queue(settings.width, settings.height, direct ? encoder.pixelFormat() : -1);
  std::thread decoder([&] {
    try {
      for (size_t i = 0; i < plan.segments.size(); ++i) {
        const Segment& seg = plan.segments[i];
        // Segments whose start rounded onto the next one's get no frames and open no reader.
        if (starts[i + 1] <= starts[i]) continue;
        const ClipInfo& clip = clips.at(static_cast<size_t>(seg.clip));
        const double clipFps = clip.fps > 0 ? clip.fps : 25.0;
        PieceReader reader(seg.source, clipFps, settings.width, settings.height);
        // The piece in the clip's frames: [first, last].
        const int64_t first = static_cast<int64_t>(std::llround(seg.sourceIn * clipFps));
        // last stays at or after first, so a piece shorter than one clip frame still shows that
        // one frame.
        const int64_t last = std::max<int64_t>(first, std::llround(seg.sourceOut * clipFps) - 1);
        for (int64_t k = starts[i]; k < starts[i + 1]; ++k) {
          const size_t slot = queue.take();
          // A stop means the consumer is leaving, so the thread ends without calling end().
          if (slot == FrameQueue::kNone) return;
          const double into = static_cast<double>(k - starts[i]) / fps;
          // The clip frame follows elapsed edit time at the clip's own rate. With a 25 fps edit
          // and a 50 fps clip, the fourth frame of a segment (0.12 s in) shows first + 6, capped
          // at last. The 1e-6 keeps products like 5.9999999 from dropping a frame.
          const int64_t n = std::min(last, first + static_cast<int64_t>(std::floor(into * clipFps + 1e-6)));
          if (direct) {
            // The encoder may still hold the last use of these buffers.
            if (av_frame_make_writable(queue.frame(slot)) < 0) throw CommandError("edit", "out of memory");
            reader.frameAt(n, queue.frame(slot));
          } else {
            reader.frameAt(n, queue.slot(slot));
          }
          queue.publish(slot);
        }
      }
      queue.end(nullptr);
    } catch (...) {
      queue.end(std::current_exception());
    }
  });
  // Destroyed before the queue and the thread object on any exit, including a throw. stop()
  // releases a producer waiting for a slot, so the join cannot hang, and a joinable std::thread is
  // never destroyed.
  struct Joiner {
    FrameQueue& q;
    std::thread& t;
    ~Joiner() {
      q.stop();
      if (t.joinable()) t.join();
    }
  } joiner{queue, decoder};

  Progress progress("rendering", settings.quiet);
  int64_t k = 0;
  for (;;) {
    const size_t slot = queue.next();
    if (slot == FrameQueue::kNone) break;
    checkInterrupted(output);
    if (direct) {
      encoder.write(queue.frame(slot));
    } else {
      dxt::Image& frame = queue.slot(slot);
      effects.apply(frame, k, total, static_cast<double>(k) / fps);
      encoder.write(frame.surface());
    }
    // The slot goes back only after the encoder has taken the picture. In direct mode the encoder
    // may still reference its buffers, which the decoder handles with av_frame_make_writable.
    queue.release(slot);
    ++k;
    if (progress.enabled()) {
      progress.update(static_cast<double>(k) / total, "frame " + std::to_string(k) + " of " + std::to_string(total));
    }
  }
  // A short count keeps finish() from committing an incomplete file.
  if (k != total) throw CommandError(output, "only " + std::to_string(k) + " of " + std::to_string(total) + " frames");
  encoder.finish();
  progress.finish();
  RenderStats stats;
  stats.frames = k;
  stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  return stats;
}

}  // namespace vorna::host::edit
