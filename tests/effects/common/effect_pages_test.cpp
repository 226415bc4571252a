// The property pages joined to the real effects: each module makes its
// pages, each effect names its page, and the page fills from and applies to
// the real object through its dispatch interface (Duration included).
#include <gtest/gtest.h>

#include <string>

#include "EffectModules.h"
#include "platform/com/Persist.h"
#include "platform/com/TaskMemory.h"
#include "platform/com/Utf.h"
#include "platform/ui/PropertyFrame.h"

namespace {

using namespace vorna;
using namespace vorna::effects;
using com::ComPtr;
using com::Variant;
using test::as;
using test::makeEffect;

// Reads a property through IDispatch and returns its text, failing the test if the get fails.
std::string valueOf(IDispatch* d, const char* name) {
  Variant v;
  EXPECT_EQ(com::dispatchGet(d, name, v.get()), S_OK) << name;
  return com::variantText(*v);
}

// Puts a value by name and expects S_OK, reporting the property name on failure.
void put(IDispatch* d, const char* name, const Variant& v) { EXPECT_EQ(com::dispatchPut(d, name, *v), S_OK) << name; }

// An effect and the page it names, opened on it in a frame.
struct EffectWithPage {
  // Asks the effect which pages it names and makes a page only when there is exactly one, so
  // `page` stays empty otherwise and open() returns false. The CLSID array is freed here.
  explicit EffectWithPage(const CLSID& effectClsid) : effect(makeEffect<IDispatch>(effectClsid)) {
    ComPtr<ISpecifyPropertyPages> specify = as<ISpecifyPropertyPages>(effect);
    CAUUID pages{};
    EXPECT_EQ(specify->GetPages(&pages), S_OK);
    EXPECT_EQ(pages.cElems, 1u);
    if (pages.cElems == 1) page = makeEffect<IPropertyPage>(pages.pElems[0]);
    CoTaskMemFree(pages.pElems);
  }
  // True only when a page was made, the frame opened it on the effect and a dialog exists. d() may
  // only be called after this returns true.
  bool open() { return page && frame.open(page.get(), {effect.get()}) == S_OK && frame.dialog(); }
  ui::Dialog& d() { return *frame.dialog(); }

  ComPtr<IDispatch> effect;
  ComPtr<IPropertyPage> page;
  ui::PropertyFrame frame;
};

// Each page is made through the class factory of the module that holds its CLSID. Passing a
// non-null outer object must be refused with CLASS_E_NOAGGREGATION.
TEST(EffectPages, EachModuleMakesItsPagesAndRefusesAggregation) {
  for (const CLSID& page : {kInklinePropPageClsid, kImageOutPropPageClsid, kFlashPropPageClsid}) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(test::effectModule(test::moduleOf(page)).getClassObject(page, IClassFactory::iid, factory.outVoid()),
              S_OK);
    ComPtr<IPropertyPage> made;
    EXPECT_EQ(factory->CreateInstance(nullptr, IPropertyPage::iid, made.outVoid()), S_OK);
    EXPECT_TRUE(made);
    ComPtr<IPropertyPage> aggregated;
    EXPECT_EQ(factory->CreateInstance(made.get(), IPropertyPage::iid, aggregated.outVoid()), CLASS_E_NOAGGREGATION);
  }
}

TEST(EffectPages, TextPageFillsAndAppliesTheRealEffect) {
  EffectWithPage e(kInklineEffectClsid);
  put(e.effect.get(), "TextString", Variant::utf8("Hello"));
  put(e.effect.get(), "HorizScroll", Variant::i4(-1));
  put(e.effect.get(), "TextColor", Variant::i4(0x307F7F));
  put(e.effect.get(), "TextFade", Variant::r4(0.125f));
  put(e.effect.get(), "Duration", Variant::r4(2.0f));
  ASSERT_TRUE(e.open());
  EXPECT_EQ(e.d().text(201), "Hello");
  // HorizScroll -1 is shown as the "Right" button, id 210.
  EXPECT_TRUE(e.d().checked(210));  // -1: "Right"
  // 0x307F7F fills the red, green and blue fields as 48, 127 and 127.
  EXPECT_EQ(e.d().text(216) + "," + e.d().text(217) + "," + e.d().text(218), "48,127,127");
  // Values are shown with two decimals, so TextFade 0.125 appears as "0.12".
  EXPECT_EQ(e.d().text(233), "0.12");
  EXPECT_EQ(e.d().text(239), "2.00");
  EXPECT_EQ(e.frame.statusChanges().size(), 0u);  // Fill leaves the page clean

  e.d().type(201, "Bye");
  // Typing 300 into the red field applies as 255, so the colour becomes 0xFF7F7F.
  e.d().type(216, "300");
  e.d().type(239, "3.5");
  EXPECT_EQ(e.page->IsPageDirty(), S_OK);
  EXPECT_EQ(e.frame.apply(), S_OK);
  // A successful apply clears the dirty state.
  EXPECT_EQ(e.page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(valueOf(e.effect.get(), "TextString"), "Bye");
  EXPECT_EQ(valueOf(e.effect.get(), "TextColor"), std::to_string(0xFF7F7F));
  EXPECT_EQ(valueOf(e.effect.get(), "HorizScroll"), "-1");
  // Apply writes back the shown "0.12", not the original 0.125.
  EXPECT_EQ(std::stof(valueOf(e.effect.get(), "TextFade")), 0.12f);  // rounded by "%.2f"
  EXPECT_EQ(std::stof(valueOf(e.effect.get(), "Duration")), 3.5f);
}

TEST(EffectPages, ImagePageFillsAndAppliesTheRealEffect) {
  EffectWithPage e(kImageOutEffectClsid);
  put(e.effect.get(), "ImagePath", Variant::utf8("logo.png"));
  ASSERT_TRUE(e.open());
  EXPECT_EQ(e.d().text(201), "logo.png");
  e.d().type(201, "other.png");
  e.d().type(233, "0.5");
  EXPECT_EQ(e.frame.apply(), S_OK);
  EXPECT_EQ(valueOf(e.effect.get(), "ImagePath"), "other.png");
  EXPECT_EQ(std::stof(valueOf(e.effect.get(), "ImageFade")), 0.5f);
}

TEST(EffectPages, FilmPageLookButtonsAndEditsOnTheRealEffect) {
  struct Case {
    // The buttons 221 to 237 stand for the looks 0 to 16, so button 221 + n is look n.
    int effectType;   // before the page opens
    int shownButton;  // 0: none checked
    int click;        // 0: no click
    int applied;
  };
  // Look 10 checks no button, and applying then stores 0. Clicking 225 on look 0 applies look 4.
  const Case cases[] = {{0, 221, 0, 0}, {16, 237, 0, 16}, {10, 0, 0, 0}, {0, 221, 225, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effectType);
    EffectWithPage e(kFlashEffectClsid);
    put(e.effect.get(), "EffectType", Variant::i4(c.effectType));
    put(e.effect.get(), "FlashColor", Variant::i4(0xFFFFFF));
    ASSERT_TRUE(e.open());
    for (int id = 221; id <= 237; ++id) EXPECT_EQ(e.d().checked(id), id == c.shownButton) << id;
    // FlashColor 0xFFFFFF is shown in decimal as 16777215.
    EXPECT_EQ(e.d().text(205), "16777215");
    if (c.click) e.d().click(c.click);
    e.d().type(201, "-1");  // refused: Flash Width unchanged
    // The text typed into control 207 reaches Duration, which reads 2.5 after apply.
    e.d().type(207, "2.5");
    EXPECT_EQ(e.frame.apply(), S_OK);
    EXPECT_EQ(valueOf(e.effect.get(), "EffectType"), std::to_string(c.applied));
    EXPECT_EQ(valueOf(e.effect.get(), "FlashColor"), "16777215");
    EXPECT_EQ(std::stof(valueOf(e.effect.get(), "Duration")), 2.5f);
  }
}

}  // namespace
