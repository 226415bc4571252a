// The two analyser filters as a host meets them: names, versions, interface
// lookup, media type checks, samples, the end of the stream inside a running
// graph, and the modules' registration.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/common/AnalyserInterfaces.h"
#include "analysis/music/MusicAnalyserFilter.h"
#include "analysis/video/VideoAnalyserFilter.h"
#include "platform/com/Activation.h"
#include "platform/com/Module.h"
#include "platform/com/TaskMemory.h"
#include "platform/dshow/FilterGraph.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using vorna::com::ComPtr;
using vorna::test::TempDir;

// Creates analyser T with no controlling unknown and asks for IUnknown. A failed creation is
// recorded by EXPECT_EQ but still returns, with an empty pointer that later calls would
// dereference.
template <class T>
ComPtr<IUnknown> make() {
  ComPtr<IUnknown> obj;
  EXPECT_EQ(vorna::analysis::createAnalyser<T>(nullptr, IUnknown::iid, obj.outVoid()), S_OK);
  return obj;
}

// Asks obj for interface I. Callers such as lastProblem test the result for emptiness when the
// object may not have the interface.
template <class I>
ComPtr<I> as(const ComPtr<IUnknown>& obj) {
  return obj.as<I>();
}

// Builds a media type from its three GUIDs and a format block. Passing an empty block gives the
// "no block" refusal cases.
CMediaType withBlock(GUID major, GUID sub, GUID formatType, const std::vector<uint8_t>& block) {
  CMediaType t;
  t.majortype = major;
  t.subtype = sub;
  t.formattype = formatType;
  t.setFormat(block);
  return t;
}

// Both analysers have exactly one pin, at index 0 (VersionTimesAndIdentity checks this), so this
// is their input pin.
IPin* pinOf(const ComPtr<IUnknown>& obj) { return as<IBaseFilter>(obj)->GetPin(0); }

// The analyser's reason for its last refusal (IAnalyserDiagnostics); "-" when
// it has none.
std::string lastProblem(const ComPtr<IUnknown>& obj) {
  // If the analyser has no diagnostics interface, the missing interface is reported in the
  // returned text instead of the test failing here.
  ComPtr<IAnalyserDiagnostics> d = as<IAnalyserDiagnostics>(obj);
  if (!d) return "(no IAnalyserDiagnostics)";
  // text starts as a non-null sentinel so the S_FALSE branch can tell whether GetLastProblem
  // cleared it. Only a cleared pointer gives "-".
  BSTR text = reinterpret_cast<BSTR>(1);
  const HRESULT hr = d->GetLastProblem(&text);
  if (hr == S_FALSE) return text ? "(S_FALSE with a text)" : "-";
  if (hr != S_OK || !text) return "(failed)";
  // A text that does not convert from UTF-16 is reported rather than thrown. The BSTR is freed
  // once it has been converted.
  std::string problem = vorna::com::bstrToUtf8(text).value_or("(not UTF-16)");
  SysFreeString(text);
  return problem;
}

// Both analysers answer these alike.
class BothAnalysers : public testing::TestWithParam<bool> {
 protected:
  // The test parameter picks the analyser: true the video one, false the music one, matching the
  // "Video" and "Music" suite names.
  ComPtr<IUnknown> analyser() { return GetParam() ? make<CVideoAnalyser>() : make<CMusicAnalyser>(); }
};

TEST_P(BothAnalysers, NamesFollowThe260CharacterRule) {
  ComPtr<IUnknown> obj = analyser();
  auto sink = as<IFileSinkFilter>(obj);
  auto media = as<IMediaAnalyser>(obj);
  ASSERT_TRUE(sink && media);

  // GetCurFile before any name: S_OK, a null name, the type zeroed.
  AM_MEDIA_TYPE type;
  // The type is filled with 0xAB and name points at junk, so the checks below prove GetCurFile
  // wrote both outputs.
  std::memset(static_cast<void*>(&type), 0xAB, sizeof type);
  LPOLESTR name = reinterpret_cast<LPOLESTR>(&type);
  EXPECT_EQ(sink->GetCurFile(&name, &type), S_OK);
  EXPECT_EQ(name, nullptr);
  const std::vector<uint8_t> zero(sizeof type, 0);
  EXPECT_EQ(std::memcmp(&type, zero.data(), sizeof type), 0);
  // Both output pointers null is refused. One null pointer alone is allowed, as the loop below
  // shows.
  EXPECT_EQ(sink->GetCurFile(nullptr, nullptr), E_POINTER);

  // 260 and 261 characters sit on either side of the name length limit.
  const std::u16string n260(260, u'a'), n261(261, u'b');
  struct Case {
    const char16_t* name;
    HRESULT result;
    const char16_t* kept;  // the output name afterwards
  };
  // The cases run in order and each sees the name the one before left. The 261-character name and
  // the null are both refused with the 260-character name still kept; only the last case replaces
  // it.
  const Case cases[] = {
      {n260.c_str(), S_OK, n260.c_str()},
      {n261.c_str(), 206, n260.c_str()},
      {nullptr, E_POINTER, n260.c_str()},
      {u"d.desc", S_OK, u"d.desc"},
  };
  // Each name goes through both setters, which must give the same result. GetCurFile then hands
  // back a copy that the caller frees with CoTaskMemFree.
  for (const Case& c : cases) {
    EXPECT_EQ(sink->SetFileName(c.name, nullptr), c.result);
    EXPECT_EQ(media->SetSourceFileName(c.name), c.result);
    ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), std::u16string(c.kept));
    CoTaskMemFree(name);
  }
}

TEST_P(BothAnalysers, VersionTimesAndIdentity) {
  ComPtr<IUnknown> obj = analyser();
  auto media = as<IMediaAnalyser>(obj);
  uint32_t version = 0;
  EXPECT_EQ(media->GetVersion(&version), S_OK);
  // Each analyser reports its own version. The registry test sees the video one again through an
  // instance created from the registry.
  EXPECT_EQ(version, GetParam() ? 0x20100u : 0x20200u);
  EXPECT_EQ(media->GetVersion(nullptr), E_POINTER);

  // start and stop begin at -1, so the zeros below show that the call wrote them even though no
  // sample has been received.
  REFERENCE_TIME start = -1, stop = -1;
  EXPECT_EQ(media->GetSampleTimes(&start, &stop), S_OK);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(stop, 0);
  EXPECT_EQ(media->GetSampleTimes(&start, nullptr), E_POINTER);

  // Every interface leads back to the same identity.
  for (const IID& iid : {IFileSinkFilter::iid, IMediaAnalyser::iid, IBaseFilter::iid, IMediaFilter::iid, IPersist::iid,
                         IMediaSeeking::iid, IMediaPosition::iid}) {
    // Labels any failure in this iteration with the GUID being queried.
    SCOPED_TRACE(vorna::com::formatGuid(iid));
    void* p = nullptr;
    ASSERT_EQ(obj->QueryInterface(iid, &p), S_OK);
    ComPtr<IUnknown> back;
    // Asking the returned interface for IUnknown must give the object's own pointer (the COM
    // identity rule). The raw reference from the first query is released by hand afterwards.
    static_cast<IUnknown*>(p)->QueryInterface(IUnknown::iid, back.outVoid());
    EXPECT_EQ(back.get(), obj.get());
    static_cast<IUnknown*>(p)->Release();
  }
  // The position pass-through is made once.
  auto a = as<IMediaSeeking>(obj), b = as<IMediaSeeking>(obj);
  EXPECT_EQ(a.get(), b.get());
  void* p = nullptr;
  // The filter itself has no IMemInputPin. That interface lives on its pin, checked below.
  EXPECT_EQ(obj->QueryInterface(IMemInputPin::iid, &p), E_NOINTERFACE);

  auto filter = as<IBaseFilter>(obj);
  EXPECT_EQ(filter->GetPinCount(), 1);
  // Indexes out of range on either side give null, not a pin.
  EXPECT_EQ(filter->GetPin(1), nullptr);
  EXPECT_EQ(filter->GetPin(-1), nullptr);
  IPin* pin = filter->GetPin(0);
  ASSERT_NE(pin, nullptr);
  EXPECT_EQ(pin->QueryInternalConnections(nullptr, nullptr), E_NOTIMPL);
  // queryInterface returns an owned reference, which the ComPtr takes over and releases.
  ComPtr<IMemInputPin> input(vorna::com::queryInterface<IMemInputPin>(pin));
  ASSERT_TRUE(input);
  // S_FALSE tells an upstream pin that Receive does not block.
  EXPECT_EQ(input->ReceiveCanBlock(), S_FALSE);
  CLSID clsid;
  filter->GetClassID(&clsid);
  // The class ID must be the one registered for that analyser, the same constants the registry
  // test uses.
  EXPECT_TRUE(clsid == (GetParam() ? vorna::analysis::kVideoAnalyserClsid : vorna::analysis::kMusicAnalyserClsid));
}

TEST_P(BothAnalysers, CanBeAggregated) {
  // Declared first, outer is destroyed after inner, which delegates to it.
  ComPtr<IUnknown> outer = make<CMusicAnalyser>();  // any unknown serves as the controlling one
  ComPtr<IUnknown> inner;
  // Aggregation asks for IUnknown, as both branches do; the inner object's own unknown comes back.
  const HRESULT hr = GetParam()
                         ? vorna::analysis::createAnalyser<CVideoAnalyser>(outer.get(), IUnknown::iid, inner.outVoid())
                         : vorna::analysis::createAnalyser<CMusicAnalyser>(outer.get(), IUnknown::iid, inner.outVoid());
  ASSERT_EQ(hr, S_OK);
  void* p = nullptr;
  ASSERT_EQ(inner->QueryInterface(IMediaAnalyser::iid, &p), S_OK);
  // Its interfaces answer for the outer object.
  ComPtr<IMediaAnalyser> media(static_cast<IMediaAnalyser*>(p));
  ComPtr<IUnknown> id;
  media->QueryInterface(IUnknown::iid, id.outVoid());
  // A query made through an inner interface is delegated to the outer object, so IUnknown resolves
  // to the outer's pointer.
  EXPECT_EQ(id.get(), outer.get());
}

// Runs each BothAnalysers test twice: false gives the music analyser, true the video one. The
// lambda gives the instances readable names.
INSTANTIATE_TEST_SUITE_P(Analysers, BothAnalysers, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Video" : "Music"; });

TEST(MusicAnalyserPin, CheckMediaTypeTakesPcmOnly) {
  ComPtr<IUnknown> obj = make<CMusicAnalyser>();
  // Casting to CBasePin reaches CheckMediaType directly, without building a connection.
  auto* pin = static_cast<CBasePin*>(pinOf(obj));
  // wave builds a PCM block and then overwrites its format tag, so refused tags come with
  // otherwise valid fields.
  auto wave = [](uint16_t tag, uint16_t ch, uint16_t bits) {
    WaveFormatEx f = pcmWaveFormat(ch, 44100, bits);
    f.formatTag = tag;
    return waveFormatBlock(f);
  };
  const auto pcm16 = wave(1, 2, 16);
  struct Case {
    const char* what;
    CMediaType type;
    HRESULT result;
    const char* reason = "";  // the analyser's words for a refusal
  };
  // The accepted cases show that the subtype is not looked at. The refusals are decided by major
  // type and format type first, then block presence, block length and format tag, each with its
  // own reason.
  const Case cases[] = {
      {"8-bit mono", withBlock(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, wave(1, 1, 8)), S_OK},
      {"16-bit stereo", withBlock(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, pcm16), S_OK},
      {"24-bit 6 channels", withBlock(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, wave(1, 6, 24)), S_OK},
      {"any subtype", withBlock(MEDIATYPE_Audio, MEDIASUBTYPE_RGB24, FORMAT_WaveFormatEx, pcm16), S_OK},
      {"float tag 3", withBlock(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, wave(3, 2, 32)), E_INVALIDARG,
       "only PCM audio is taken"},
      {"extensible tag", withBlock(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, wave(0xFFFE, 2, 16)),
       E_INVALIDARG, "only PCM audio is taken"},
      {"video major", withBlock(MEDIATYPE_Video, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, pcm16), E_INVALIDARG,
       "only audio described by a WAVEFORMATEX is taken"},
      {"other format type", withBlock(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_VideoInfo, pcm16), E_INVALIDARG,
       "only audio described by a WAVEFORMATEX is taken"},
      {"no block", withBlock(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, {}), E_INVALIDARG,
       "the media type has no format block"},
      {"short block", withBlock(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, {1, 0, 2, 0}), E_INVALIDARG,
       "the format block is shorter than a WAVEFORMATEX"},
  };
  for (const Case& c : cases) {
    // Streaming c.what into the check names the failing case in its message.
    EXPECT_EQ(pin->CheckMediaType(&c.type), c.result) << c.what;
    // Only refusals leave a reason to compare; accepted cases skip lastProblem.
    if (FAILED(c.result)) {
      EXPECT_EQ(lastProblem(obj), c.reason) << c.what;
    }
  }
}

TEST(VideoAnalyserPin, CheckMediaTypeTakes24BitRgbOnly) {
  ComPtr<IUnknown> obj = make<CVideoAnalyser>();
  auto* pin = static_cast<CBasePin*>(pinOf(obj));
  // vih builds a 96 x 64 header with bitCount set per case. 400000 units of 100 ns is 40 ms per
  // frame, i.e. 25 fps.
  auto vih = [](uint16_t bits) {
    VideoInfoHeader h;
    h.width = 96;
    h.height = 64;
    h.avgTimePerFrame = 400000;
    h.bitCount = bits;
    return videoInfoBlock(h);
  };
  // shortBlock is cut to one byte less than kVideoInfoHeaderSize, just short of a full header.
  std::vector<uint8_t> shortBlock = vih(24);
  shortBlock.resize(kVideoInfoHeaderSize - 1);
  struct Case {
    const char* what;
    CMediaType type;
    HRESULT result;
    const char* reason = "";  // the analyser's words for a refusal
  };
  // The video check keys on major type, subtype and bit count but not on format type: RGB24 under
  // FORMAT_WaveFormatEx passes. The RGB24 subtype with 32 bits, or with an audio major type, is
  // refused.
  const Case cases[] = {
      {"RGB24", withBlock(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, vih(24)), S_OK},
      {"RGB24, other format type", withBlock(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_WaveFormatEx, vih(24)), S_OK},
      {"RGB32", withBlock(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, vih(32)), E_INVALIDARG,
       "only 24-bit RGB video is taken"},
      {"YUY2", withBlock(MEDIATYPE_Video, MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, vih(16)), E_INVALIDARG,
       "only 24-bit RGB video is taken"},
      {"RGB565", withBlock(MEDIATYPE_Video, MEDIASUBTYPE_RGB565, FORMAT_VideoInfo, vih(16)), E_INVALIDARG,
       "only 24-bit RGB video is taken"},
      {"RGB24 subtype, 32 bits", withBlock(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, vih(32)),
       E_INVALIDARG, "only 24-bit RGB video is taken"},
      {"audio major", withBlock(MEDIATYPE_Audio, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, vih(24)), E_INVALIDARG,
       "only 24-bit RGB video is taken"},
      {"no block", withBlock(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, {}), E_INVALIDARG,
       "the media type has no format block"},
      {"short block", withBlock(MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, shortBlock), E_INVALIDARG,
       "the format block is shorter than a video header"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pin->CheckMediaType(&c.type), c.result) << c.what;
    if (FAILED(c.result)) {
      EXPECT_EQ(lastProblem(obj), c.reason) << c.what;
    }
  }
}

// A source filter whose output pin offers one media type and delivers what
// the test gives it.
class TestSource : public CBaseFilter {
 public:
  class Pin : public CBaseOutputPin {
   public:
    // The pin shares the filter's lock and keeps a back pointer so it can offer the type the test
    // supplied.
    Pin(TestSource* f, HRESULT* hr) : CBaseOutputPin(nullptr, f, f->filterLock(), hr, u"Output"), source_(f) {}
    // Accepts any type, so any connection failure comes from the analyser's side.
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT GetMediaType(int position, CMediaType* t) override {
      // Only position 0 exists; S_FALSE beyond it ends the enumeration.
      if (position != 0) return S_FALSE;
      *t = source_->type;
      return S_OK;
    }

   private:
    TestSource* source_;
  };
  // Members are constructed in declaration order (lock, type, hr, pin). The pin's constructor can
  // therefore use filterLock() and write its result into hr.
  explicit TestSource(const CMediaType& t) : CBaseFilter(nullptr, nullptr, &lock, GUID_NULL), type(t), pin(this, &hr) {}
  int GetPinCount() override { return 1; }
  IPin* GetPin(int n) override { return n == 0 ? &pin : nullptr; }
  // Copies bytes into a new sample sized exactly to them, stamps both times, and returns what the
  // downstream Receive answered. The video test checks that result for E_INVALIDARG.
  HRESULT deliver(const std::vector<uint8_t>& bytes, REFERENCE_TIME start, REFERENCE_TIME stop) {
    ComPtr<IMediaSample> s = CMediaSample::create(bytes.size());
    uint8_t* p = nullptr;
    s->GetPointer(&p);
    std::memcpy(p, bytes.data(), bytes.size());
    s->SetActualDataLength(static_cast<int32_t>(bytes.size()));
    s->SetTime(&start, &stop);
    return pin.Deliver(s.get());
  }
  CCritSec lock;
  CMediaType type;
  // Receives the output pin's construction result; nothing here checks it.
  HRESULT hr = S_OK;
  Pin pin;
};

// One second of a 100 Hz tone, 8 kHz mono 16-bit, in ten buffers.
std::vector<std::vector<uint8_t>> toneBuffers() {
  // Ten buffers of 800 frames each: 8000 Hz × 0.1 s = 800. At two bytes per frame, each buffer is
  // 1600 bytes.
  std::vector<std::vector<uint8_t>> out;
  for (int b = 0; b < 10; ++b) {
    std::vector<uint8_t> buf;
    for (int i = 0; i < 800; ++i) {
      // The sample index b * 800 + i runs on across buffers, so the tone is continuous. Amplitude
      // 8000 fits in int16_t.
      const int16_t v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 100 * (b * 800 + i) / 8000.0));
      // Little-endian: the low byte first, then the high byte.
      buf.push_back(static_cast<uint8_t>(v & 0xFF));
      buf.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    out.push_back(std::move(buf));
  }
  return out;
}

struct MusicGraph {
  // Connects the test source directly to the music analyser's pin as 8 kHz mono 16-bit PCM. The
  // raw source pointer is kept so tests can deliver through its pin.
  MusicGraph() {
    graph = FilterGraph::create();
    source = new TestSource(pcmMediaType(pcmWaveFormat(1, 8000, 16)));
    analyser = make<CMusicAnalyser>();
    EXPECT_EQ(graph->AddFilter(source, u"source"), S_OK);
    EXPECT_EQ(graph->AddFilter(as<IBaseFilter>(analyser).get(), u"analyser"), S_OK);
    EXPECT_EQ(graph->ConnectDirect(&source->pin, pinOf(analyser), nullptr), S_OK);
  }
  // Sets both the output (descriptor) name and the source name; both must succeed.
  void name(const fs::path& out, const fs::path& src) {
    const std::u16string o = out.u16string(), s = src.u16string();
    EXPECT_EQ(as<IFileSinkFilter>(analyser)->SetFileName(o.c_str(), nullptr), S_OK);
    EXPECT_EQ(as<IMediaAnalyser>(analyser)->SetSourceFileName(s.c_str()), S_OK);
  }
  ComPtr<FilterGraph> graph;
  TestSource* source;
  ComPtr<IUnknown> analyser;
};

TEST(MusicAnalyserGraph, CompletionComesAfterTheDescriptorIsWritten) {
  TempDir dir;
  MusicGraph g;
  g.name(dir / "out.desc", dir / "src.wav");
  // The source file is written after the names are set and before the graph runs.
  vorna::test::writeText(dir / "src.wav", "x");
  ASSERT_EQ(g.graph->Run(), S_OK);
  REFERENCE_TIME t = 0;
  // Each buffer spans 1000000 units (0.1 s). The last one runs from 9000000 to 10000000, which
  // GetSampleTimes reports below.
  for (const auto& buf : toneBuffers()) {
    ASSERT_EQ(g.source->deliver(buf, t, t + 1000000), S_OK);
    t += 1000000;
  }
  REFERENCE_TIME start = 0, stop = 0;
  as<IMediaAnalyser>(g.analyser)->GetSampleTimes(&start, &stop);
  EXPECT_EQ(start, 9000000);
  EXPECT_EQ(stop, 10000000);
  // End of stream goes out on another thread while this one waits for completion. The descriptor
  // is read before the join, so the completion event must follow a finished file.
  std::thread eos([&] { g.source->pin.DeliverEndOfStream(); });
  GraphEvent e;
  ASSERT_EQ(g.graph->WaitForCompletion(10000, &e), S_OK);
  // Read at once: the file is whole.
  const auto bytes = vorna::test::readFile(dir / "out.desc");
  eos.join();
  EXPECT_EQ(e.code, EC_COMPLETE);
  // 43 bytes is a header with a modification time (see the writer tests), so more than that means
  // records were written.
  ASSERT_GT(bytes.size(), 43u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "ZEPH");
}

TEST(MusicAnalyserGraph, AnUnwritableDescriptorAbortsWithNoFile) {
  TempDir dir;
  struct Case {
    bool named;
    fs::path out;
    const char* reason;  // the core's words, as the host reads them
  };
  // The first case fails on a missing directory, with the system's reason after the prefix. The
  // second fails with no output name at all. Both are matched as prefixes.
  const Case cases[] = {{true, dir / "missing" / "out.desc", "Couldn't write descriptor file: "},
                        {false, dir / "never.desc", "No descriptor file name was given"}};
  for (const Case& c : cases) {
    MusicGraph g;
    if (c.named) g.name(c.out, dir / "src.wav");
    ASSERT_EQ(g.graph->Run(), S_OK);
    // One buffer is enough; the failure only comes when end of stream makes the analyser write the
    // descriptor.
    ASSERT_EQ(g.source->deliver(toneBuffers()[0], 0, 1000000), S_OK);
    EXPECT_EQ(g.source->pin.DeliverEndOfStream(), S_OK);
    GraphEvent e;
    ASSERT_EQ(g.graph->WaitForCompletion(5000, &e), S_OK);
    EXPECT_EQ(e.code, EC_ERRORABORT);
    // An abort event carries the failing HRESULT in param1.
    EXPECT_TRUE(FAILED(static_cast<HRESULT>(e.param1)));
    EXPECT_FALSE(fs::exists(c.out));
    // rfind from position 0 tests that the reason starts with c.reason.
    EXPECT_EQ(lastProblem(g.analyser).rfind(c.reason, 0), 0u) << lastProblem(g.analyser);
  }
}

TEST(MusicAnalyserGraph, SamplesWhileStoppedOrFlushingAreProcessed) {
  MusicGraph g;
  // queryInterface hands over a reference, which holder releases at the end of the test; input is
  // used raw meanwhile.
  auto* input = vorna::com::queryInterface<IMemInputPin>(pinOf(g.analyser));
  ComPtr<IMemInputPin> holder(input);
  // Each sample is 1600 bytes, one tone buffer's worth, with only a start time set.
  auto sample = [](REFERENCE_TIME start) {
    ComPtr<IMediaSample> s = CMediaSample::create(1600);
    s->SetActualDataLength(1600);
    s->SetTime(&start, nullptr);  // stop derived: still stamped
    return s;
  };
  // The graph was never run, so the sample arrives while the analyser is stopped and is still
  // accepted.
  EXPECT_EQ(input->Receive(sample(5000000).get()), S_OK);  // stopped
  REFERENCE_TIME start = 0, stop = 0;
  as<IMediaAnalyser>(g.analyser)->GetSampleTimes(&start, &stop);
  EXPECT_EQ(start, 5000000);
  // With no stop time given, the reported stop is start + 1.
  EXPECT_EQ(stop, 5000001);
  // While the pin is flushing, Receive still accepts the sample and records its start time.
  pinOf(g.analyser)->BeginFlush();
  EXPECT_EQ(input->Receive(sample(7000000).get()), S_OK);  // flushing
  as<IMediaAnalyser>(g.analyser)->GetSampleTimes(&start, &stop);
  EXPECT_EQ(start, 7000000);
}

TEST(MusicAnalyserGraph, SampleTimesAnswerWhileTheReceiveLockIsHeld) {
  ComPtr<IUnknown> obj = make<CMusicAnalyser>();
  // The receive lock is on no interface, so the object is reached through IFileSinkFilter and
  // dynamic_cast to CAnalyser.
  auto* analyser = dynamic_cast<CAnalyser*>(static_cast<IFileSinkFilter*>(as<IFileSinkFilter>(obj).get()));
  ASSERT_NE(analyser, nullptr);
  std::mutex m;
  std::condition_variable cv;
  bool held = false, release = false;
  // The holder thread takes the receive lock and keeps it until release is set. The held handshake
  // below ensures the lock is taken before GetSampleTimes runs.
  std::thread holder([&] {
    CAutoLock lock(analyser->receiveLock());
    std::unique_lock<std::mutex> l(m);
    held = true;
    cv.notify_all();
    cv.wait(l, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return held; });
  }
  REFERENCE_TIME start = -1, stop = -1;
  // Were GetSampleTimes to take the receive lock, this call would block until the holder let go,
  // which it does only after this check. It must return S_OK and the initial start of 0.
  EXPECT_EQ(as<IMediaAnalyser>(obj)->GetSampleTimes(&start, &stop), S_OK);
  EXPECT_EQ(start, 0);
  {
    // release is set under m before notifying, so the holder's wait cannot miss it.
    std::lock_guard<std::mutex> l(m);
    release = true;
  }
  cv.notify_all();
  holder.join();
}

TEST(VideoAnalyserGraph, NoFramesAbortsAndShortFramesAreRefused) {
  TempDir dir;
  auto graph = FilterGraph::create();
  // A 96 x 64 RGB24 source at 400000 units (25 fps) per frame.
  auto* source = new TestSource(rgb24MediaType(96, 64, 400000));
  ComPtr<IUnknown> analyser = make<CVideoAnalyser>();
  graph->AddFilter(source, u"source");
  graph->AddFilter(as<IBaseFilter>(analyser).get(), u"analyser");
  ASSERT_EQ(graph->ConnectDirect(&source->pin, pinOf(analyser), nullptr), S_OK);
  const std::u16string out = (dir / "v.desc").u16string();
  as<IFileSinkFilter>(analyser)->SetFileName(out.c_str(), nullptr);
  as<IMediaAnalyser>(analyser)->SetSourceFileName(out.c_str());
  ASSERT_EQ(graph->Run(), S_OK);
  // The data length reaches the core: one byte short of a frame is refused.
  EXPECT_EQ(source->deliver(std::vector<uint8_t>(96 * 64 * 3 - 1), 0, 400000), E_INVALIDARG);
  // Since the only frame was refused, end of stream finds no frames. The analyser aborts with
  // kNoFramesError and writes no descriptor.
  source->pin.DeliverEndOfStream();
  GraphEvent e;
  ASSERT_EQ(graph->WaitForCompletion(5000, &e), S_OK);
  EXPECT_EQ(e.code, EC_ERRORABORT);
  EXPECT_EQ(static_cast<HRESULT>(e.param1), vorna::analysis::kNoFramesError);
  EXPECT_EQ(lastProblem(analyser), "no frames");
  EXPECT_FALSE(fs::exists(dir / "v.desc"));
}

// A format the video core refuses fails the connection, and the analyser
// tells why in the core's words; nothing is told before a refusal.
TEST(VideoAnalyserGraph, ARefusedFormatTellsWhy) {
  // A 32-bit header to pair with the RGB32 subtype in the last case.
  VideoInfoHeader rgb32;
  rgb32.width = 96;
  rgb32.height = 64;
  rgb32.avgTimePerFrame = 400000;
  rgb32.bitCount = 32;
  struct Case {
    const char* what;
    CMediaType type;
    const char* reason;
  };
  // 5000000 units is 0.5 s per frame, i.e. 2 fps. A frame duration of 0 is refused outright. A
  // negative height means top-down rows.
  const Case cases[] = {
      {"too small", rgb24MediaType(32, 24, 400000), "frames of 32 x 24 pixels are too small"},
      {"too slow", rgb24MediaType(96, 64, 5000000), "unsupported frame rate 2 fps"},
      {"no frame duration", rgb24MediaType(96, 64, 0), "unsupported frame duration 0"},
      {"top-down", rgb24MediaType(96, -64, 400000), "top-down frames"},
      {"RGB32", withBlock(MEDIATYPE_Video, MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, videoInfoBlock(rgb32)),
       "only 24-bit RGB video is taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto graph = FilterGraph::create();
    auto* source = new TestSource(c.type);
    ComPtr<IUnknown> analyser = make<CVideoAnalyser>();
    graph->AddFilter(source, u"source");
    graph->AddFilter(as<IBaseFilter>(analyser).get(), u"analyser");
    // Before any connection attempt the analyser has no reason to report, so lastProblem gives
    // "-".
    EXPECT_EQ(lastProblem(analyser), "-");
    // Passing c.type makes the connection try exactly that type.
    EXPECT_TRUE(FAILED(graph->ConnectDirect(&source->pin, pinOf(analyser), &c.type)));
    // Matched as a substring, since the reason may carry more text around the core's words.
    EXPECT_NE(lastProblem(analyser).find(c.reason), std::string::npos) << lastProblem(analyser);
  }
}

// The modules through the registry, as the host creates them.
TEST(AnalyserModules, RegisterCreateAndUnregister) {
  TempDir dir;
  const std::string registry = (dir / "registry").string();
  const fs::path sonvex = vorna::test::libDir() / "libsonvex.so";
  const fs::path optrix = vorna::test::libDir() / "liboptrix.so";
  // --registry points registration at a file in the temporary directory, and both modules are
  // registered in one call.
  auto r = vorna::test::runVorna({"--registry", registry, "register", sonvex.string(), optrix.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  vorna::com::RegistryTree tree;
  std::string error;
  ASSERT_EQ(vorna::com::loadRegistry(registry, &tree, &error), S_OK) << error;
  // The CLSID keys are written out in full, so the test checks the exact strings the modules
  // register.
  const std::string music = "CLSID\\{12379C41-9EC4-11D4-B63B-00E0293197BC}";
  const std::string video = "CLSID\\{17865D21-9DDA-11D4-B63B-00E0293197BC}";
  EXPECT_EQ(tree.value(music), "vorna Music Analyser");
  EXPECT_EQ(tree.value(video), "vorna Video Analyser");
  EXPECT_EQ(tree.value(music, "Merit"), "0x00200000");
  EXPECT_EQ(tree.value(music + "\\InprocServer32", "ThreadingModel"), "Both");
  EXPECT_EQ(tree.value(music, "ProductName"), "vorna Music Analyser Filter");
  EXPECT_EQ(tree.value(music + "\\Pins\\Input", "ConnectsToPin"), "Output");
  // Each analyser's input pin lists its accepted type under Types, and music and video register
  // different ones.
  EXPECT_TRUE(tree.find(music + "\\Pins\\Input\\Types\\{73647561-0000-0010-8000-00AA00389B71}"));
  EXPECT_TRUE(tree.find(video + "\\Pins\\Input\\Types\\{73646976-0000-0010-8000-00AA00389B71}"));
  EXPECT_FALSE(tree.find(music + "\\ProgID"));

  ComPtr<IMediaAnalyser> media;
  // createInstance resolves the class through the given registry file; the version read below is
  // the video analyser's.
  ASSERT_EQ(vorna::com::createInstance(vorna::com::formatGuid(vorna::analysis::kVideoAnalyserClsid), nullptr,
                                       IMediaAnalyser::iid, media.outVoid(), registry, &error),
            S_OK)
      << error;
  uint32_t version = 0;
  media->GetVersion(&version);
  EXPECT_EQ(version, 0x20100u);
  // Released before the modules are opened directly below.
  media.reset();

  // Each module makes only its own class.
  for (const auto& [module, other] : {std::pair{sonvex, vorna::analysis::kVideoAnalyserClsid},
                                      std::pair{optrix, vorna::analysis::kMusicAnalyserClsid}}) {
    // Each module is loaded directly, bypassing the registry.
    void* lib = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(dlsym(lib, "DllGetClassObject"));
    ASSERT_NE(get, nullptr);
    void* factory = nullptr;
    // Asking a module for the other analyser's class must give CLASS_E_CLASSNOTAVAILABLE and leave
    // the factory null.
    EXPECT_EQ(get(other, IClassFactory::iid, &factory), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
  }

  // Unregistering both modules must remove both CLSID keys and the music analyser's Filter key.
  r = vorna::test::runVorna({"--registry", registry, "unregister", sonvex.string(), optrix.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(vorna::com::loadRegistry(registry, &tree, &error), S_OK);
  EXPECT_FALSE(tree.find(music));
  EXPECT_FALSE(tree.find(video));
  EXPECT_FALSE(tree.find("Filter\\{12379C41-9EC4-11D4-B63B-00E0293197BC}"));
}

}  // namespace
