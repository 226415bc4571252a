// The host's source filter in a graph: what the reader emits reaches the
// connected pin in order, with its bytes and times, and ends the stream; the
// samples it fills again never change under a pin that kept one; a reader's
// failure aborts with its message.
#include "host/graph/source_filter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/dshow/FilterGraph.h"

namespace {

using vorna::com::ComPtr;
using vorna::host::SourceFilter;

// A renderer that records every sample and keeps every second one.
class Sink : public CBaseFilter {
 public:
  struct Seen {
    std::vector<uint8_t> bytes;
    bool stamped;
    SampleTimes times;
  };
  class Pin : public CRenderedInputPin {
   public:
    Pin(Sink* sink, HRESULT* hr) : CRenderedInputPin(nullptr, sink, &sink->lock_, hr, u"Input"), sink_(sink) {}
    HRESULT CheckMediaType(const CMediaType* type) override {
      return type->majortype == MEDIATYPE_Audio ? S_OK : E_INVALIDARG;
    }
    HRESULT Receive(IMediaSample* sample) override {
      uint8_t* p = nullptr;
      sample->GetPointer(&p);
      Seen seen{std::vector<uint8_t>(p, p + sample->GetActualDataLength()), false, {}};
      seen.stamped = SUCCEEDED(sample->GetTime(&seen.times.start, &seen.times.stop));
      std::lock_guard<std::mutex> lock(sink_->seenLock_);
      if (sink_->seen.size() % 2 == 0) {
        sample->AddRef();
        sink_->kept.emplace_back(sample);
      }
      sink_->seen.push_back(std::move(seen));
      return S_OK;
    }

   private:
    Sink* sink_;
  };

  Sink() : CBaseFilter(nullptr, nullptr, &lock_, GUID_NULL), pin(this, &hr) {}
  int GetPinCount() override { return 1; }
  IPin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }

  std::vector<Seen> seen;
  std::vector<ComPtr<IMediaSample>> kept;

 private:
  CCritSec lock_;
  std::mutex seenLock_;

 public:
  HRESULT hr = S_OK;
  Pin pin;
};

struct Outcome {
  GraphEvent event;
  std::string failure;
};

Outcome runGraph(Sink* sink, SourceFilter::Reader reader) {
  ComPtr<FilterGraph> graph = FilterGraph::create();
  ComPtr<SourceFilter> source = SourceFilter::create(pcmMediaType(pcmWaveFormat(1, 8000, 16)), std::move(reader));
  graph->AddFilter(source.get(), u"source");
  graph->AddFilter(sink, u"sink");
  EXPECT_EQ(graph->ConnectDirect(source->GetPin(0), &sink->pin, nullptr), S_OK);
  EXPECT_EQ(graph->Run(), S_OK);
  Outcome run;
  EXPECT_EQ(graph->WaitForCompletion(10000, &run.event), S_OK);
  run.failure = source->failure();
  graph->clear();
  return run;
}

// Buffer i: i + 1 bytes of the value i (sizes change, so spares of every
// size are used again); every third one has no times.
TEST(SourceFilter, DeliversEveryBufferInOrderAndNeverRefillsAKeptSample) {
  constexpr int kBuffers = 40;
  auto* sink = new Sink;
  sink->AddRef();
  const Outcome run = runGraph(sink, [](const SourceFilter::Emit& emit) {
    for (int i = 0; i < kBuffers; ++i) {
      const std::vector<uint8_t> bytes(static_cast<size_t>(i % 7 + 1), static_cast<uint8_t>(i));
      const SampleTimes times{i * 100, i * 100 + 100};
      emit(bytes.data(), bytes.size(), i % 3 == 2 ? nullptr : &times);
    }
  });
  EXPECT_EQ(run.event.code, EC_COMPLETE);
  EXPECT_EQ(run.failure, "");
  ASSERT_EQ(sink->seen.size(), static_cast<size_t>(kBuffers));
  for (int i = 0; i < kBuffers; ++i) {
    SCOPED_TRACE(i);
    const Sink::Seen& s = sink->seen[static_cast<size_t>(i)];
    EXPECT_EQ(s.bytes, std::vector<uint8_t>(static_cast<size_t>(i % 7 + 1), static_cast<uint8_t>(i)));
    EXPECT_EQ(s.stamped, i % 3 != 2);
    if (s.stamped) {
      EXPECT_EQ(s.times.start, i * 100);
    }
  }
  // The samples the sink kept (every second one) still hold their buffer.
  ASSERT_EQ(sink->kept.size(), static_cast<size_t>(kBuffers / 2));
  for (size_t k = 0; k < sink->kept.size(); ++k) {
    uint8_t* p = nullptr;
    sink->kept[k]->GetPointer(&p);
    const int i = static_cast<int>(2 * k);
    EXPECT_EQ(std::vector<uint8_t>(p, p + sink->kept[k]->GetActualDataLength()),
              std::vector<uint8_t>(static_cast<size_t>(i % 7 + 1), static_cast<uint8_t>(i)))
        << k;
  }
  sink->kept.clear();
  sink->Release();
}

TEST(SourceFilter, AReadingFailureAbortsWithItsMessage) {
  auto* sink = new Sink;
  sink->AddRef();
  const Outcome run = runGraph(sink, [](const SourceFilter::Emit& emit) {
    const uint8_t byte = 1;
    emit(&byte, 1, nullptr);
    throw std::runtime_error("cannot decode its audio: damaged");
  });
  EXPECT_EQ(run.event.code, EC_ERRORABORT);
  EXPECT_EQ(run.failure, "cannot decode its audio: damaged");
  sink->kept.clear();
  sink->Release();
}

}  // namespace
