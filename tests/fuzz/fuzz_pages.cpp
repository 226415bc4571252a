// The three effect pages under arbitrary user input: edit texts and clicks on
// any control id, Applies in between. Nothing may crash, and every property
// the fake effect holds afterwards must lie in its accepted range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FakeEffect.h"
#include "effects/film/FlashPropPage.h"
#include "effects/overlay/OverlayPropPages.h"
#include "platform/ui/PropertyFrame.h"

namespace {

using namespace vorna;

// Built on the first call and kept for the whole process, so the interface every fake effect
// points at outlives each run.
template <size_t N>
const com::DispatchInterface& itf(const test::FakeProp (&props)[N], const VARTYPE (&types)[N]) {
  static auto rows = test::fakeRows(props, types);
  static const com::DispatchInterface i{test::IFakeEffect::iid, "IFake", rows};
  return i;
}

// The range each kind of check demands of a reported value; Mode accepts only 1 or 2, so 1.5 or 0
// fails, and a check not listed falls through to false.
bool inRange(test::Check check, double x) {
  switch (check) {
    case test::Check::Any: return true;
    case test::Check::Colour: return x >= 0 && x <= 0xFFFFFF;
    case test::Check::Align: return x >= 0 && x <= 2;
    case test::Check::Scroll: return x >= -1 && x <= 1;
    case test::Check::Mode: return x == 1 || x == 2;
    case test::Check::NonNegative: return x >= 0;
    case test::Check::Unit: return x >= 0 && x <= 1;
    case test::Check::Positive: return x > 0;
    case test::Check::Look: return x >= 0 && x <= 16;
  }
  return false;
}

template <size_t N>
void run(const test::FakeProp (&props)[N], const VARTYPE (&types)[N], effects::PropertyPageBase* page,
         const uint8_t* data, size_t size) {
  // The fake holds one reference taken here and given back at the end of run, after the frame is
  // gone.
  auto* fake = new test::FakeEffect(nullptr, &itf(props, types));
  fake->NonDelegatingAddRef();
  // Mode and Positive start at 1 because 0 lies outside their ranges; 0 is inside every other
  // range, Scroll's -1..1 included.
  for (size_t i = 0; i < N; ++i) {
    // Start every property inside its range.
    if (props[i].check == test::Check::Mode || props[i].check == test::Check::Positive)
      fake->stored[props[i].name] = 1;
    else
      fake->stored[props[i].name] = 0;
  }
  {
    // The frame lives in this block so the page is closed before the stored values are checked.
    ui::PropertyFrame frame;
    if (frame.open(page, {fake->nonDelegating()}) != S_OK) std::abort();
    ui::Dialog* d = frame.dialog();
    size_t pos = 0;
    // Each step takes two bytes: an op and a control id from 200 to 241. An odd op types op>>1
    // bytes of text, cut to what is left; op 7 with id byte 5 types three characters into control
    // 205 and then applies, since 7 % 7 == 0.
    while (pos + 2 <= size) {
      const uint8_t op = data[pos];
      const int id = 200 + data[pos + 1] % 42;
      pos += 2;
      if (op & 1) {
        const size_t n = std::min<size_t>(op >> 1, size - pos);
        d->type(id, std::string(reinterpret_cast<const char*>(data + pos), n));
        pos += n;
      } else {
        d->click(id);
      }
      if (op % 7 == 0) frame.apply();
    }
    // Commits whatever the last edits left pending, so the checks below see it.
    frame.apply();
  }
  for (size_t i = 0; i < N; ++i) {
    // Strings have no numeric range to hold.
    if (types[i] == VT_BSTR) continue;
    const double v = fake->reported(props[i].name);
    if (!inRange(props[i].check, v)) std::abort();
  }
  fake->NonDelegatingRelease();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  void* out = nullptr;
  // The first byte picks the page; the rest is the op stream.
  switch (data[0] % 3) {
    case 0:
      effects::CDXTInklinePropPage::create(nullptr, IPropertyPage::iid, &out);
      run(test::kTextProps, test::kTextTypes,
          static_cast<effects::CDXTInklinePropPage*>(static_cast<IPropertyPage*>(out)), data + 1, size - 1);
      break;
    case 1:
      effects::CDXTImageOutPropPage::create(nullptr, IPropertyPage::iid, &out);
      run(test::kImageProps, test::kImageTypes,
          static_cast<effects::CDXTImageOutPropPage*>(static_cast<IPropertyPage*>(out)), data + 1, size - 1);
      break;
    default:
      effects::CDXTFlashPropPage::create(nullptr, IPropertyPage::iid, &out);
      run(test::kFilmProps, test::kFilmTypes,
          static_cast<effects::CDXTFlashPropPage*>(static_cast<IPropertyPage*>(out)), data + 1, size - 1);
      break;
  }
  // run never releases the page, so the reference from create is given back here.
  static_cast<IPropertyPage*>(out)->Release();
  return 0;
}
