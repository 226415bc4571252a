#include "host/analyse.h"
#include "host/cli.h"

namespace vorna::host {

void analyseVideo(const AnalyseOptions& options) {
  throw CommandError(options.input, "video analysis is not built yet");
}

}  // namespace vorna::host
