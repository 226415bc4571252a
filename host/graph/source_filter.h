// A source filter over one of the host's media readers: an output pin with a
// fixed media type, a reading thread that runs the reader and fills a small
// bounded queue of samples, and a streaming thread that delivers them to the
// connected pin and ends the stream. Reading and the downstream work overlap.
// Delivered samples that nobody downstream kept are used again, so that a
// long stream of large frames does not allocate (and fault in) one buffer per
// frame.
//
// A reading failure ends delivery; the filter then reports EC_ERRORABORT
// (E_FAIL) and keeps the reader's message for the host (failure()).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/BaseFilter.h"

namespace vorna::host {

class SourceFilter : public CBaseFilter {
 public:
  // Hands one buffer to the queue, waiting while the queue is full. A buffer
  // is copied into a sample, or written by `fill` straight into the sample's
  // own memory of `bytes` bytes (a large frame then is not copied once more).
  // When the filter is stopping, it does not return: it unwinds the reader
  // (which must let that exception pass), and the reader ends there.
  class Emit {
   public:
    using Fill = std::function<void(uint8_t* into)>;
    explicit Emit(SourceFilter* filter) : filter_(filter) {}
    void operator()(const uint8_t* data, size_t bytes, const SampleTimes* times) const;
    void operator()(size_t bytes, const SampleTimes* times, const Fill& fill) const;

   private:
    SourceFilter* filter_;
  };
  // Runs the whole reader, calling emit for each buffer; throws on failure.
  using Reader = std::function<void(const Emit& emit)>;

  static constexpr size_t kQueueLength = 4;

  // A new filter with one reference.
  static vorna::com::ComPtr<SourceFilter> create(const CMediaType& type, Reader reader);

  int GetPinCount() override { return 1; }
  IPin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
  HRESULT Pause() override;
  // Stops the threads: the filter lock is not held while they are joined.
  HRESULT Stop() override;

  // The reader's failure message; empty when it has not failed.
  std::string failure() const;
  uint64_t buffersDelivered() const { return delivered_; }

  SourceFilter(const CMediaType& type, Reader reader);
  ~SourceFilter() override;

 private:
  class Pin : public CBaseOutputPin {
   public:
    Pin(SourceFilter* filter, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

   private:
    SourceFilter* source_;
  };

  // A spare sample of at least `bytes`, or empty (takes the queue lock).
  vorna::com::ComPtr<IMediaSample> takeSpare(size_t bytes);
  void keepSpare(vorna::com::ComPtr<IMediaSample> sample);
  void readAll();
  // One sample of `bytes` written by fill, queued (see Emit).
  void emit(size_t bytes, const SampleTimes* times, const Emit::Fill& fill);
  void stream();
  void joinThreads();

  CCritSec lock_;
  CMediaType type_;
  Reader reader_;
  HRESULT hr_ = S_OK;
  Pin pin_;

  mutable std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::deque<vorna::com::ComPtr<IMediaSample>> queue_;
  std::vector<vorna::com::ComPtr<IMediaSample>> spare_;  // delivered, free to fill again
  bool readerDone_ = false;
  bool stopping_ = false;
  std::string failure_;
  std::atomic<uint64_t> delivered_{0};
  std::thread reading_, streaming_;
};

}  // namespace vorna::host
