#include "host/analyse.h"
#include "host/cli.h"

namespace vorna::host {

void analyseMusic(const AnalyseOptions& options) {
  throw CommandError(options.input, "music analysis is not built yet");
}

}  // namespace vorna::host
