// vorna analyse: music and video analysis of a media file into a descriptor.
#pragma once

#include <string>

namespace vorna::host {

struct AnalyseOptions {
  std::string input;     // media file
  std::string output;    // descriptor file to write
  int bufferFrames = 0;  // audio frames per buffer; 0 = sample rate / 10
  std::string shots;     // video: shot list to write beside the descriptor (.edl or .otio); empty: none
  bool quiet = false;    // no progress display
};

// Each writes the descriptor (complete or not at all) and prints a short
// summary; failures throw CommandError.
void analyseMusic(const AnalyseOptions& options);
void analyseVideo(const AnalyseOptions& options);

// A file name as the analysers take it (UTF-16); CommandError when the name
// cannot be converted.
std::u16string wideFileName(const std::string& name);

// The descriptor is written only after the whole input is decoded: a folder
// that cannot take the file fails now, before any decoding (CommandError).
void checkOutputFolder(const std::string& output);

}  // namespace vorna::host
