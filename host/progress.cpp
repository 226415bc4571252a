/*
 * Shows a one-line progress display on standard error. It is turned on at construction only when
 * not quiet and when standard error is a terminal. The line is redrawn in place and cleared by
 * finish or by the destructor.
 */
#include "host/progress.h"

#include <unistd.h>

#include <cstdio>

namespace vorna::host {

Progress::Progress(std::string label, bool quiet) : label_(std::move(label)), enabled_(!quiet && isatty(2)) {}

Progress::~Progress() { finish(); }

void Progress::update(double fraction, const std::string& detail) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  // After the first draw, updates that come within 100 ms of the last one are dropped.
  if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  drawn_ = true;
  if (fraction >= 0) {
    // "\r\033[K" goes back to the start of the line and clears it. A fraction above 1 shows as
    // 100%.
    std::fprintf(stderr, "\r\033[K%s %3.0f%% %s", label_.c_str(), fraction > 1 ? 100.0 : fraction * 100.0,
                 detail.c_str());
  } else {
    std::fprintf(stderr, "\r\033[K%s %s", label_.c_str(), detail.c_str());
  }
  std::fflush(stderr);
}

void Progress::finish() {
  if (enabled_ && drawn_) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
  }
}

}  // namespace vorna::host
