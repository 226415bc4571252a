// vorna analyse video INPUT -o OUTPUT [--shots SHOTS]: decodes INPUT's video, feeds every
// frame to the video analysis and writes the video descriptor.
#include <unistd.h>

#include <atomic>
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

#include "analysis/common/AnalyserInterfaces.h"
#include "analysis/common/DescriptorReader.h"
#include "host/analyse.h"
#include "host/cli.h"
#include "host/graph/analyser_graph.h"
#include "host/interrupt.h"
#include "host/media/video_source.h"
#include "host/progress.h"
#include "host/shots_export.h"

namespace vorna::host {

namespace {

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", seconds);
  return text;
}

}  // namespace

void analyseVideo(const AnalyseOptions& options) {
  // Usage errors are raised before anything is opened, and with the usage exit code.
  if (options.input.empty()) throw CommandError("analyse video", "no INPUT file was given", kExitUsage);
  if (options.output.empty()) throw CommandError("analyse video", "no OUTPUT file was given", kExitUsage);
  if (!options.shots.empty()) checkShotListName(options.shots);
  const auto began = std::chrono::steady_clock::now();

  refuseOutputOverInput({options.input}, {options.output}, options.output);
  media::VideoSource source(options.input);
  const int width = source.width(), height = source.height();
  // Unlike the music command, the folder is checked after the source is opened, but still before
  // any frame is decoded.
  checkOutputFolder(options.output);

  std::atomic<uint64_t> frames{0};
  auto reader = [&](const SourceFilter::Emit& emit) {
    media::AnalysisFrame frame;
    // nextTimes fills only the frame's size and times. The picture itself is produced later, when
    // emit calls convertInto on the sample's buffer. A frame without times is emitted with null
    // times.
    while (source.nextTimes(frame)) {
      checkInterrupted(options.output);
      const SampleTimes times{frame.start, frame.stop};
      ++frames;
      // Each picture is converted straight into its sample.
      emit(frame.size, frame.hasTimes ? &times : nullptr, [&](uint8_t* into) { source.convertInto(into); });
    }
  };
  InterruptGuard guard;
  Progress progress("analysing video", options.quiet);
  // A signal stops the reader at its next frame; the graph then ends
  // without a descriptor and the run exits as interrupted.
  try {
    runAnalyser({vorna::analysis::kVideoAnalyserClsid, "video", options.input, options.output, source.durationSeconds(),
                 std::to_string(width) + " x " + std::to_string(height) + " pixels at " +
                     secondsText(1e7 / static_cast<double>(source.averageTimePerFrame())) + " fps"},
                rgb24MediaType(width, height, source.averageTimePerFrame()), reader, progress);
  } catch (const Error&) {
    checkInterrupted(options.output);
    throw;
  }
  // Lost frames are reported as a notice after a successful analysis; they do not fail the run.
  if (const int64_t lost = source.lostFrames(); lost > 0) {
    printNotice(options.input, "damaged: " + std::to_string(lost) + (lost == 1 ? " frame" : " frames") +
                                   " could not be decoded and " + (lost == 1 ? "is" : "are") + " left out");
  }

  // What the analysis found, from the descriptor it wrote.
  const Descriptor d = readDescriptorFile(options.output);
  // Records are taken by position: 0 holds the frame rate, 1 the cut times and 2 the table rows. A
  // missing record, or one of another payload type, gives an empty vector here.
  const auto floatsOf = [&](size_t i) {
    const auto* v = i < d.records.size() ? std::get_if<std::vector<float>>(&d.records[i].payload) : nullptr;
    return v ? *v : std::vector<float>{};
  };
  const std::vector<float> fpsRecord = floatsOf(0);
  const float fps = fpsRecord.empty() ? 0.0f : fpsRecord[0];
  const std::vector<float> cutTimes = floatsOf(1);
  const auto* rows = d.records.size() > 2 ? std::get_if<std::vector<VideoTableRow>>(&d.records[2].payload) : nullptr;
  // The shot list is built from the descriptor's frame rate and cut times, so it is written only
  // after the descriptor has been read back.
  if (!options.shots.empty()) writeShotList(options.shots, shotsFromCutTimes(fps, cutTimes), options.input);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  std::printf("video analysis of %s\n", options.input.c_str());
  std::printf("  frames: %llu at %s fps (%d x %d, %s)\n", static_cast<unsigned long long>(frames.load()),
              secondsText(fps).c_str(), width, height, source.codecName().c_str());
  std::printf("  cut times (s):");
  for (float t : cutTimes) std::printf(" %s", secondsText(t).c_str());
  std::printf("\n  rows: %zu half-second windows\n", rows ? rows->size() : size_t{0});
  std::printf("  took %.3f s, %.1f frames per second\n", took,
              took > 0 ? static_cast<double>(frames.load()) / took : 0.0);
  std::printf("  wrote %s\n", options.output.c_str());
  if (!options.shots.empty()) std::printf("  wrote %s\n", options.shots.c_str());
}

}  // namespace vorna::host
