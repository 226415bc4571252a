// A one-line progress display on standard error, shown only on a terminal and
// when not quiet.
#pragma once

#include <chrono>
#include <string>

namespace vorna::host {

class Progress {
 public:
  Progress(std::string label, bool quiet);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // fraction in 0..1, or negative when the total is unknown; detail is shown
  // after the percentage ("12.5 s", "frame 120"). Redraws at most 10 times a second.
  void update(double fraction, const std::string& detail = {});
  // Clears the line.
  void finish();
  bool enabled() const { return enabled_; }

 private:
  std::string label_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace vorna::host
