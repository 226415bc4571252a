// vorna analyse: music and video analysis of a media file into a descriptor.
#pragma once

#include <string>

namespace vorna::host {

struct AnalyseOptions {
  std::string input;     // media file
  std::string output;    // descriptor file to write
  int bufferFrames = 0;  // audio frames per buffer; 0 = sample rate / 10
  bool quiet = false;    // no progress display
};

// Each writes the descriptor (complete or not at all) and prints a short
// summary; failures throw CommandError.
void analyseMusic(const AnalyseOptions& options);
void analyseVideo(const AnalyseOptions& options);

}  // namespace vorna::host
