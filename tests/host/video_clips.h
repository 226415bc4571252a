// Small test clips made with the ffmpeg program inside a test's folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace vorna::test {

// Runs ffmpeg with the given arguments (after -y, quiet); true on success.
inline bool makeClip(const std::vector<std::string>& args, std::string* error = nullptr) {
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  const RunResult r = runProgram(argv);
  if (error) *error = r.err;
  return r.exitCode == 0;
}

// Whether this ffmpeg has the named encoder.
inline bool hasEncoder(const std::string& name) {
  const RunResult r = runProgram({"ffmpeg", "-hide_banner", "-encoders"});
  return r.out.find(" " + name + " ") != std::string::npos;
}

}  // namespace vorna::test
