/*
 * Implements the threaded source filter. Leaving Stopped with a connected pin starts two threads:
 * readAll runs the reader, whose emit calls fill samples and wait for room in queue_, and stream
 * pops them in order and delivers them. queueMutex_ guards queue_, spare_, readerDone_, stopping_
 * and failure_, and queueChanged_ wakes both sides on each change. Stop and the destructor set
 * stopping_, which makes a waiting emit unwind the reader and stream return, then join both
 * threads.
 */
#include "host/graph/source_filter.h"

#include <cstring>
#include <exception>

namespace vorna::host {

using vorna::com::ComPtr;

namespace {
// Thrown by emit when stopping; readAll catches it without recording a failure.
struct Stopping {};
}  // namespace

SourceFilter::Pin::Pin(SourceFilter* filter, HRESULT* hr)
    : CBaseOutputPin(nullptr, filter, &filter->lock_, hr, u"Output"), source_(filter) {}

HRESULT SourceFilter::Pin::CheckMediaType(const CMediaType* type) {
  return type->majortype == source_->type_.majortype && type->subtype == source_->type_.subtype ? S_OK : E_INVALIDARG;
}

HRESULT SourceFilter::Pin::GetMediaType(int position, CMediaType* type) {
  if (position != 0) return S_FALSE;
  *type = source_->type_;
  return S_OK;
}

// pin_ is declared after lock_, type_ and hr_, so the lock and status it is given exist when it is
// constructed.
SourceFilter::SourceFilter(const CMediaType& type, Reader reader)
    : CBaseFilter(nullptr, nullptr, &lock_, GUID_NULL), type_(type), reader_(std::move(reader)), pin_(this, &hr_) {}

SourceFilter::~SourceFilter() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    stopping_ = true;
  }
  queueChanged_.notify_all();
  joinThreads();
}

// Allocation failure gives an empty pointer instead of throwing; otherwise the one reference taken
// here belongs to the returned pointer.
ComPtr<SourceFilter> SourceFilter::create(const CMediaType& type, Reader reader) {
  ComPtr<SourceFilter> filter;
  auto* f = new (std::nothrow) SourceFilter(type, std::move(reader));
  if (!f) return filter;
  f->NonDelegatingAddRef();
  *filter.out() = f;
  return filter;
}

HRESULT SourceFilter::Pause() {
  CAutoLock lock(&lock_);
  // The state is read before CBaseFilter::Pause changes it, so only the move out of Stopped starts
  // the threads.
  const bool starting = state() == State_Stopped;
  const HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr) || !starting || !pin_.isConnected()) return hr;
  if (reading_.joinable()) return hr;  // one stream per filter
  {
    std::lock_guard<std::mutex> q(queueMutex_);
    stopping_ = false;
  }
  reading_ = std::thread([this] { readAll(); });
  streaming_ = std::thread([this] { stream(); });
  return hr;
}

HRESULT SourceFilter::Stop() {
  {
    // Setting stopping_ and notifying first wakes a reader blocked in emit and a streamer waiting
    // on the queue, so the joins below can end.
    std::lock_guard<std::mutex> lock(queueMutex_);
    stopping_ = true;
  }
  queueChanged_.notify_all();
  HRESULT hr;
  {
    CAutoLock lock(&lock_);
    hr = CBaseFilter::Stop();
  }
  joinThreads();
  return hr;
}

void SourceFilter::joinThreads() {
  // A thread never joins itself, since std::thread::join would throw; this matters when Stop or
  // the destructor runs on one of these threads.
  if (reading_.joinable() && reading_.get_id() != std::this_thread::get_id()) reading_.join();
  if (streaming_.joinable() && streaming_.get_id() != std::this_thread::get_id()) streaming_.join();
}

std::string SourceFilter::failure() const {
  std::lock_guard<std::mutex> lock(queueMutex_);
  return failure_;
}

void SourceFilter::Emit::operator()(const uint8_t* data, size_t bytes, const SampleTimes* times) const {
  filter_->emit(bytes, times, [data, bytes](uint8_t* into) {
    if (bytes > 0) std::memcpy(into, data, bytes);
  });
}

void SourceFilter::Emit::operator()(size_t bytes, const SampleTimes* times, const Fill& fill) const {
  filter_->emit(bytes, times, fill);
}

void SourceFilter::emit(size_t bytes, const SampleTimes* times, const Emit::Fill& fill) {
  ComPtr<IMediaSample> sample = takeSpare(bytes);
  if (!sample) sample = CMediaSample::create(bytes);
  if (!sample) throw std::bad_alloc();
  uint8_t* p = nullptr;
  sample->GetPointer(&p);
  // The fill runs before the queue lock is taken, so delivery goes on while a large frame is
  // written.
  fill(p);
  sample->SetActualDataLength(static_cast<int32_t>(bytes));
  if (times) {
    sample->SetTime(&times->start, &times->stop);
  } else {
    sample->SetTime(nullptr, nullptr);
  }
  std::unique_lock<std::mutex> lock(queueMutex_);
  // With kQueueLength 4, the reader waits here while four samples are queued.
  queueChanged_.wait(lock, [this] { return stopping_ || queue_.size() < kQueueLength; });
  if (stopping_) throw Stopping{};
  queue_.push_back(std::move(sample));
  queueChanged_.notify_all();
}

void SourceFilter::readAll() {
  std::string failure;
  try {
    reader_(Emit(this));
  } catch (const Stopping&) {
  } catch (const std::exception& e) {
    failure = e.what();
    // A failure is known by a non-empty message, so an exception with empty text still gets one.
    if (failure.empty()) failure = "read failure";
  }
  std::lock_guard<std::mutex> lock(queueMutex_);
  failure_ = failure;
  // Set on every path, Stopping included, so stream can read an empty queue as the end.
  readerDone_ = true;
  queueChanged_.notify_all();
}

ComPtr<IMediaSample> SourceFilter::takeSpare(size_t bytes) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  for (auto it = spare_.begin(); it != spare_.end(); ++it) {
    if (static_cast<size_t>((*it)->GetSize()) >= bytes) {
      ComPtr<IMediaSample> sample = std::move(*it);
      spare_.erase(it);
      return sample;
    }
  }
  return {};
}

void SourceFilter::keepSpare(ComPtr<IMediaSample> sample) {
  // Only a sample nobody downstream still holds is written again.
  sample->AddRef();
  // After the AddRef, Release returns the count held before it; 1 means only this pointer holds
  // the sample.
  if (sample->Release() != 1) return;
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (spare_.size() < kQueueLength) spare_.push_back(std::move(sample));
}

void SourceFilter::stream() {
  for (;;) {
    ComPtr<IMediaSample> sample;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty() || readerDone_; });
      if (stopping_) return;
      if (queue_.empty()) break;  // the reader is done
      sample = std::move(queue_.front());
      queue_.pop_front();
      queueChanged_.notify_all();
    }
    const HRESULT hr = pin_.Deliver(sample.get());
    ++delivered_;
    keepSpare(std::move(sample));
    if (FAILED(hr)) {
      {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // Stopping makes the reader's next emit unwind; a message the reader left earlier is kept
        // over this one.
        stopping_ = true;
        if (failure_.empty()) failure_ = std::string("a buffer was refused (") + hresultName(hr) + ")";
      }
      queueChanged_.notify_all();
      NotifyEvent(EC_ERRORABORT, hr, 0);
      return;
    }
  }
  // A reader failure ends with EC_ERRORABORT instead of end of stream, so the graph does not
  // complete.
  if (!failure().empty()) {
    NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
    return;
  }
  pin_.DeliverEndOfStream();
}

}  // namespace vorna::host
