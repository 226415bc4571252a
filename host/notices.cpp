/*
 * Reports notices on stderr and refuses an output that would replace one of the inputs.
 */
#include <cstdio>

#include "host/cli.h"
#include "host/media/same_file.h"

namespace vorna::host {

void printNotice(const std::string& what, const std::string& text) {
  // Flushing stdout first keeps earlier output ahead of the notice.
  std::fflush(stdout);
  std::fprintf(stderr, "vorna: %s: %s\n", what.c_str(), text.c_str());
}

void refuseOutputOverInput(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                           const std::string& outputName) {
  const std::string input = media::inputReplacedBy(inputs, outputs);
  if (input.empty()) return;
  throw CommandError(outputName, "would replace the input " + input + "; name another output", kExitUsage);
}

}  // namespace vorna::host
