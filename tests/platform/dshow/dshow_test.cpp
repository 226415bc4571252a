// The filter-graph layer: format blocks, samples, connection, the end-of-
// stream rules of a rendered input pin, the event queue and the filter
// registration data.
#include <gtest/gtest.h>

#include <vector>

#include "platform/com/Registry.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FilterSetup.h"

namespace {

using vorna::com::ComPtr;

// Format blocks must round-trip through their writer, and any block shorter than its fixed header
// size must be refused.
TEST(DshowFormat, BlocksShorterThanTheirHeaderAreNotRead) {
  const WaveFormatEx w = pcmWaveFormat(2, 44100, 16);
  const std::vector<uint8_t> wave = waveFormatBlock(w);
  ASSERT_EQ(wave.size(), kWaveFormatExSize);
  const auto back = readWaveFormat(wave.data(), wave.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->formatTag, 1);
  EXPECT_EQ(back->channels, 2);
  EXPECT_EQ(back->samplesPerSec, 44100u);
  // avgBytesPerSec is 44100 * 2 channels * 2 bytes = 176400, and blockAlign is 2 * 16 / 8 = 4.
  EXPECT_EQ(back->avgBytesPerSec, 176400u);
  EXPECT_EQ(back->blockAlign, 4);
  EXPECT_EQ(back->bitsPerSample, 16);
  // A block one byte short is refused; the reader gets exactly that many
  // bytes of heap, so a read past them would show under the sanitizer.
  for (size_t size : {size_t{0}, size_t{1}, kWaveFormatExSize - 1}) {
    // The cast converts size to the iterator difference type. The copy gets its own allocation of
    // exactly size bytes.
    std::vector<uint8_t> shortBlock(wave.begin(), wave.begin() + static_cast<long>(size));
    EXPECT_FALSE(readWaveFormat(shortBlock.data(), shortBlock.size())) << size;
  }
  // A null block is refused even with a non-zero size.
  EXPECT_FALSE(readWaveFormat(nullptr, 100));

  VideoInfoHeader v;
  v.avgTimePerFrame = 400000;
  v.width = 320;
  v.height = 240;
  v.bitCount = 24;
  const std::vector<uint8_t> video = videoInfoBlock(v);
  ASSERT_EQ(video.size(), kVideoInfoHeaderSize);
  const auto vb = readVideoInfo(video.data(), video.size());
  ASSERT_TRUE(vb);
  EXPECT_EQ(vb->avgTimePerFrame, 400000);
  EXPECT_EQ(vb->width, 320);
  EXPECT_EQ(vb->height, 240);
  EXPECT_EQ(vb->bitCount, 24);
  for (size_t size : {size_t{0}, size_t{48}, kVideoInfoHeaderSize - 1}) {
    std::vector<uint8_t> shortBlock(video.begin(), video.begin() + static_cast<long>(size));
    EXPECT_FALSE(readVideoInfo(shortBlock.data(), shortBlock.size())) << size;
  }
}

TEST(DshowFormat, MediaTypeCopiesOwnTheirBlock) {
  CMediaType a = pcmMediaType(pcmWaveFormat(1, 8000, 8));
  CMediaType b = a;
  // Copying a CMediaType allocates a separate format block, so clearing one copy leaves the other
  // readable.
  ASSERT_NE(a.pbFormat, b.pbFormat);
  a.clearFormat();
  EXPECT_FALSE(a.hasFormat());
  ASSERT_TRUE(b.hasFormat());
  EXPECT_EQ(readWaveFormat(b.pbFormat, b.cbFormat)->samplesPerSec, 8000u);
  EXPECT_TRUE(b.formattype == FORMAT_WaveFormatEx);
}

TEST(DshowSample, TimesAndDerivedStop) {
  struct Case {
    bool start, stop;
    HRESULT result;
    REFERENCE_TIME wantStop;
  };
  // GetTime needs a start time. With a start and no stop it reports VFW_S_NO_STOP_TIME and gives
  // start + 1 as the stop.
  const Case cases[] = {
      {false, false, VFW_E_SAMPLE_TIME_NOT_SET, 0},
      {true, false, VFW_S_NO_STOP_TIME, 101},  // stop derived as start + 1
      {true, true, S_OK, 500},
  };
  for (const Case& c : cases) {
    ComPtr<IMediaSample> s = CMediaSample::create(16);
    const REFERENCE_TIME start = 100, stop = 500;
    // A null pointer leaves that time unset.
    s->SetTime(c.start ? &start : nullptr, c.stop ? &stop : nullptr);
    REFERENCE_TIME a = -1, b = -1;
    EXPECT_EQ(s->GetTime(&a, &b), c.result);
    if (SUCCEEDED(c.result)) {
      EXPECT_EQ(a, 100);
      EXPECT_EQ(b, c.wantStop);
    }
  }
  ComPtr<IMediaSample> s = CMediaSample::create(16);
  // 17 bytes exceeds the 16-byte buffer created above, so it is refused and the length can still
  // be set to the full 16.
  EXPECT_EQ(s->SetActualDataLength(17), E_INVALIDARG);
  EXPECT_EQ(s->SetActualDataLength(16), S_OK);
  EXPECT_EQ(s->GetActualDataLength(), 16);
}

// A renderer with one rendered input pin taking PCM audio.
class TestRenderer : public CBaseFilter {
 public:
  class Pin : public CRenderedInputPin {
   public:
    Pin(TestRenderer* f, HRESULT* hr) : CRenderedInputPin(nullptr, f, f->filterLock(), hr, u"Input") {}
    HRESULT CheckMediaType(const CMediaType* t) override {
      // Only audio with a format block is accepted, so the RGB24 video type used later is refused.
      return t->majortype == MEDIATYPE_Audio && t->hasFormat() ? S_OK : E_INVALIDARG;
    }
    // Counts only samples that CheckStreaming accepts with S_OK and passes any other result back
    // to the caller.
    HRESULT Receive(IMediaSample* s) override {
      const HRESULT hr = CheckStreaming();
      if (hr == S_OK) ++received;
      (void)s;
      return hr;
    }
    int received = 0;
  };
  // The filter takes only the address of lock. Members are built in declaration order, so lock and
  // hr exist before pin's constructor receives them; moving pin above them would hand it unbuilt
  // members.
  explicit TestRenderer(IUnknown* outer) : CBaseFilter(nullptr, outer, &lock, GUID_NULL), pin(this, &hr) {}
  int GetPinCount() override { return 1; }
  IPin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
  CCritSec lock;
  HRESULT hr = S_OK;
  Pin pin;
};

// A source whose output pin offers 16-bit mono PCM.
class TestSource : public CBaseFilter {
 public:
  class Pin : public CBaseOutputPin {
   public:
    Pin(TestSource* f, HRESULT* hr) : CBaseOutputPin(nullptr, f, f->filterLock(), hr, u"Output") {}
    HRESULT CheckMediaType(const CMediaType* t) override {
      return t->majortype == MEDIATYPE_Audio ? S_OK : E_INVALIDARG;
    }
    HRESULT GetMediaType(int position, CMediaType* t) override {
      // Offers a single PCM type; S_FALSE marks the end of the list.
      if (position != 0) return S_FALSE;
      *t = pcmMediaType(pcmWaveFormat(1, 8000, 16));
      return S_OK;
    }
  };
  explicit TestSource(IUnknown* outer) : CBaseFilter(nullptr, outer, &lock, GUID_NULL), pin(this, &hr) {}
  int GetPinCount() override { return 1; }
  IPin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
  CCritSec lock;
  HRESULT hr = S_OK;
  Pin pin;
};

// Builds a graph holding both filters and connects them. A null type makes the source's proposed
// PCM type the connection type.
struct Graph {
  Graph() {
    graph = FilterGraph::create();
    source = new TestSource(nullptr);
    renderer = new TestRenderer(nullptr);
    EXPECT_EQ(graph->AddFilter(source, u"source"), S_OK);
    EXPECT_EQ(graph->AddFilter(renderer, u"renderer"), S_OK);
    EXPECT_EQ(graph->ConnectDirect(&source->pin, &renderer->pin, nullptr), S_OK);
  }
  ComPtr<FilterGraph> graph;
  TestSource* source;      // held by the graph
  TestRenderer* renderer;  // held by the graph
};

TEST(DshowGraph, ConnectsWithTheProposedTypeAndRefusesWhatThePinRefuses) {
  Graph g;
  EXPECT_TRUE(g.renderer->pin.isConnected());
  EXPECT_TRUE(g.renderer->pin.mediaType().subtype == MEDIASUBTYPE_PCM);
  // A connected output pin refuses a second Connect.
  EXPECT_EQ(g.source->pin.Connect(&g.renderer->pin, nullptr), VFW_E_ALREADY_CONNECTED);
  // Each end is disconnected on its own before the pins are reconnected with a forced type.
  EXPECT_EQ(g.source->pin.Disconnect(), S_OK);
  EXPECT_EQ(g.renderer->pin.Disconnect(), S_OK);
  CMediaType video = rgb24MediaType(96, 64, 400000);
  // The renderer refuses the video type. After the failure neither pin may be left half connected.
  EXPECT_TRUE(FAILED(g.graph->ConnectDirect(&g.source->pin, &g.renderer->pin, &video)));
  EXPECT_FALSE(g.renderer->pin.isConnected());
  EXPECT_FALSE(g.source->pin.isConnected());
  // Output to output is refused.
  EXPECT_EQ(g.graph->ConnectDirect(&g.renderer->pin, &g.source->pin, nullptr), VFW_E_INVALID_DIRECTION);
}

// Where the graph is when the stream ends, and what the host sees.
TEST(DshowGraph, EndOfStreamSignalsByState) {
  // Flushing is reached by running the graph and then calling BeginFlush on the renderer pin.
  enum class At { Stopped, Paused, Running, Flushing };
  struct Case {
    At at;
    HRESULT failure;
    HRESULT eosResult;
    int eventNow;    // event waiting right after EndOfStream, 0 for none
    int eventOnRun;  // event after a following Run, 0 for none
  };
  const Case cases[] = {
      {At::Stopped, S_OK, VFW_E_WRONG_STATE, 0, 0},
      {At::Flushing, S_OK, S_FALSE, 0, 0},
      {At::Paused, S_OK, S_OK, 0, EC_COMPLETE},
      {At::Running, S_OK, S_OK, EC_COMPLETE, 0},
      {At::Running, E_ACCESSDENIED, S_OK, EC_ERRORABORT, 0},
      {At::Paused, E_ACCESSDENIED, S_OK, 0, EC_ERRORABORT},
      {At::Stopped, E_ACCESSDENIED, VFW_E_WRONG_STATE, 0, 0},
  };
  for (const Case& c : cases) {
    // Labels each case as state index * 10 plus 1 for a failure; for example, Paused with a
    // failure is 11.
    SCOPED_TRACE(static_cast<int>(c.at) * 10 + (c.failure == S_OK ? 0 : 1));
    Graph g;
    if (c.at == At::Paused) g.graph->Pause();
    if (c.at == At::Running || c.at == At::Flushing) g.graph->Run();
    if (c.at == At::Flushing) g.renderer->pin.BeginFlush();
    // Set before EndOfStream so the end-of-stream event reports it; S_OK means no failure.
    g.renderer->pin.setStreamFailure(c.failure);
    EXPECT_EQ(g.renderer->pin.EndOfStream(), c.eosResult);
    GraphEvent e;
    // In Running the event is queued at once; for EC_ERRORABORT, param1 carries the failure code.
    if (c.eventNow) {
      ASSERT_EQ(g.graph->GetEvent(&e, 1000), S_OK);
      EXPECT_EQ(e.code, c.eventNow);
      if (c.eventNow == EC_ERRORABORT) {
        EXPECT_EQ(e.param1, c.failure);
      }
    } else {
      // A timeout of 0 only polls and reports VFW_E_TIMEOUT when the queue is empty.
      EXPECT_EQ(g.graph->GetEvent(&e, 0), VFW_E_TIMEOUT);
    }
    // In Paused the event is held back and appears only once the graph runs.
    if (c.at == At::Paused) {
      g.graph->Run();
      ASSERT_EQ(g.graph->GetEvent(&e, 1000), S_OK);
      EXPECT_EQ(e.code, c.eventOnRun);
    }
    // Reported once per stream.
    g.graph->Run();
    // A further Run must not queue the completion or error event again.
    EXPECT_EQ(g.graph->GetEvent(&e, 0), VFW_E_TIMEOUT);
  }
}

TEST(DshowGraph, BaseReceiveRefusesWhileStoppedOrFlushing) {
  Graph g;
  ComPtr<IMediaSample> s = CMediaSample::create(4);
  IMemInputPin* input = &g.renderer->pin;
  // Receive is called through the IMemInputPin interface; while stopped the base check refuses it.
  EXPECT_EQ(input->Receive(s.get()), VFW_E_WRONG_STATE);
  g.graph->Run();
  // Deliver from the running output pin reaches the renderer's Receive, which counts it.
  EXPECT_EQ(g.source->pin.Deliver(s.get()), S_OK);
  g.renderer->pin.BeginFlush();
  // While flushing Receive gives S_FALSE and the sample is not counted, so received stays 1.
  EXPECT_EQ(input->Receive(s.get()), S_FALSE);
  EXPECT_EQ(g.renderer->pin.received, 1);
}

TEST(DshowGraph, WaitForCompletionTimesOutAndSkipsOtherEvents) {
  Graph g;
  GraphEvent e;
  // Before Run no completion can arrive, so the wait times out.
  EXPECT_EQ(g.graph->WaitForCompletion(10, &e), VFW_E_TIMEOUT);
  g.graph->Run();
  // Another event is queued ahead of completion; WaitForCompletion must pass over it and return
  // the EC_COMPLETE behind it.
  g.graph->Notify(0x0D, 0, 0);
  g.renderer->pin.EndOfStream();
  ASSERT_EQ(g.graph->WaitForCompletion(1000, &e), S_OK);
  EXPECT_EQ(e.code, EC_COMPLETE);
}

// filterScript turns the setup into a registry script that is applied to and removed from an
// in-memory tree.
TEST(DshowSetup, FilterDataIsWrittenAndRemovedWhole) {
  const CLSID clsid = vorna::com::guid("{12379C41-9EC4-11D4-B63B-00E0293197BC}");
  const FilterMediaType types[] = {{MEDIATYPE_Audio, GUID_NULL}};
  const FilterPinSetup pins[] = {{"Input", false, false, false, false, GUID_NULL, "Output", types}};
  const FilterSetup setup{clsid, "vorna Music Analyser", MERIT_DO_NOT_USE, pins};
  const auto script = vorna::dshow::filterScript(setup, "/x/libsonvex.so", "Both");

  vorna::com::RegistryTree tree;
  // A key the script does not own is present beforehand, to show that removal leaves it alone.
  tree.setValue("CLSID\\{00000000-0000-0000-0000-000000000001}", "", "other");
  ASSERT_TRUE(vorna::com::applyScript(tree, script));
  const std::string key = "CLSID\\{12379C41-9EC4-11D4-B63B-00E0293197BC}";
  EXPECT_EQ(tree.value(key), "vorna Music Analyser");
  // The merit is written as a hexadecimal string.
  EXPECT_EQ(tree.value(key, "Merit"), "0x00200000");
  EXPECT_EQ(tree.value(key + "\\InprocServer32"), "/x/libsonvex.so");
  EXPECT_EQ(tree.value(key + "\\InprocServer32", "ThreadingModel"), "Both");
  const std::string pin = key + "\\Pins\\Input";
  // Each false pin flag is written as "0".
  EXPECT_EQ(tree.value(pin, "Rendered"), "0");
  EXPECT_EQ(tree.value(pin, "Output"), "0");
  EXPECT_EQ(tree.value(pin, "ZeroInstances"), "0");
  EXPECT_EQ(tree.value(pin, "Many"), "0");
  // GUID_NULL is written in braced text form.
  EXPECT_EQ(tree.value(pin, "ConnectsToFilter"), "{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(tree.value(pin, "ConnectsToPin"), "Output");
  // Each media type becomes a subkey under Types, named by its major type, with a value named by
  // its subtype and holding empty data.
  EXPECT_EQ(
      tree.value(pin + "\\Types\\{73647561-0000-0010-8000-00AA00389B71}", "{00000000-0000-0000-0000-000000000000}"),
      "");
  EXPECT_EQ(tree.value("Filter\\{12379C41-9EC4-11D4-B63B-00E0293197BC}"), "vorna Music Analyser");
  // Removal must delete both the CLSID and the Filter trees while keeping the unrelated key.
  vorna::com::removeScript(tree, script);
  EXPECT_TRUE(tree.find("Filter\\{12379C41-9EC4-11D4-B63B-00E0293197BC}") == nullptr);
  EXPECT_TRUE(tree.find(key) == nullptr);
  EXPECT_TRUE(tree.find("CLSID\\{00000000-0000-0000-0000-000000000001}") != nullptr);
}

}  // namespace
