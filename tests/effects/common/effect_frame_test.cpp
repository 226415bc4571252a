// The frame every effect object has, through the real modules: IDXEffect,
// the transform, property-bag loading along the property map, the dispatch
// interface built from the property tables, persistence, pages and safety.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include "EffectModules.h"
#include "effects/film/FilmEffect.h"
#include "effects/overlay/CDXTImageOut.h"
#include "effects/overlay/CDXTInkline.h"
#include "platform/com/Bstr.h"
#include "platform/com/Marshal.h"
#include "platform/com/Persist.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/TaskMemory.h"
#include "platform/com/Utf.h"

namespace {

using namespace vorna;
using namespace vorna::effects;
using com::ComPtr;
using com::Variant;
using test::as;
using test::makeEffect;

// The three effect classes that the frame tests walk through, one after another, with the same
// expectations for each.
const CLSID kEffects[] = {kInklineEffectClsid, kImageOutEffectClsid, kFlashEffectClsid};

// Asks the effect for its IDXTransform and returns the generation id, so that a test can count
// which puts the object treats as a change. The id starts at 0, so a GetGenerationId call that
// writes nothing both fails the expectation and yields 0.
ULONG generationOf(IDXEffect* effect) {
  ComPtr<IDXTransform> t;
  effect->QueryInterface(IDXTransform::iid, t.outVoid());
  ULONG id = 0;
  EXPECT_EQ(t->GetGenerationId(&id), S_OK);
  return id;
}

// Each effect class is checked on its own fresh object, so the defaults seen here (Duration 0.5,
// Progress 0) are those of a newly made effect.
TEST(EffectFrame, ProgressDurationAndGenerationCount) {
  for (const CLSID& clsid : kEffects) {
    ComPtr<IDXEffect> e = makeEffect<IDXEffect>(clsid);
    ASSERT_TRUE(e);
    // Sentinels of -1 make a getter that returns S_OK without writing its output fail the equality
    // checks below.
    int32_t caps = -1;
    float f = -1.0f;
    EXPECT_EQ(e->get_Capabilities(&caps), S_OK);
    EXPECT_EQ(caps, 0);
    EXPECT_EQ(e->get_StepResolution(&f), S_OK);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(e->get_Duration(&f), S_OK);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(e->get_Progress(&f), S_OK);
    EXPECT_EQ(f, 0.0f);
    // Pointer-to-member loop over the three float getters, so each one is shown to refuse a null
    // out pointer with E_POINTER.
    for (auto get : {&IDXEffect::get_Progress, &IDXEffect::get_Duration, &IDXEffect::get_StepResolution}) {
      EXPECT_EQ((e.get()->*get)(nullptr), E_POINTER);
    }
    EXPECT_EQ(e->get_Capabilities(nullptr), E_POINTER);

    // Baseline generation, taken before any put, against which every later count is measured.
    const ULONG g0 = generationOf(e.get());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Progress must lie in [0, 1]: 1.5 is above the range, -0.1 is below it, and NaN fails every
    // comparison, so all three are refused.
    for (float bad : {1.5f, -0.1f, nan}) EXPECT_EQ(e->put_Progress(bad), E_INVALIDARG) << bad;
    // Refused puts leave the generation untouched.
    EXPECT_EQ(generationOf(e.get()), g0);
    EXPECT_EQ(e->put_Progress(1.0f), S_OK);
    EXPECT_EQ(e->put_Progress(0.0f), S_OK);
    // Each accepted Progress put counts once, even when it returns to the start value: 1.0 then
    // 0.0 gives g0 + 2.
    EXPECT_EQ(generationOf(e.get()), g0 + 2);
    // Duration must be strictly positive, so 0, -1 and NaN are all refused.
    for (float bad : {0.0f, -1.0f, nan}) EXPECT_EQ(e->put_Duration(bad), E_INVALIDARG) << bad;
    // Putting the current value 0.5 returns S_OK, but the generation does not move, as the next
    // check shows.
    EXPECT_EQ(e->put_Duration(0.5f), S_OK);  // equal: accepted, no change
    EXPECT_EQ(generationOf(e.get()), g0 + 2);
    // 2.0 differs from 0.5, so this put bumps the generation once, to g0 + 3.
    EXPECT_EQ(e->put_Duration(2.0f), S_OK);
    EXPECT_EQ(generationOf(e.get()), g0 + 3);
    // The same members through IDispatch.
    Variant v;
    // A put by DISPID and a get by the lower-case name "progress" both reach the same member, so
    // name lookup does not depend on case.
    EXPECT_EQ(com::dispatchPut(e.get(), DISPID_DXE_PROGRESS, *Variant::r4(0.25f)), S_OK);
    EXPECT_EQ(com::dispatchGet(e.get(), "progress", v.get()), S_OK);
    EXPECT_EQ(v->vt, VT_R4);
    EXPECT_EQ(v->fltVal, 0.25f);
    // Capabilities can only be read, so a put through IDispatch finds no settable member.
    EXPECT_EQ(com::dispatchPut(e.get(), "Capabilities", *Variant::i4(1)), DISP_E_MEMBERNOTFOUND);
    // A put through IDispatch runs the same range check as put_Duration.
    EXPECT_EQ(com::dispatchPut(e.get(), "Duration", *Variant::r4(-1.0f)), E_INVALIDARG);
  }
}

TEST(EffectFrame, TransformSetupExecuteQualityAndPick) {
  ComPtr<IDXTransform> t = makeEffect<IDXTransform>(kFlashEffectClsid);
  ASSERT_TRUE(t);
  // The output is prefilled with the marker 0x12345678 so that any pixel Execute leaves unwritten
  // shows up. `small` is 4 wide, against the 8-wide input.
  dxt::Image in(8, 6, 0xFF336699u), out(8, 6, 0x12345678u), small(4, 6);
  const dxt::ConstSurface input = in.surface();
  const dxt::Surface output = out.surface(), other = small.surface();
  // Execute before any Setup is refused with DXTERR_UNINITIALIZED.
  EXPECT_EQ(t->Execute(nullptr, nullptr, nullptr), DXTERR_UNINITIALIZED);
  EXPECT_EQ(t->Setup(&input, 1, &other, 1, 0), E_INVALIDARG);  // sizes differ
  // Setup takes exactly one input and one output; counts of 0 and 2 are refused.
  EXPECT_EQ(t->Setup(&input, 0, &output, 1, 0), E_INVALIDARG);
  EXPECT_EQ(t->Setup(&input, 2, &output, 1, 0), E_INVALIDARG);
  // The failed Setup calls above leave the object uninitialized.
  EXPECT_EQ(t->Execute(nullptr, nullptr, nullptr), DXTERR_UNINITIALIZED);
  ASSERT_EQ(t->Setup(&input, 1, &output, 1, 0), S_OK);
  const DXBNDS whole{0, 0, 8, 6}, part{0, 0, 4, 6};
  // Bounds must cover the whole 8x6 output. The half-width bounds are refused, and the check on
  // the next line shows that nothing was written.
  EXPECT_EQ(t->Execute(nullptr, &part, nullptr), E_INVALIDARG);
  EXPECT_EQ(out.at(0, 0), 0x12345678u);
  EXPECT_EQ(t->Execute(nullptr, &whole, nullptr), S_OK);
  // After a whole-frame Execute, no sample may still hold the marker.
  for (uint32_t s : out.pixels()) EXPECT_NE(s, 0x12345678u);  // every sample written
  float q = 0;
  EXPECT_EQ(t->GetQuality(&q), E_NOTIMPL);
  EXPECT_EQ(t->SetQuality(0.5f), E_NOTIMPL);

  // The point (3,2) lies inside the 8x6 input, so it maps to input 0 at full weight 255 with the
  // position unchanged. The point (8,0) is one column past the last one and returns S_FALSE.
  ComPtr<IDXSurfacePick> pick = as<IDXSurfacePick>(t);
  ASSERT_TRUE(pick);
  ULONG index = 9;
  DXVEC where{};
  uint8_t weight = 0;
  const DXVEC p{3, 2}, outside{8, 0};
  EXPECT_EQ(pick->PointPick(&p, &index, &where, &weight), S_OK);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(weight, 255);
  EXPECT_EQ(where.x, 3);
  EXPECT_EQ(pick->PointPick(&outside, &index, &where, &weight), S_FALSE);

  ComPtr<IObjectWithSite> site = as<IObjectWithSite>(t);
  ASSERT_TRUE(site);
  void* s = nullptr;
  // With no site set, GetSite fails with E_FAIL.
  EXPECT_EQ(site->GetSite(IUnknown::iid, &s), E_FAIL);
  // The object is set as its own site and then cleared. Putting null must succeed, so that no
  // self-reference is kept.
  EXPECT_EQ(site->SetSite(t.get()), S_OK);
  EXPECT_EQ(site->SetSite(nullptr), S_OK);  // no cycle left behind
  ComPtr<IOleObject> ole = as<IOleObject>(t);
  CLSID clsid{};
  ASSERT_TRUE(ole);
  // The user class id that IOleObject reports is the effect's own CLSID.
  EXPECT_EQ(ole->GetUserClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, kFlashEffectClsid);
}

TEST(EffectFrame, ExecuteFailureCarriesItsReason) {
  ComPtr<IDXEffect> e = makeEffect<IDXEffect>(kImageOutEffectClsid);
  test::TempDir dir;
  // A path inside a new temporary directory that is never created, so loading it must fail.
  const std::string missing = (dir / "missing.png").string();
  ASSERT_EQ(com::dispatchPut(e.get(), "ImagePath", *Variant::utf8(missing)), S_OK);
  ComPtr<IDXTransform> t = as<IDXTransform>(e);
  dxt::Image in(8, 6), out(8, 6);
  const dxt::ConstSurface input = in.surface();
  const dxt::Surface output = out.surface();
  ASSERT_EQ(t->Setup(&input, 1, &output, 1, 0), S_OK);
  // Execute fails because the image file cannot be read. IDXTransformError must then give a
  // description that names the file.
  EXPECT_TRUE(FAILED(t->Execute(nullptr, nullptr, nullptr)));
  ComPtr<IDXTransformError> why = as<IDXTransformError>(t);
  ASSERT_TRUE(why);
  com::Bstr text;
  ASSERT_EQ(why->GetLastErrorDescription(text.out()), S_OK);
  // value_or("") turns a text that is not valid UTF-16 into an empty reason, so the find below
  // fails instead of throwing.
  const std::string reason = com::utf16ToUtf8(text.view()).value_or("");
  EXPECT_NE(reason.find("missing.png"), std::string::npos) << reason;
  EXPECT_EQ(why->GetLastErrorDescription(nullptr), E_POINTER);
}

// A bag holding the given values.
ComPtr<IPropertyBag> bagOf(std::initializer_list<std::pair<const char16_t*, Variant>> values) {
  // The bag is made with one reference. QueryInterface adds the ComPtr's reference, and the
  // Release drops the creation reference, so the returned pointer is the only owner.
  com::MemoryPropertyBag* bag = com::createMemoryBag();
  for (const auto& [name, value] : values) bag->set(name, value);
  ComPtr<IPropertyBag> p;
  bag->QueryInterface(IPropertyBag::iid, p.outVoid());
  bag->Release();
  return p;
}

// Reads a property by name and returns it as text. A failed get is reported with the property name
// attached.
std::string textOf(IDispatch* d, const char* name) {
  Variant v;
  EXPECT_EQ(com::dispatchGet(d, name, v.get()), S_OK) << name;
  return com::variantText(*v);
}

// An error log that keeps the names it is told.
class NameLog final : public com::CUnknown, public IErrorLog {
 public:
  // Made with no outer object, so the delegating IUnknown calls go to its own count.
  NameLog() : CUnknown(nullptr) {}
  VORNA_DELEGATING_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
    // Only IErrorLog is added here; every other IID goes to CUnknown.
    if (riid == IErrorLog::iid) return com::getInterface(static_cast<IErrorLog*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(riid, out);
  }
  // Records every entry in call order. A null EXCEPINFO is stored as S_OK, so that `codes` stays
  // the same length as `names`.
  HRESULT AddError(LPCOLESTR name, EXCEPINFO* info) override {
    names.push_back(std::u16string(name));
    codes.push_back(info ? info->scode : S_OK);
    return S_OK;
  }
  std::vector<std::u16string> names;
  std::vector<HRESULT> codes;
};

TEST(EffectFrame, BagLoadingFollowsThePropertyMap) {
  ComPtr<IDXEffect> e = makeEffect<IDXEffect>(kInklineEffectClsid);
  ComPtr<IPersistPropertyBag> persist = as<IPersistPropertyBag>(e);
  ASSERT_TRUE(persist);
  // InitNew comes before Load, so the values captured next are the defaults of a newly initialized
  // object.
  EXPECT_EQ(persist->InitNew(), S_OK);
  const std::string before = textOf(e.get(), "VertAlign");
  const std::string text = textOf(e.get(), "TextString");
  // Empty bag: nothing changes.
  EXPECT_EQ(persist->Load(bagOf({}).get(), nullptr), S_OK);
  // An empty bag leaves TextString as it was and still returns S_OK.
  EXPECT_EQ(textOf(e.get(), "TextString"), text);
  // "Horizontal Alignment" 7 stops the walk: the two entries before it are
  // applied, the later ones not; the log names the refused entry.
  auto* logObject = new NameLog;
  // The test holds its own reference to the log from here until the matching NonDelegatingRelease
  // after the checks.
  logObject->NonDelegatingAddRef();
  NameLog& log = *logObject;
  // 7 is not an accepted Horizontal Alignment. Text String and Text Color come before it in the
  // walk and are applied, while Vertical Alignment comes after it and is not applied, even though
  // 0 would be accepted.
  auto bag = bagOf({{u"Text String", Variant::utf8("Hello")},
                    {u"Text Color", Variant::i4(0x102030)},
                    {u"Horizontal Alignment", Variant::i4(7)},
                    {u"Vertical Alignment", Variant::i4(0)}});
  // Load returns E_FAIL, and the log receives E_INVALIDARG under the persisted name of the refused
  // entry.
  EXPECT_EQ(persist->Load(bag.get(), &log), E_FAIL);
  EXPECT_EQ(textOf(e.get(), "TextString"), "Hello");
  EXPECT_EQ(textOf(e.get(), "TextColor"), std::to_string(0x102030));
  // HorizAlign still reads "1", so the refused 7 was never stored.
  EXPECT_EQ(textOf(e.get(), "HorizAlign"), "1");
  EXPECT_EQ(textOf(e.get(), "VertAlign"), before);
  EXPECT_EQ(log.names, std::vector<std::u16string>{u"Horizontal Alignment"});
  EXPECT_EQ(log.codes, std::vector<HRESULT>{E_INVALIDARG});
  logObject->NonDelegatingRelease();
  // A value of the wrong type is skipped; the persisted misspelling is the name.
  bag = bagOf({{u"Horizontal Alignment", Variant::utf8("left")}, {u"Vertizal Shadow", Variant::utf8("4")}});
  EXPECT_EQ(persist->Load(bag.get(), nullptr), S_OK);
  EXPECT_EQ(textOf(e.get(), "HorizAlign"), "1");
  EXPECT_EQ(textOf(e.get(), "VertShadow"), "4");
  // Save on the property bag is refused with E_FAIL.
  EXPECT_EQ(persist->Save(bag.get(), 1, 1), E_FAIL);
  CLSID clsid{};
  EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, kInklineEffectClsid);

  // The film effect: "Flash Width" -1 fails after "Effect Type" was applied.
  ComPtr<IPersistPropertyBag> film = makeEffect<IPersistPropertyBag>(kFlashEffectClsid);
  ComPtr<IDispatch> filmDispatch = as<IDispatch>(film);
  // Effect Type 3 is applied first. Flash Width -1 is refused and stops the walk, so Flash Height
  // 0.25 is never applied: both flash sizes still read "1".
  bag = bagOf(
      {{u"Effect Type", Variant::i4(3)}, {u"Flash Width", Variant::r4(-1.0f)}, {u"Flash Height", Variant::r4(0.25f)}});
  EXPECT_EQ(film->Load(bag.get(), nullptr), E_FAIL);
  EXPECT_EQ(textOf(filmDispatch.get(), "EffectType"), "3");
  EXPECT_EQ(textOf(filmDispatch.get(), "FlashWidth"), "1");
  EXPECT_EQ(textOf(filmDispatch.get(), "FlashHeight"), "1");
}

TEST(EffectFrame, StoragePagesAndSafetyCodes) {
  const std::pair<CLSID, CLSID> pages[] = {{kInklineEffectClsid, kInklinePropPageClsid},
                                           {kImageOutEffectClsid, kImageOutPropPageClsid},
                                           {kFlashEffectClsid, kFlashPropPageClsid}};
  for (const auto& [clsid, page] : pages) {
    ComPtr<IPersistStorage> storage = makeEffect<IPersistStorage>(clsid);
    ASSERT_TRUE(storage);
    // IPersistStorage refuses IsDirty, InitNew, Load and Save with E_FAIL, yet accepts
    // SaveCompleted and HandsOffStorage with S_OK.
    EXPECT_EQ(storage->IsDirty(), E_FAIL);
    EXPECT_EQ(storage->InitNew(nullptr), E_FAIL);
    EXPECT_EQ(storage->Load(static_cast<IStorage*>(nullptr)), E_FAIL);
    EXPECT_EQ(storage->Save(nullptr, 1), E_FAIL);
    EXPECT_EQ(storage->SaveCompleted(nullptr), S_OK);
    EXPECT_EQ(storage->HandsOffStorage(), S_OK);
    CLSID id{};
    EXPECT_EQ(storage->GetClassID(&id), S_OK);
    EXPECT_EQ(id, clsid);

    ComPtr<ISpecifyPropertyPages> specify = as<ISpecifyPropertyPages>(storage);
    CAUUID found{};
    // GetPages returns exactly one page CLSID. The array is in task memory, and the caller frees
    // it with CoTaskMemFree.
    ASSERT_EQ(specify->GetPages(&found), S_OK);
    ASSERT_EQ(found.cElems, 1u);
    EXPECT_EQ(found.pElems[0], page);
    CoTaskMemFree(found.pElems);

    ComPtr<IObjectSafety> safety = as<IObjectSafety>(storage);
    ASSERT_TRUE(safety);
    // Sentinels of 9 show that the getter really writes both outputs.
    DWORD supported = 9, enabled = 9;
    // Each of the four persistence and dispatch IIDs offers only the untrusted-caller option, and
    // none has it enabled at first.
    for (const IID& iid : {IDispatch::iid, IPersistPropertyBag::iid, IPersistStorage::iid, IID_IPersistStream}) {
      EXPECT_EQ(safety->GetInterfaceSafetyOptions(iid, &supported, &enabled), S_OK);
      EXPECT_EQ(supported, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
      EXPECT_EQ(enabled, 0u);
    }
    // Mask 3 with value 3 on IDispatch leaves only the supported bit 1 set, so the enabled value
    // read back is 1.
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IDispatch::iid, 3, 3), S_OK);
    // Mask 2 does not include bit 1, so the value 3 enables nothing: IPersistStorage still reads
    // 0.
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IPersistStorage::iid, 2, 3), S_OK);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IDispatch::iid, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, 1u);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IPersistStorage::iid, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, 0u);
    // Options are kept per interface. Setting IDispatch leaves IPersistPropertyBag at 0.
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IPersistPropertyBag::iid, &supported, &enabled), S_OK);
    EXPECT_EQ(enabled, 0u);
    // IDXEffect is not among the IIDs that take safety options, so both the getter and the setter
    // return E_NOINTERFACE.
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IDXEffect::iid, &supported, &enabled), E_NOINTERFACE);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IDXEffect::iid, 1, 1), E_NOINTERFACE);
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IDispatch::iid, nullptr, &enabled), E_POINTER);
    // Every effect also answers for IMarshal.
    EXPECT_TRUE(as<IMarshal>(storage));
  }
}

// Every property of the three tables by name and by DISPID, with the type
// the type information gives it.
TEST(EffectFrame, EveryPropertyByNameAndDispidWithItsType) {
  // intRows names the integer properties that the type information describes as VT_INT rather than
  // VT_I4.
  struct Case {
    CLSID clsid;
    PropertyTable table;
    IID iid;
    std::set<std::string> intRows;
  };
  const Case cases[] = {
      {kInklineEffectClsid, CDXTInkline::propertyTable(), kIDXTInklineEffectIid, {}},
      {kImageOutEffectClsid, CDXTImageOut::propertyTable(), kIDXTImageOutEffectIid, {}},
      {kFlashEffectClsid,
       film::CDXTFlashEffect::propertyTable(),
       kIDXTFlashEffectIid,
       {"EffectType", "SepiaGray", "MaxWormsInOneFrame", "FramesPerLine", "ExpLinearFlag"}},
  };
  for (const Case& c : cases) {
    ComPtr<IDispatch> d = makeEffect<IDispatch>(c.clsid);
    ASSERT_TRUE(d);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(d->GetTypeInfo(0, 0, info.out()), S_OK);
    IID iid{};
    ASSERT_EQ(info->GetInterface(&iid, nullptr), S_OK);
    EXPECT_EQ(iid, c.iid);
    UINT count = 0;
    ASSERT_EQ(info->GetMemberCount(&count), S_OK);
    // Besides the table rows, the type information holds four more members, listed first:
    // IDXEffect's own members.
    EXPECT_EQ(count, c.table.size() + 4);
    // IDXEffect's members first, then ascending DISPIDs.
    DISPID last = 0x270F;
    for (UINT i = 0; i < count; ++i) {
      MEMBERDESC m{};
      ASSERT_EQ(info->GetMember(i, &m), S_OK);
      EXPECT_GT(m.dispid, last);
      last = m.dispid;
      // GetMember hands back owned BSTRs, which are freed on each pass.
      for (BSTR text : {m.name, m.help, m.bagName, m.accepts}) SysFreeString(text);
    }
    for (const PropertyRow& row : c.table) {
      MEMBERDESC m{};
      ASSERT_EQ(info->GetMemberOfDispid(row.dispid, &m), S_OK) << row.name;
      // Type mapping: String becomes VT_BSTR, Float becomes VT_R4, an integer listed in intRows
      // becomes VT_INT, and any other integer becomes VT_I4.
      const VARTYPE want = row.type == PropType::String  ? VT_BSTR
                           : row.type == PropType::Float ? VT_R4
                           : c.intRows.count(row.name)   ? VT_INT
                                                         : VT_I4;
      EXPECT_EQ(m.vt, want) << row.name;
      EXPECT_EQ(com::bstrView(m.name), com::utf8ToUtf16(row.name).value());
      EXPECT_EQ(m.canGet, row.readable);
      EXPECT_EQ(m.canPut, row.writable);
      // The persisted name and the accepted values a host shows come with the member.
      EXPECT_EQ(m.bagName ? com::bstrView(m.bagName) : u"-", com::utf8ToUtf16(row.bagName ? row.bagName : "-").value());
      EXPECT_EQ(m.accepts ? com::bstrView(m.accepts) : u"-",
                com::utf8ToUtf16(row.accepts.empty() ? "-" : row.accepts).value());
      EXPECT_EQ(m.hexadecimal, row.accepted.hex()) << row.name;
      for (BSTR text : {m.name, m.help, m.bagName, m.accepts}) SysFreeString(text);
      // A value the property accepts, put by name, read back by DISPID.
      Variant value = row.type == PropType::String  ? Variant::utf8("12")
                      : row.type == PropType::Float ? Variant::r4(0.5f)
                                                    : Variant::i4(1);
      // Only writable rows are put. Readable rows are then read back by DISPID with the type from
      // the type information, and rows that cannot be read must be reported as not found.
      if (row.writable) {
        EXPECT_EQ(com::dispatchPut(d.get(), row.name, *value), S_OK) << row.name;
      }
      if (row.readable) {
        Variant back;
        ASSERT_EQ(com::dispatchGet(d.get(), row.dispid, back.get()), S_OK) << row.name;
        EXPECT_EQ(back->vt, want) << row.name;
      } else {
        Variant back;
        EXPECT_EQ(com::dispatchGet(d.get(), row.dispid, back.get()), DISP_E_MEMBERNOTFOUND) << row.name;
      }
    }
  }
}

}  // namespace

namespace {

// Two threads putting two components of one colour at once lose no update:
// each thread finds its own component as it last put it, every time.
TEST(EffectFrameConcurrency, ComponentPutsFromTwoThreadsAreWhole) {
  // Two threads each own one byte of TextColor, red at shift 16 and green at shift 8, and rewrite
  // it through its own component property.
  ComPtr<IDispatch> d = makeEffect<IDispatch>(kInklineEffectClsid);
  ASSERT_TRUE(d);
  // Starting from 0 makes each thread's first read of its byte equal its initial `previous` of 0.
  ASSERT_EQ(com::dispatchPut(d.get(), "TextColor", *Variant::i4(0)), S_OK);
  constexpr int kPuts = 20000;
  std::atomic<int> lost{0};
  // On each pass the thread reads the whole colour, takes out its own byte and compares it with
  // the value it put last. The other thread only writes the other byte, so any mismatch means a
  // component put overwrote the whole colour with stale data.
  auto putAll = [&](const char* name, int shift) {
    DISPID id = 0, colour = 0;
    std::u16string wide = com::utf8ToUtf16(name).value(), colourName = u"TextColor";
    LPOLESTR names[] = {wide.data()}, colourNames[] = {colourName.data()};
    // DISPIDs are looked up once per thread, outside the timed loop. An ASSERT failure here
    // returns from the lambda only.
    ASSERT_EQ(d->GetIDsOfNames(IID{}, names, 1, 0, &id), S_OK);
    ASSERT_EQ(d->GetIDsOfNames(IID{}, colourNames, 1, 0, &colour), S_OK);
    int32_t previous = 0;
    for (int i = 1; i <= kPuts; ++i) {
      Variant now;
      ASSERT_EQ(com::dispatchGet(d.get(), colour, now.get()), S_OK);
      if (((now->lVal >> shift) & 0xFF) != previous) ++lost;
      // i & 0xFF keeps each put within one byte: for example, i = 256 puts 0.
      previous = i & 0xFF;
      ASSERT_EQ(com::dispatchPut(d.get(), id, *Variant::i4(previous)), S_OK);
    }
  };
  std::thread red([&] { putAll("TextColorR", 16); });
  std::thread green([&] { putAll("TextColorG", 8); });
  red.join();
  green.join();
  EXPECT_EQ(lost.load(), 0);
  // 20000 & 0xFF is 32, so the final colour must be 32 << 16 | 32 << 8 = 2105344, with blue still
  // 0.
  const int32_t last = kPuts & 0xFF;
  EXPECT_EQ(textOf(d.get(), "TextColor"), std::to_string(last << 16 | last << 8));
}

// Several threads executing one object: one frame at a time, each whole.
TEST(EffectFrameConcurrency, ExecuteFromSeveralThreadsRendersOneFrameAtATime) {
  ComPtr<IDXTransform> t = makeEffect<IDXTransform>(kFlashEffectClsid);
  ASSERT_TRUE(t);
  // Effect type 3 is set before Setup, so every Execute below renders the same look at the same
  // progress.
  ASSERT_EQ(com::dispatchPut(as<IDispatch>(t).get(), "EffectType", *Variant::i4(3)), S_OK);
  dxt::Image in(64, 48, 0xFF806040u), out(64, 48);
  const dxt::ConstSurface input = in.surface();
  const dxt::Surface output = out.surface();
  ASSERT_EQ(t->Setup(&input, 1, &output, 1, 0), S_OK);
  // A single-threaded Execute gives the reference frame. Every later frame uses the same input and
  // progress, so it must match byte for byte.
  ASSERT_EQ(t->Execute(nullptr, nullptr, nullptr), S_OK);
  const std::vector<uint32_t> expected = out.pixels();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Four threads run 50 Executes each, 200 in all, into one output surface. Frames that
  // interleaved would leave mixed pixels that differ from the reference.
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 50; ++k) {
        if (FAILED(t->Execute(nullptr, nullptr, nullptr))) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(out.pixels(), expected);
}

}  // namespace
