// The failures the vorna program reports: one line "vorna: WHAT: REASON" on
// standard error and an exit status. Commands throw CommandError (host/cli.h),
// the media layer MediaError (host/media/media_error.h); both are Errors.
#pragma once

#include <stdexcept>
#include <string>

namespace vorna::host {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // unreadable input, unwritable output, analysis or effect failure
constexpr int kExitUsage = 2;    // bad command line, refused property value

class Error : public std::runtime_error {
 public:
  Error(const std::string& what, const std::string& reason, int exitCode = kExitFailure)
      : std::runtime_error(what.empty() ? reason : what + ": " + reason), exitCode_(exitCode) {}
  int exitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

}  // namespace vorna::host
