// vorna analyse video INPUT -o OUTPUT [--shots SHOTS]: decodes INPUT's video, feeds every
// frame to the video analysis and writes the video descriptor.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "analysis/common/StringUtil.h"
#include "analysis/video/VideoAnalyserCore.h"
#include "host/analyse.h"
#include "host/cli.h"
#include "host/interrupt.h"
#include "host/media/video_source.h"
#include "host/progress.h"
#include "host/shots_export.h"

namespace vorna::host {

namespace {

// Decodes on a thread of its own, a few frames ahead of the analysis, so
// that decoding and analysis overlap. Frames come out in order; a decoding
// failure is rethrown by next() where the stream would have gone on.
class ReadAhead {
 public:
  explicit ReadAhead(media::VideoSource& source) : source_(source) {
    for (size_t i = 0; i < kSlots; ++i) free_.push_back(i);
    thread_ = std::thread([this] { run(); });
  }
  ~ReadAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next frame, valid until the following call; false at the end.
  bool next(media::AnalysisFrame& frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (current_ != kNone) {
      free_.push_back(current_);
      current_ = kNone;
      changed_.notify_all();
    }
    changed_.wait(lock, [this] { return !ready_.empty() || ended_; });
    if (ready_.empty()) {
      if (failure_) std::rethrow_exception(failure_);
      return false;
    }
    current_ = ready_.front();
    ready_.pop_front();
    frame = frames_[current_];
    return true;
  }

 private:
  static constexpr size_t kSlots = 4;
  static constexpr size_t kNone = SIZE_MAX;

  void run() {
    try {
      for (;;) {
        size_t slot;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [this] { return !free_.empty() || stopping_; });
          if (stopping_) break;
          slot = free_.front();
          free_.pop_front();
        }
        const bool got = source_.next(frames_[slot], pictures_[slot]);
        std::lock_guard<std::mutex> lock(mutex_);
        if (!got) break;
        ready_.push_back(slot);
        changed_.notify_all();
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  media::VideoSource& source_;
  std::vector<uint8_t> pictures_[kSlots];
  media::AnalysisFrame frames_[kSlots];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<size_t> free_;   // slots the decoder may fill
  std::deque<size_t> ready_;  // filled slots, in order
  size_t current_ = kNone;    // the slot the analysis holds
  bool stopping_ = false;
  bool ended_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", seconds);
  return text;
}

}  // namespace

void analyseVideo(const AnalyseOptions& options) {
  if (options.input.empty()) throw CommandError("analyse video", "no INPUT file was given", kExitUsage);
  if (options.output.empty()) throw CommandError("analyse video", "no OUTPUT file was given", kExitUsage);
  if (!options.shots.empty()) checkShotListName(options.shots);
  const auto began = std::chrono::steady_clock::now();

  refuseOutputOverInput({options.input}, {options.output}, options.output);
  media::VideoSource source(options.input);
  const VideoFormat format{source.width(), source.height(), source.averageTimePerFrame()};
  const std::string problem = VideoAnalyserCore::formatProblem(format);
  if (!problem.empty()) throw CommandError(options.input, problem);
  checkOutputFolder(options.output);

  VideoAnalyserCore core;
  core.setOutputName(wideFileName(options.output));
  core.setSourceName(wideFileName(options.input));
  if (FAILED(core.setFormat(format))) throw CommandError(options.input, "the video format was refused");

  const double duration = source.durationSeconds();
  InterruptGuard guard;
  Progress progress("analysing video", options.quiet);
  media::AnalysisFrame frame;
  uint64_t frames = 0;
  ReadAhead reader(source);
  while (reader.next(frame)) {
    checkInterrupted(options.output);
    const SampleTimes times{frame.start, frame.stop};
    const HRESULT hr = core.receive(frame.data, frame.size, frame.hasTimes ? &times : nullptr);
    if (FAILED(hr)) {
      throw CommandError(options.input,
                         "frame " + std::to_string(frames) + " was refused by the analysis (" + hresultName(hr) + ")");
    }
    ++frames;
    if (progress.enabled()) {
      const double at = core.sampleTimes().start / 1e7;
      progress.update(duration > 0 ? at / duration : -1.0, "frame " + std::to_string(frames));
    }
  }
  progress.finish();
  checkInterrupted(options.output);
  if (frames == 0) throw CommandError(options.input, "no video frame could be decoded");
  if (const int64_t lost = source.lostFrames(); lost > 0) {
    printNotice(options.input, "damaged: " + std::to_string(lost) + (lost == 1 ? " frame" : " frames") +
                                   " could not be decoded and " + (lost == 1 ? "is" : "are") + " left out");
  }

  try {
    core.endOfStream();
  } catch (const InvalidDescriptorFilesError& e) {
    throw CommandError(options.output, e.what());
  }
  const VideoDescriptor& d = core.descriptor();
  if (!options.shots.empty()) writeShotList(options.shots, shotsFromCutTimes(d.fps, d.cutTimes), options.input);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  std::printf("video analysis of %s\n", options.input.c_str());
  std::printf("  frames: %llu at %s fps (%d x %d, %s)\n", static_cast<unsigned long long>(frames),
              secondsText(d.fps).c_str(), format.width, format.height, source.codecName().c_str());
  std::printf("  cut times (s):");
  for (float t : d.cutTimes) std::printf(" %s", secondsText(t).c_str());
  std::printf("\n  rows: %d half-second windows\n", d.table.rowCount());
  std::printf("  took %.3f s, %.1f frames per second\n", took, took > 0 ? frames / took : 0.0);
  std::printf("  wrote %s\n", options.output.c_str());
  if (!options.shots.empty()) std::printf("  wrote %s\n", options.shots.c_str());
}

}  // namespace vorna::host
