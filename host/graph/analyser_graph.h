// Runs one analysis through an analyser module: builds the graph (a source
// filter over the host's reader -> the analyser made by class id through the
// registry), names the descriptor and the source, runs the graph, follows
// the analyser's sample times for the progress display and waits for the end.
#pragma once

#include <string>

#include "host/graph/source_filter.h"
#include "host/progress.h"

namespace vorna::host {

struct AnalyserRun {
  CLSID clsid;          // the analyser's class
  const char* kind;     // "music" or "video", for messages
  std::string input;    // the source media file
  std::string output;   // the descriptor to write
  double totalSeconds;  // for the progress display; 0 when unknown
  std::string format;   // the offered format in words, for the message when it is refused
};

// Returns the number of buffers delivered. Throws CommandError naming the
// input for a reading failure or a refused format, naming the output when
// the descriptor could not be written, and with "no frames" when the video
// analyser received none.
uint64_t runAnalyser(const AnalyserRun& run, const CMediaType& type, SourceFilter::Reader reader, Progress& progress);

}  // namespace vorna::host
