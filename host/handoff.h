// A small bounded queue that hands items from one thread to the next in
// order. finish() says no more items come (pop drains what is left);
// abort() stops both sides at once (push and pop fail).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace vorna::host {

template <class T>
class Handoff {
 public:
  explicit Handoff(size_t capacity) : capacity_(capacity) {}

  // Waits for room; false when the queue was finished or aborted.
  bool push(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return items_.size() < capacity_ || finished_ || aborted_; });
    if (finished_ || aborted_) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }
  // Waits for an item; false at the end (finished and drained) or on abort.
  bool pop(T& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !items_.empty() || finished_ || aborted_; });
    if (aborted_ || items_.empty()) return false;
    item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return true;
  }
  void finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }
  void abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
  size_t capacity_;
  bool finished_ = false;
  bool aborted_ = false;
};

}  // namespace vorna::host
