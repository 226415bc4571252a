// The host-owned flag an effect polls while it renders a frame; clearing it
// asks the effect to stop early (the frame still reports success).
#pragma once

#include <atomic>

namespace dxt {

class ContinueFlag {
 public:
  ContinueFlag() = default;
  explicit ContinueFlag(bool value) : value_(value) {}

  // Read by the effect at its polling points.
  bool poll() {
    int left = clearAfter_.load(std::memory_order_relaxed);
    if (left >= 0) {
      if (left == 0) {
        value_.store(false, std::memory_order_relaxed);
      } else {
        clearAfter_.store(left - 1, std::memory_order_relaxed);
      }
    }
    ++polls_;
    return value_.load(std::memory_order_relaxed);
  }
  void set(bool value) { value_.store(value, std::memory_order_relaxed); }
  bool value() const { return value_.load(std::memory_order_relaxed); }

  // The flag clears itself at the given poll (0 = the first poll reads false).
  // Lets a test stop an effect at an exact polling point.
  void clearAtPoll(int pollIndex) { clearAfter_.store(pollIndex, std::memory_order_relaxed); }
  // How many times poll() has run.
  int polls() const { return polls_; }

 private:
  std::atomic<bool> value_{true};
  std::atomic<int> clearAfter_{-1};
  int polls_ = 0;
};

}  // namespace dxt
