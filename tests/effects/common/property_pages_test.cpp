// The three effect pages on a fake effect: page information, the page
// protocol's codes, dirty marking, and what Fill shows and Apply writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "FakeEffect.h"
#include "effects/film/FlashPropPage.h"
#include "effects/overlay/OverlayPropPages.h"
#include "platform/com/TaskMemory.h"
#include "platform/ui/PropertyFrame.h"

namespace vorna::effects {
namespace {

using com::ComPtr;
using test::FakeEffect;
using ui::PropertyFrame;

using PageFactory = HRESULT (*)(IUnknown*, REFIID, void**);

// The three interfaces are function statics, so each is built once and outlives every Fake that
// points at it. All three share IFakeEffect's iid and differ only in name and rows. Any pointer
// other than the text or image table gets the film interface.
const com::DispatchInterface& itfOf(const test::FakeProp* props) {
  static auto textRows = test::fakeRows(test::kTextProps, test::kTextTypes);
  static auto imageRows = test::fakeRows(test::kImageProps, test::kImageTypes);
  static auto filmRows = test::fakeRows(test::kFilmProps, test::kFilmTypes);
  static const com::DispatchInterface text{test::IFakeEffect::iid, "IFakeText", textRows};
  static const com::DispatchInterface image{test::IFakeEffect::iid, "IFakeImage", imageRows};
  static const com::DispatchInterface film{test::IFakeEffect::iid, "IFakeFilm", filmRows};
  return props == test::kTextProps ? text : props == test::kImageProps ? image : film;
}

// One fake effect, held for the test's length.
class Fake {
 public:
  // The FakeEffect has no outer object. Its non-delegating count is raised here and dropped in the
  // destructor, so the effect lives exactly as long as this holder. The stored values are what
  // each page's Fill reads; for example, the text CharHeight of -27 becomes -81 once convolution
  // is switched on.
  explicit Fake(const test::FakeProp* props) : p_(new FakeEffect(nullptr, &itfOf(props))) {
    p_->NonDelegatingAddRef();
    if (props == test::kTextProps) {
      p_->strings["TextString"] = u"Hello";
      p_->stored = {{"TextColor", 0x307F7F}, {"HorizAlign", 1},  {"VertAlign", 1},    {"HorizScroll", 0},
                    {"VertScroll", 0},       {"HorizShadow", 2}, {"VertShadow", 3},   {"ShadowColor", 0x3F3F3F},
                    {"BkgndMode", 1},        {"BkgndColor", 0},  {"CharHeight", -27}, {"FontWeight", 700},
                    {"TextFade", 1},         {"Duration", 1}};
    } else if (props == test::kImageProps) {
      p_->strings["ImagePath"] = u"logo.png";
      p_->stored = {{"HorizAlign", 1},   {"VertAlign", 2}, {"HorizScroll", 0}, {"VertScroll", 0}, {"ImageWidth", -1},
                    {"ImageHeight", -1}, {"BkgndMode", 1}, {"BkgndColor", 0},  {"ImageFade", 1},  {"Duration", 1}};
    } else {
      p_->stored = {{"EffectType", 0},  {"FlashWidth", 1},        {"FlashHeight", 1}, {"FlashXPos", 0.5},
                    {"FlashYPos", 0.5}, {"FlashColor", 0xFFFFFF}, {"Brightness", 1},  {"Duration", 1}};
    }
  }
  ~Fake() { p_->NonDelegatingRelease(); }
  FakeEffect* operator->() const { return p_; }
  // The page is given the non-delegating IUnknown as its object, the one this holder keeps
  // counted.
  IUnknown* unk() const { return p_->nonDelegating(); }

 private:
  FakeEffect* p_;
};

// EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function. A failed create
// therefore goes on with an empty page.
ComPtr<IPropertyPage> makePage(PageFactory create) {
  ComPtr<IPropertyPage> page;
  EXPECT_EQ(create(nullptr, IPropertyPage::iid, page.outVoid()), S_OK);
  return page;
}

// A page opened in a frame on the given objects.
struct Opened {
  // Members are built in declaration order, page before frame, and destroyed in reverse, so the
  // frame lets go of the page before the page's last reference goes.
  Opened(PageFactory create, std::vector<IUnknown*> objects) : page(makePage(create)) {
    EXPECT_EQ(frame.open(page.get(), std::move(objects)), S_OK);
  }
  // The frame's dialog is null once the page is deactivated, so this is only for a page that is
  // still open.
  ui::Dialog& d() { return *frame.dialog(); }
  ComPtr<IPropertyPage> page;
  PropertyFrame frame;
};

// The pixel size is the dialog size at 6 x 13 pixel characters, rounded. For example, 313 * 6 / 4
// = 469.5 gives 470, 209 * 13 / 8 = 339.6 gives 340, and 376 * 13 / 8 = 611 exactly.
TEST(PropertyPages, PageInfoFromStringTablesAndTemplates) {
  struct Case {
    PageFactory create;
    std::u16string title;
    int dialogId, cx, cy;  // dialog units
    int px, py;            // 6 x 13 pixel characters
  };
  const Case cases[] = {
      {CDXTImageOutPropPage::create, u"DX ImageOut Properties", 103, 313, 209, 470, 340},
      {CDXTInklinePropPage::create, u"DX Inkline Properties", 109, 313, 376, 470, 611},
      {CDXTFlashPropPage::create, u"DX Flash Properties", 102, 312, 173, 468, 281},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialogId);
    ComPtr<IPropertyPage> page = makePage(c.create);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
    EXPECT_EQ(std::u16string(info.pszTitle), c.title);
    EXPECT_EQ(std::u16string(info.pszDocString), c.title);
    EXPECT_EQ(std::u16string(info.pszHelpFile), u" ");
    EXPECT_EQ(info.size.cx, c.px);
    EXPECT_EQ(info.size.cy, c.py);
    // The three strings are task memory that the caller of GetPageInfo must free.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
  }
  // The dialog templates the pages are built from carry the same ids and dialog-unit sizes as the
  // table above.
  EXPECT_EQ(inklinePageDialog().id, 109);
  EXPECT_EQ(inklinePageDialog().cx, 313);
  EXPECT_EQ(inklinePageDialog().cy, 376);
  EXPECT_EQ(imageOutPageDialog().cy, 209);
  EXPECT_EQ(flashPageDialog().cx, 312);
}

TEST(PropertyPages, ProtocolCodes) {
  Fake fake(test::kFilmProps);
  Opened o(CDXTFlashPropPage::create, {fake.unk()});
  IPropertyPage* page = o.page.get();
  // A count of one with a null array and a null parent window are both refused before anything is
  // touched.
  EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
  EXPECT_EQ(page->Activate(nullptr, nullptr, 0), E_POINTER);
  EXPECT_EQ(page->Help(u"."), S_OK);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  EXPECT_TRUE(o.frame.dialog()->visible());
  EXPECT_EQ(page->Show(SW_HIDE), S_OK);
  EXPECT_FALSE(o.frame.dialog()->visible());
  const ui::RECT r{10, 20, 110, 220};
  EXPECT_EQ(page->Move(&r), S_OK);
  EXPECT_EQ(o.frame.dialog()->rect().right, 110);
  // A key-down message is handled by the page (S_OK). A paint message is passed back to the frame
  // (S_FALSE).
  ui::MSG key{o.frame.dialog(), 0x100, 9, 0};
  ui::MSG paint{o.frame.dialog(), 0x000F, 0, 0};
  EXPECT_EQ(page->TranslateAccelerator(&key), S_OK);
  EXPECT_EQ(page->TranslateAccelerator(&paint), S_FALSE);
  // Deactivate destroys the dialog. Apply afterwards still succeeds, but with no controls to read
  // it puts nothing.
  EXPECT_EQ(page->Deactivate(), S_OK);
  EXPECT_EQ(o.frame.dialog(), nullptr);
  EXPECT_EQ(page->Apply(), S_OK);  // no dialog: nothing written
  EXPECT_TRUE(fake->puts.empty());
}

// A page held by one site refuses a second one with E_UNEXPECTED. Its status changes go only to
// the site that holds it.
TEST(PropertyPages, SecondSiteIsRefusedUntilTheFirstIsReleased) {
  Fake fake(test::kTextProps);
  Opened o(CDXTInklinePropPage::create, {fake.unk()});
  PropertyFrame other;
  // Opening the page in a second frame gives it a second site.
  EXPECT_EQ(other.open(o.page.get(), {fake.unk()}), E_UNEXPECTED);
  o.d().type(201, "x");
  EXPECT_EQ(o.frame.statusChanges().size(), 1u);
  EXPECT_TRUE(other.statusChanges().empty());
  // Released, the page takes a new site.
  EXPECT_EQ(o.page->SetPageSite(nullptr), S_OK);
  ASSERT_EQ(other.open(o.page.get(), {fake.unk()}), S_OK);
  other.dialog()->type(201, "y");
  // Apply here is called on the page directly, between two typings. Only one status change reaches
  // the second frame, and the text written is the "y" typed before it.
  EXPECT_EQ(o.page->Apply(), S_OK);
  other.dialog()->type(201, "z");
  EXPECT_EQ(other.statusChanges().size(), 1u);
  EXPECT_EQ(fake->strings["TextString"], u"y");
}

// Which user input marks each page dirty.
TEST(PropertyPages, DirtyMarkingPerControl) {
  struct Case {
    PageFactory create;
    const test::FakeProp* props;
    int id;
    bool typed;  // else clicked
    bool dirty;
  };
  const Case cases[] = {
      {CDXTInklinePropPage::create, test::kTextProps, 201, true, true},
      {CDXTInklinePropPage::create, test::kTextProps, 227, true, true},
      {CDXTInklinePropPage::create, test::kTextProps, 239, true, true},
      {CDXTInklinePropPage::create, test::kTextProps, 234, false, true},
      {CDXTInklinePropPage::create, test::kTextProps, 229, false, true},
      {CDXTInklinePropPage::create, test::kTextProps, 208, false, true},
      {CDXTInklinePropPage::create, test::kTextProps, 226, false, true},
      {CDXTInklinePropPage::create, test::kTextProps, 232, false, false},  // hidden "Font Setting"
      {CDXTImageOutPropPage::create, test::kImageProps, 201, true, true},
      {CDXTImageOutPropPage::create, test::kImageProps, 214, true, true},
      {CDXTImageOutPropPage::create, test::kImageProps, 213, false, true},
      {CDXTImageOutPropPage::create, test::kImageProps, 229, false, false},  // not on this page
      {CDXTFlashPropPage::create, test::kFilmProps, 205, true, true},
      {CDXTFlashPropPage::create, test::kFilmProps, 207, true, true},
      {CDXTFlashPropPage::create, test::kFilmProps, 232, false, true},  // the Acid0 look
      {CDXTFlashPropPage::create, test::kFilmProps, 237, false, true},
      {CDXTFlashPropPage::create, test::kFilmProps, 231, false, false},  // no such button
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Fake fake(c.props);
    Opened o(c.create, {fake.unk()});
    EXPECT_EQ(o.page->IsPageDirty(), S_FALSE);  // Fill leaves the page clean
    EXPECT_TRUE(o.frame.statusChanges().empty());
    if (c.typed)
      o.d().type(c.id, "7");
    else
      o.d().click(c.id);
    EXPECT_EQ(o.page->IsPageDirty(), c.dirty ? S_OK : S_FALSE);
    EXPECT_EQ(o.frame.applyEnabled(), c.dirty);
  }
}

// The first three inputs after Fill give one notification with the dirty and validate flags. After
// the frame's apply the page is clean. The next change notifies again with the same value, 3,
// while typing the same text a second time notifies nothing.
TEST(PropertyPages, SiteIsToldOnTheFirstChangeAfterEachCleanState) {
  Fake fake(test::kFilmProps);
  Opened o(CDXTFlashPropPage::create, {fake.unk()});
  o.d().type(201, "2");
  o.d().click(222);
  o.d().type(202, "3");
  ASSERT_EQ(o.frame.statusChanges(), std::vector<DWORD>{PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE});
  EXPECT_EQ(o.frame.apply(), S_OK);
  EXPECT_EQ(o.page->IsPageDirty(), S_FALSE);
  o.d().type(203, "0.25");
  o.d().type(203, "0.25");  // no change of text: no notification
  EXPECT_EQ(o.frame.statusChanges(), (std::vector<DWORD>{3, 3}));
  EXPECT_EQ(o.page->IsPageDirty(), S_OK);
}

// ---- text page ----

TEST(InklinePage, FillShowsTheFirstObject) {
  // The stored values are set before the page opens, so Fill shows them: the scroll values -1 and
  // +1 pick the "Right" and "Up" buttons.
  Fake fake(test::kTextProps);
  fake->stored["HorizScroll"] = -1;
  fake->stored["VertScroll"] = 1;
  fake->stored["HorizAlign"] = 2;
  fake->stored["BkgndMode"] = 2;
  fake->stored["ItalicFlag"] = 1;
  fake->stored["AntiAliaseScale"] = 1;
  fake->stored["TextFade"] = 0.125;
  Opened o(CDXTInklinePropPage::create, {fake.unk()});
  ui::Dialog& d = o.d();
  EXPECT_EQ(d.text(201), "Hello");
  EXPECT_TRUE(d.checked(210));  // -1: "Right"
  EXPECT_FALSE(d.checked(208));
  EXPECT_TRUE(d.checked(211));  // +1: "Up"
  EXPECT_TRUE(d.checked(204));
  EXPECT_TRUE(d.checked(206));
  EXPECT_TRUE(d.checked(226));
  // TextColor 0x307F7F is shown split over three edits as 48, 127 and 127.
  EXPECT_EQ(d.text(216) + "," + d.text(217) + "," + d.text(218), "48,127,127");
  EXPECT_EQ(d.text(219), "63");
  EXPECT_EQ(d.text(227), "-27");
  EXPECT_EQ(d.text(228), "700");
  EXPECT_TRUE(d.checked(229));
  EXPECT_FALSE(d.checked(230));
  EXPECT_EQ(d.text(214), "2");
  // The halfway value 0.125 shows as 0.12, and that shown text is what Apply later parses.
  EXPECT_EQ(d.text(233), "0.12");  // "%.2f"
  EXPECT_EQ(d.text(239), "1.00");
  EXPECT_FALSE(d.checked(234));
  EXPECT_TRUE(d.checked(235));

  // Apply without a change writes the same values back, rounded where the
  // edit shows two decimals.
  fake->puts.clear();
  EXPECT_EQ(o.page->Apply(), S_OK);
  EXPECT_EQ(fake->reported("HorizScroll"), -1);
  EXPECT_EQ(fake->reported("VertScroll"), 1);
  // Apply reads the edits, not the stored values, so TextFade comes back as 0.12 rather than
  // 0.125.
  EXPECT_FLOAT_EQ(fake->reported("TextFade"), 0.12f);
  EXPECT_EQ(fake->reported("TextColor"), 0x307F7F);
  EXPECT_EQ(fake->reported("BkgndMode"), 2);
}

// The fake's puts list records each property name in the order Apply writes it. The text page
// writes all twenty in this order, text first and Duration last.
TEST(InklinePage, ApplyOrderIsFixed) {
  Fake fake(test::kTextProps);
  Opened o(CDXTInklinePropPage::create, {fake.unk()});
  fake->puts.clear();
  o.page->Apply();
  const std::vector<std::string> order = {
      "TextString",    "HorizAlign",    "VertAlign",  "HorizScroll",    "VertScroll",      "TextColor",  "ShadowColor",
      "BkgndColor",    "HorizShadow",   "VertShadow", "BkgndMode",      "CharHeight",      "FontWeight", "ItalicFlag",
      "UnderlineFlag", "StrikeOutFlag", "TextFade",   "AntiAliaseConv", "AntiAliaseScale", "Duration"};
  EXPECT_EQ(fake->puts, order);
}

// The first colour edit sets the high byte and the third the low byte. For example, "300" clamps
// to 0xFF, "-5" and "abc" give 0, and "12x" gives 0 rather than 12. A leading space is accepted.
// Refused entries leave the stored value; unparsable ones give 0.
TEST(InklinePage, EditConversions) {
  struct Case {
    int id;
    const char* text;
    const char* property;
    double value;
  };
  const Case cases[] = {
      // green is typed as 1 in every case
      {216, "300", "TextColor", 0xFF017F}, {216, "-5", "TextColor", 0x00017F},   {216, "abc", "TextColor", 0x00017F},
      {218, "12x", "TextColor", 0x300100}, {222, " 16", "BkgndColor", 0x100000}, {233, "0.5", "TextFade", 0.5},
      {233, "1.5", "TextFade", 1.0},  // refused: unchanged
      {233, "abc", "TextFade", 0.0},       {214, "-4", "HorizShadow", -4},       {227, "abc", "CharHeight", 0},
      {228, "-1", "FontWeight", 700},  // refused
      {239, "0", "Duration", 1.0},     // refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " <- " + c.text);
    Fake fake(test::kTextProps);
    Opened o(CDXTInklinePropPage::create, {fake.unk()});
    o.d().type(c.id, c.text);
    // Green is typed as 1 in every case, which is why each expected colour has 0x01 in its middle
    // byte.
    o.d().type(217, "1");  // another edit in the same Apply
    o.page->Apply();
    EXPECT_FLOAT_EQ(fake->reported(c.property), c.value);
    // For cases that do not touch TextColor, green still arrives as 1. A refused or unparsable
    // entry does not stop the other edits of the same Apply from being written.
    if (c.id != 216 && c.id != 218) {
      EXPECT_EQ(static_cast<int>(fake->reported("TextColor")) & 0xFF00, 0x100);
    }
  }
}

// Fill reads only the first object. Apply then writes every value, changed or not, to both
// objects, so the second object gets the first one's alignment, colour and text.
TEST(InklinePage, TwoObjectsGetTheFirstObjectsValues) {
  Fake first(test::kTextProps);
  Fake second(test::kTextProps);
  first->stored["HorizAlign"] = 0;
  first->stored["TextColor"] = 0x102030;
  first->strings["TextString"] = u"first";
  second->strings["TextString"] = u"second";
  Opened o(CDXTInklinePropPage::create, {first.unk(), second.unk()});
  EXPECT_EQ(o.d().text(201), "first");
  o.d().type(228, "400");
  o.page->Apply();
  // &*first.operator->() is the same pointer as first.operator->(); both yield the FakeEffect.
  for (FakeEffect* f : {&*first.operator->(), second.operator->()}) {
    EXPECT_EQ(f->strings["TextString"], u"first");
    EXPECT_EQ(f->reported("HorizAlign"), 0);
    EXPECT_EQ(f->reported("TextColor"), 0x102030);
    EXPECT_EQ(f->reported("FontWeight"), 400);
  }
}

// CharHeight, HorizShadow and VertShadow are written before AntiAliaseConv. Switching convolution
// on then triples what was just written: -27, 2 and 3 become -81, 6 and 9. The values put are
// still the untripled ones.
TEST(InklinePage, ConvolutionRescalesTheValuesJustWritten) {
  Fake fake(test::kTextProps);
  Opened o(CDXTInklinePropPage::create, {fake.unk()});
  o.d().click(234);
  EXPECT_EQ(o.page->IsPageDirty(), S_OK);
  o.page->Apply();
  EXPECT_EQ(fake->stored["AntiAliaseConv"], 1);
  EXPECT_EQ(fake->stored["CharHeight"], -81);
  EXPECT_EQ(fake->stored["HorizShadow"], 6);
  EXPECT_EQ(fake->stored["VertShadow"], 9);
  EXPECT_EQ(fake->reported("CharHeight"), -27);

  // A new height typed with convolution switched off in the same Apply: the
  // height is written (tripled, as convolution is still on) and then divided.
  o.d().type(227, "-20");
  o.d().click(234);
  o.page->Apply();
  EXPECT_EQ(fake->stored["AntiAliaseConv"], 0);
  EXPECT_EQ(fake->stored["CharHeight"], -20);

  // And on again with a new height: -20 is written, then tripled.
  o.d().type(227, "-30");
  o.d().click(234);
  o.page->Apply();
  EXPECT_EQ(fake->stored["CharHeight"], -90);
}

// 300 stored characters are written back as 259, and typing 400 stops at 259 in the edit.
TEST(InklinePage, TextIsCutTo259CharactersAndKeepsUtf8) {
  Fake fake(test::kTextProps);
  fake->strings["TextString"] = std::u16string(300, u'x');
  Opened o(CDXTInklinePropPage::create, {fake.unk()});
  o.page->Apply();
  EXPECT_EQ(fake->strings["TextString"].size(), 259u);
  // Typing stops at the limit too.
  o.d().type(201, std::string(400, 'y'));
  EXPECT_EQ(o.d().text(201).size(), 259u);
  // Multi-line text and characters beyond ASCII pass through unchanged.
  o.d().type(201, "caf\xC3\xA9\r\nna\xC3\xAFve");
  o.page->Apply();
  EXPECT_EQ(fake->strings["TextString"], u"caf\u00E9\r\nna\u00EFve");
}

// ---- image page ----

TEST(ImageOutPage, FillAndApply) {
  // VertScroll -1 and BkgndColor 0x0A0B0C show in Fill, the colour as 10, 11 and 12 over three
  // edits.
  Fake fake(test::kImageProps);
  fake->stored["VertScroll"] = -1;
  fake->stored["BkgndColor"] = 0x0A0B0C;
  Opened o(CDXTImageOutPropPage::create, {fake.unk()});
  ui::Dialog& d = o.d();
  EXPECT_EQ(d.text(201), "logo.png");
  EXPECT_TRUE(d.checked(203));
  EXPECT_TRUE(d.checked(207));
  EXPECT_TRUE(d.checked(213));
  EXPECT_TRUE(d.checked(225));
  EXPECT_EQ(d.text(214), "-1");
  EXPECT_EQ(d.text(222) + d.text(223) + d.text(224), "101112");
  EXPECT_EQ(d.text(233), "1.00");
  fake->puts.clear();
  // A width of 320 is accepted and a fade of 1.5 is refused. Clicking button 208 sets HorizScroll
  // to 1. The image page's eleven puts keep this order.
  d.type(214, "320");
  d.type(233, "1.5");
  d.click(208);
  o.page->Apply();
  const std::vector<std::string> order = {"ImagePath",  "HorizAlign", "VertAlign",   "HorizScroll",
                                          "VertScroll", "ImageWidth", "ImageHeight", "BkgndColor",
                                          "BkgndMode",  "ImageFade",  "Duration"};
  EXPECT_EQ(fake->puts, order);
  EXPECT_EQ(fake->reported("ImageWidth"), 320);
  EXPECT_EQ(fake->reported("HorizScroll"), 1);
  EXPECT_EQ(fake->reported("VertScroll"), -1);
  EXPECT_EQ(fake->reported("ImageFade"), 1.0);  // 1.5 refused
  EXPECT_EQ(fake->reported("BkgndColor"), 0x0A0B0C);
}

// With an out-of-range HorizAlign no button in its group is checked, so Apply skips that put and
// the effect keeps 7. A BkgndMode of 5 checks "Opaque/Fill", and Apply writes 2.
TEST(ImageOutPage, GroupsWithNothingChecked) {
  Fake fake(test::kImageProps);
  fake->stored["HorizAlign"] = 7;  // out of range: no button
  fake->stored["BkgndMode"] = 5;   // anything but 1 shows "Opaque/Fill"
  Opened o(CDXTImageOutPropPage::create, {fake.unk()});
  EXPECT_FALSE(o.d().checked(202) || o.d().checked(203) || o.d().checked(204));
  EXPECT_TRUE(o.d().checked(226));
  fake->puts.clear();
  o.page->Apply();
  EXPECT_EQ(std::count(fake->puts.begin(), fake->puts.end(), "HorizAlign"), 0);
  EXPECT_EQ(fake->reported("HorizAlign"), 7);
  EXPECT_EQ(fake->reported("BkgndMode"), 2);
}

// ---- film page ----

TEST(FlashPage, LookButtonsInTwoColumns) {
  std::vector<int> order;
  for (const ui::ControlTemplate& c : flashPageDialog().controls)
    if (c.kind == ui::ControlKind::RadioButton) {
      EXPECT_STREQ(c.group, "Effect");
      order.push_back(c.id);
    }
  EXPECT_EQ(order, (std::vector<int>{221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 234, 232, 233, 237, 235, 236}));
  const ui::ControlTemplate* left = nullptr;
  const ui::ControlTemplate* right = nullptr;
  for (const ui::ControlTemplate& c : flashPageDialog().controls) {
    if (c.id == 228) left = &c;
    if (c.id == 236) right = &c;
  }
  ASSERT_TRUE(left && right);
  EXPECT_EQ(left->y, right->y);
  EXPECT_LT(left->x, right->x);
}

// Each case may change the stored values before Fill, then drives or inspects the dialog, then
// checks the values put by Apply. When input is refused, the stored value is written back
// unchanged.
TEST(FlashPage, FillAndApplyCases) {
  struct Case {
    const char* what;
    std::function<void(FakeEffect&)> before;
    std::function<void(ui::Dialog&)> input;
    std::function<void(FakeEffect&, ui::Dialog&)> check;
  };
  const Case cases[] = {
      {"look 10 has no button and applies 0", [](FakeEffect& f) { f.stored["EffectType"] = 10; },
       [](ui::Dialog& d) {
         // Look 10 checks none of the ids from 221 to 237, and with nothing checked Apply writes
         // look 0.
         for (int id = 221; id <= 237; ++id) EXPECT_FALSE(d.checked(id)) << id;
       },
       [](FakeEffect& f, ui::Dialog&) { EXPECT_EQ(f.reported("EffectType"), 0); }},
      {"look 16 checks GrainyGray", [](FakeEffect& f) { f.stored["EffectType"] = 16; },
       [](ui::Dialog& d) { EXPECT_TRUE(d.checked(237)); },
       [](FakeEffect& f, ui::Dialog&) { EXPECT_EQ(f.reported("EffectType"), 16); }},
      {"a click unchecks the siblings", nullptr,
       [](ui::Dialog& d) {
         // Clicking 225 unchecks 221, the button for the initial look 0, and Apply writes look 4.
         d.click(225);
         EXPECT_FALSE(d.checked(221));
       },
       [](FakeEffect& f, ui::Dialog&) { EXPECT_EQ(f.reported("EffectType"), 4); }},
      {"-1 in Flash Width is refused", nullptr, [](ui::Dialog& d) { d.type(201, "-1"); },
       [](FakeEffect& f, ui::Dialog&) { EXPECT_EQ(f.reported("FlashWidth"), 1.0); }},
      {"abc in Flash Width gives 0", nullptr, [](ui::Dialog& d) { d.type(201, "abc"); },
       [](FakeEffect& f, ui::Dialog&) { EXPECT_EQ(f.reported("FlashWidth"), 0.0); }},
      {"a 20-digit entry is cut to 19", nullptr, [](ui::Dialog& d) { d.type(202, "12345678901234567899"); },
       [](FakeEffect& f, ui::Dialog&) {
         // The edit keeps 19 of the 20 digits, so 1234567890123456789 is parsed and compared as a
         // float.
         EXPECT_FLOAT_EQ(f.reported("FlashHeight"), static_cast<float>(1234567890123456789.0));
       }},
      {"white shows as 16777215", nullptr, [](ui::Dialog& d) { EXPECT_EQ(d.text(205), "16777215"); },
       [](FakeEffect& f, ui::Dialog&) { EXPECT_EQ(f.reported("FlashColor"), 0xFFFFFF); }},
      {"a negative colour is refused", nullptr, [](ui::Dialog& d) { d.type(205, "-5"); },
       [](FakeEffect& f, ui::Dialog&) { EXPECT_EQ(f.reported("FlashColor"), 0xFFFFFF); }},
      {"floats are shown and applied with two decimals", [](FakeEffect& f) { f.stored["FlashXPos"] = 0.456f; },
       [](ui::Dialog& d) { EXPECT_EQ(d.text(203), "0.46"); },
       [](FakeEffect& f, ui::Dialog&) { EXPECT_FLOAT_EQ(f.reported("FlashXPos"), 0.46f); }},
      {"duration is edited too", nullptr, [](ui::Dialog& d) { d.type(207, "2.5"); },
       [](FakeEffect& f, ui::Dialog&) { EXPECT_EQ(f.reported("Duration"), 2.5); }},
      {"a number too large for a float is refused", nullptr, [](ui::Dialog& d) { d.type(206, "1e300"); },
       [](FakeEffect& f, ui::Dialog&) { EXPECT_EQ(f.reported("Brightness"), 1.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fake fake(test::kFilmProps);
    // A fresh fake per case; before is optional, while input and check are always set.
    if (c.before) c.before(*fake.operator->());
    Opened o(CDXTFlashPropPage::create, {fake.unk()});
    c.input(o.d());
    EXPECT_EQ(o.page->Apply(), S_OK);
    c.check(*fake.operator->(), o.d());
  }
}

// Both objects receive all eight puts in this order, with the first object's values. The second
// object's FlashColor of 12 is overwritten by white.
TEST(FlashPage, ApplyOrderAndTwoObjects) {
  Fake first(test::kFilmProps);
  Fake second(test::kFilmProps);
  first->stored["EffectType"] = 8;
  second->stored["FlashColor"] = 12;
  Opened o(CDXTFlashPropPage::create, {first.unk(), second.unk()});
  o.page->Apply();
  const std::vector<std::string> order = {"EffectType", "FlashWidth", "FlashHeight", "FlashXPos",
                                          "FlashYPos",  "FlashColor", "Brightness",  "Duration"};
  EXPECT_EQ(second->puts, order);
  EXPECT_EQ(second->reported("EffectType"), 8);
  EXPECT_EQ(second->reported("FlashColor"), 0xFFFFFF);
}

}  // namespace
}  // namespace vorna::effects
