// vorna analyse video INPUT -o OUTPUT: decodes INPUT's video, feeds every
// frame to the video analysis and writes the video descriptor.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "analysis/common/StringUtil.h"
#include "analysis/video/VideoAnalyserCore.h"
#include "host/analyse.h"
#include "host/cli.h"
#include "host/media/video_source.h"
#include "host/progress.h"

namespace vorna::host {

namespace {

std::u16string wideName(const std::string& name) {
  std::string error;
  std::optional<std::u16string> wide = StringUtil::toWide(name, &error);
  if (!wide) throw CommandError(name, "the file name cannot be converted: " + error);
  return *wide;
}

// Fails early, before any decoding, when the output's folder cannot take a file.
void checkOutputFolder(const std::string& output) {
  std::filesystem::path folder = std::filesystem::path(output).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    throw CommandError(
        output, std::string(DescriptorMessages::kCouldntWriteFile) + ": " + folder.string() + " is not a folder");
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    throw CommandError(output, std::string(DescriptorMessages::kCouldntWriteFile) + ": " + std::strerror(errno));
  }
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", seconds);
  return text;
}

}  // namespace

void analyseVideo(const AnalyseOptions& options) {
  if (options.input.empty()) throw CommandError("analyse video", "no INPUT file was given", kExitUsage);
  if (options.output.empty()) throw CommandError("analyse video", "no OUTPUT file was given", kExitUsage);
  const auto began = std::chrono::steady_clock::now();

  media::VideoSource source(options.input);
  const VideoFormat format{source.width(), source.height(), source.averageTimePerFrame()};
  const std::string problem = VideoAnalyserCore::formatProblem(format);
  if (!problem.empty()) throw CommandError(options.input, problem);
  checkOutputFolder(options.output);

  VideoAnalyserCore core;
  core.setOutputName(wideName(options.output));
  core.setSourceName(wideName(options.input));
  if (FAILED(core.setFormat(format))) throw CommandError(options.input, "the video format was refused");

  const double duration = source.durationSeconds();
  Progress progress("analysing video", options.quiet);
  media::AnalysisFrame frame;
  uint64_t frames = 0;
  while (source.next(frame)) {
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
  if (frames == 0) throw CommandError(options.input, "no video frame could be decoded");

  try {
    core.endOfStream();
  } catch (const InvalidDescriptorFilesError& e) {
    throw CommandError(options.output, e.what());
  }
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  const VideoDescriptor& d = core.descriptor();
  std::printf("video analysis of %s\n", options.input.c_str());
  std::printf("  frames: %llu at %s fps (%d x %d, %s)\n", static_cast<unsigned long long>(frames),
              secondsText(d.fps).c_str(), format.width, format.height, source.codecName().c_str());
  std::printf("  cut times (s):");
  for (float t : d.cutTimes) std::printf(" %s", secondsText(t).c_str());
  std::printf("\n  rows: %d half-second windows\n", d.table.rowCount());
  std::printf("  took %.3f s, %.1f frames per second\n", took, took > 0 ? frames / took : 0.0);
  std::printf("  wrote %s\n", options.output.c_str());
}

}  // namespace vorna::host
