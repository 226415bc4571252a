// Status codes, GUIDs, BSTR and VARIANT conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/com/Bstr.h"
#include "platform/com/Guid.h"
#include "platform/com/NumberText.h"
#include "platform/com/TaskMemory.h"
#include "platform/com/Variant.h"

namespace {

using vorna::com::Variant;
using vorna::com::variantText;
using vorna::com::vartypeName;

// Each status must equal its fixed 32-bit value, hresultName must give its symbolic name, and
// FAILED must be true exactly when the top bit is set.
TEST(ComTypes, StatusCodesHaveTheirFixedValues) {
  struct Case {
    HRESULT hr;
    uint32_t value;
    const char* name;
  } cases[] = {
      {S_OK, 0, "S_OK"},
      {S_FALSE, 1, "S_FALSE"},
      {E_INVALIDARG, 0x80070057u, "E_INVALIDARG"},
      {E_POINTER, 0x80004003u, "E_POINTER"},
      {E_OUTOFMEMORY, 0x8007000Eu, "E_OUTOFMEMORY"},
      {E_FAIL, 0x80004005u, "E_FAIL"},
      {E_NOTIMPL, 0x80004001u, "E_NOTIMPL"},
      {E_NOINTERFACE, 0x80004002u, "E_NOINTERFACE"},
      {CLASS_E_CLASSNOTAVAILABLE, 0x80040111u, "CLASS_E_CLASSNOTAVAILABLE"},
      {CLASS_E_NOAGGREGATION, 0x80040110u, "CLASS_E_NOAGGREGATION"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(c.hr), c.value) << c.name;
    EXPECT_STREQ(hresultName(c.hr), c.name);
    EXPECT_EQ(FAILED(c.hr), c.value >= 0x80000000u) << c.name;
  }
  // A code with no known name is printed as "0x" followed by eight upper-case hex digits.
  EXPECT_STREQ(hresultName(static_cast<HRESULT>(0x887A0001u)), "0x887A0001");
}

// Each text must parse and format back to the same characters, including the all-zero and all-ones
// values.
TEST(ComTypes, GuidsRoundTripThroughTheirText) {
  const char* texts[] = {"{12379C41-9EC4-11D4-B63B-00E0293197BC}", "{00000000-0000-0000-C000-000000000046}",
                         "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", "{00000000-0000-0000-0000-000000000000}"};
  for (const char* text : texts) {
    const auto g = vorna::com::parseGuid(text);
    ASSERT_TRUE(g) << text;
    EXPECT_EQ(vorna::com::formatGuid(*g), text);
  }
  // Lower case and bare forms read the same; the fields land where they belong.
  const auto g = vorna::com::parseGuid("a83362e3-941e-4d36-8a4c-ac6ee5fb0d7b");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Data1, 0xA83362E3u);
  EXPECT_EQ(g->Data2, 0x941E);
  EXPECT_EQ(g->Data3, 0x4D36);
  EXPECT_EQ(g->Data4[0], 0x8A);
  EXPECT_EQ(g->Data4[7], 0x7B);
  // guid() is constexpr, so the same text can build a GUID at compile time, and that GUID must
  // match the one parsed at run time.
  constexpr GUID compiled = vorna::com::guid("{A83362E3-941E-4D36-8A4C-AC6EE5FB0D7B}");
  EXPECT_EQ(*g, compiled);
}

TEST(ComTypes, MalformedGuidsAreRefused) {
  const char* bad[] = {"",
                       "{}",
                       "{12379C41-9EC4-11D4-B63B-00E0293197B}",    // one digit short
                       "{12379C41-9EC4-11D4-B63B-00E0293197BCC}",  // one digit long
                       "{12379C41-9EC4-11D4-B63B-00E0293197BC",    // no closing brace
                       "12379C41-9EC4-11D4-B63B-00E0293197BC}",
                       "{12379C41-9EC4-11D4B63B-00E0293197BCC}",  // dash missing
                       "{12379C41+9EC4-11D4-B63B-00E0293197BC}",
                       "{12379G41-9EC4-11D4-B63B-00E0293197BC}",  // not hexadecimal
                       "{ 2379C41-9EC4-11D4-B63B-00E0293197BC}",
                       "(12379C41-9EC4-11D4-B63B-00E0293197BC)"};
  // Each string must be refused: wrong lengths, a brace on one side only, wrong brackets or
  // separators, non-hex digits and spaces.
  for (const char* text : bad) EXPECT_FALSE(vorna::com::parseGuid(text)) << text;
}

TEST(ComTypes, BstrsCarryTheirLengthAndZeros) {
  const char16_t text[] = u"a\0b";
  // A BSTR carries an explicit length, so the embedded zero counts as a character; the length is
  // 3, and a terminating zero still follows at s[3].
  BSTR s = SysAllocStringLen(text, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(vorna::com::bstrView(s), std::u16string_view(text, 3));
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);
  // Null behaves as an empty string for length, SysAllocString(nullptr) returns null, and
  // SysFreeString accepts null.
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
  // An empty Bstr is a real allocation of length 0, not a null pointer.
  vorna::com::Bstr empty(u"");
  ASSERT_NE(empty.get(), nullptr);
  EXPECT_EQ(SysStringLen(empty.get()), 0u);
  // "caf" plus a two-byte UTF-8 sequence becomes four UTF-16 units and converts back to the same
  // bytes.
  BSTR utf = vorna::com::bstrFromUtf8("caf\xc3\xa9");
  EXPECT_EQ(vorna::com::bstrView(utf), u"caf\u00e9");
  EXPECT_EQ(vorna::com::bstrToUtf8(utf), "caf\xc3\xa9");
  SysFreeString(utf);
  // A lone 0xFF byte is not valid UTF-8, so the conversion returns null.
  EXPECT_EQ(vorna::com::bstrFromUtf8("\xff"), nullptr);
}

TEST(ComTypes, TaskAllocatorBlocksAreUsable) {
  IMalloc* malloc = nullptr;
  // The allocator from CoGetMalloc(1) must hand out blocks at least as large as requested, grow
  // them and free them.
  ASSERT_EQ(CoGetMalloc(1, &malloc), S_OK);
  void* block = malloc->Alloc(100);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(malloc->GetSize(block), 100u);
  block = malloc->Realloc(block, 1000);
  ASSERT_NE(block, nullptr);
  malloc->Free(block);
  // A zero-byte allocation must still be freeable.
  CoTaskMemFree(CoTaskMemAlloc(0));
  EXPECT_EQ(CoGetMalloc(1, nullptr), E_POINTER);
  // Only context 1 is accepted: 0 gives E_INVALIDARG, and a null out pointer gives E_POINTER.
  EXPECT_EQ(CoGetMalloc(0, &malloc), E_INVALIDARG);
}

// The value of a converted variant as text, or the failure's name.
std::string convert(const Variant& from, VARTYPE to) {
  // The copy is converted in place, so the caller's variant stays unchanged.
  Variant v = from;
  const HRESULT hr = v.changeType(to);
  if (FAILED(hr)) return hresultName(hr);
  EXPECT_EQ(v.type(), to);
  // On success the result is "TYPE:value", and on failure it is the status name, so a single
  // string comparison checks either outcome.
  return vartypeName(v.type()) + ":" + vorna::com::variantText(*v);
}

// Each row converts a variant and compares the resulting text. For example, 2.5 and 3.5 round half
// to even, giving 2 and 4, "0x00FF00" reads as hex 65280, and 1e-400 underflows to 0 instead of
// failing.
TEST(ComTypes, VariantConversionsBetweenTheTypesWeUse) {
  struct Case {
    Variant from;
    VARTYPE to;
    std::string expected;
  } cases[] = {
      // Integers.
      {Variant::i4(-7), VT_INT, "INT:-7"},
      {Variant::integer(42), VT_I4, "I4:42"},
      {Variant::i4(3), VT_R4, "R4:3"},
      {Variant::i4(16777217), VT_R8, "R8:16777217"},
      {Variant::i4(0), VT_BOOL, "BOOL:False"},
      {Variant::i4(2), VT_BOOL, "BOOL:True"},
      {Variant::i4(-12), VT_BSTR, "BSTR:-12"},
      {Variant::i4(5), VT_EMPTY, "EMPTY:<empty>"},
      // Floats round half to even into integers.
      {Variant::r4(2.5f), VT_I4, "I4:2"},
      {Variant::r4(3.5f), VT_I4, "I4:4"},
      {Variant::r8(-2.5), VT_INT, "INT:-2"},
      {Variant::r8(2147483647.4), VT_I4, "I4:2147483647"},
      {Variant::r8(-2147483648.0), VT_I4, "I4:-2147483648"},
      {Variant::r8(0.1), VT_R4, "R4:0.1"},
      {Variant::r4(0.1f), VT_BSTR, "BSTR:0.1"},
      {Variant::r8(0.1), VT_BSTR, "BSTR:0.1"},
      {Variant::r8(0.0), VT_BOOL, "BOOL:False"},
      // Text.
      {Variant::utf8(" 12 "), VT_I4, "I4:12"},
      {Variant::utf8("0x00FF00"), VT_I4, "I4:65280"},
      {Variant::utf8("-0x10"), VT_INT, "INT:-16"},
      {Variant::utf8("1.5e1"), VT_R4, "R4:15"},
      {Variant::utf8("+0.25"), VT_R8, "R8:0.25"},
      {Variant::utf8("2.5"), VT_I4, "I4:2"},
      {Variant::utf8("1e-400"), VT_R8, "R8:0"},
      {Variant::utf8("-1e-60"), VT_R4, "R4:-0"},
      {Variant::utf8("true"), VT_BOOL, "BOOL:True"},
      {Variant::utf8("False"), VT_BOOL, "BOOL:False"},
      {Variant::utf8("0"), VT_BOOL, "BOOL:False"},
      {Variant::utf8("caf\xc3\xa9"), VT_BSTR, "BSTR:caf\xc3\xa9"},
      // Booleans are -1 and 0.
      {Variant::boolean(true), VT_I4, "I4:-1"},
      {Variant::boolean(true), VT_R4, "R4:-1"},
      {Variant::boolean(false), VT_BSTR, "BSTR:False"},
      // Empty is zero of every type.
      {Variant(), VT_I4, "I4:0"},
      {Variant(), VT_R8, "R8:0"},
      {Variant(), VT_BSTR, "BSTR:"},
      {Variant(), VT_BOOL, "BOOL:False"},
  };
  for (const auto& c : cases) {
    // The failure message shows the source type and value, so a failing row can be found.
    EXPECT_EQ(convert(c.from, c.to), c.expected) << vartypeName(c.from.type()) << " " << variantText(*c.from);
  }
}

TEST(ComTypes, FailedVariantConversionsAreStatusesAndChangeNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    Variant from;
    VARTYPE to;
    HRESULT expected;
  } cases[] = {
      {Variant::utf8("12abc"), VT_I4, DISP_E_TYPEMISMATCH},
      {Variant::utf8(""), VT_INT, DISP_E_TYPEMISMATCH},
      {Variant::utf8("   "), VT_R4, DISP_E_TYPEMISMATCH},
      {Variant::utf8("nan"), VT_R8, DISP_E_TYPEMISMATCH},
      {Variant::utf8("0x"), VT_I4, DISP_E_TYPEMISMATCH},
      {Variant::utf8("maybe"), VT_BOOL, DISP_E_TYPEMISMATCH},
      {Variant::utf8("2147483648"), VT_I4, DISP_E_OVERFLOW},
      {Variant::utf8("1e39"), VT_R4, DISP_E_OVERFLOW},
      {Variant::utf8("1e999"), VT_R8, DISP_E_OVERFLOW},
      {Variant::utf8("-1e999"), VT_I4, DISP_E_OVERFLOW},
      {Variant::r8(2147483647.5), VT_I4, DISP_E_OVERFLOW},
      {Variant::r8(-2147483649.0), VT_INT, DISP_E_OVERFLOW},
      {Variant::r4(inf), VT_I4, DISP_E_OVERFLOW},
      {Variant::r4(std::nanf("")), VT_I4, DISP_E_OVERFLOW},
      {Variant::r8(1e300), VT_R4, DISP_E_OVERFLOW},
  };
  for (const auto& c : cases) {
    // The target starts as I4 99, so any write made by a failing conversion would show.
    Variant target = Variant::i4(99);
    EXPECT_EQ(VariantChangeType(target.get(), c.from.get(), 0, c.to), c.expected)
        << variantText(*c.from) << " to " << vartypeName(c.to);
    EXPECT_EQ(target.type(), VT_I4);
    EXPECT_EQ(target->lVal, 99);
    // In place, the source stays as it was.
    Variant same = c.from;
    EXPECT_EQ(same.changeType(c.to), c.expected);
    EXPECT_EQ(same.type(), c.from.type());
  }
  // Unknown types and objects.
  VARIANT odd;
  VariantInit(&odd);
  odd.vt = 0x1234;
  Variant out;
  EXPECT_EQ(VariantChangeType(out.get(), &odd, 0, VT_I4), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantChangeType(out.get(), Variant::i4(1).get(), 0, 0x4242), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
  VARIANT unknown;
  VariantInit(&unknown);
  unknown.vt = VT_UNKNOWN;
  // An object cannot be converted to a number, which gives DISP_E_TYPEMISMATCH; a null destination
  // gives E_POINTER instead.
  EXPECT_EQ(VariantChangeType(out.get(), &unknown, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(nullptr, &unknown, 0, VT_I4), E_POINTER);
  // Invalid UTF-16 in a string is a mismatch, not a crash.
  const char16_t lone[] = {0xD800, 0};
  Variant broken = Variant::str(lone);
  EXPECT_EQ(broken.changeType(VT_I4), DISP_E_TYPEMISMATCH);
}

// Copying a string variant allocates a separate BSTR, so replacing the original leaves the copy's
// text intact.
TEST(ComTypes, VariantCopiesOwnTheirStrings) {
  Variant a = Variant::utf8("text");
  Variant b = a;
  ASSERT_EQ(b.type(), VT_BSTR);
  EXPECT_NE(a->bstrVal, b->bstrVal);
  a = Variant::i4(1);
  EXPECT_EQ(vorna::com::variantText(*b), "text");
}

}  // namespace

// parseInteger32 reports Ok, OutOfRange or Malformed, and after a failure v must still read 0. Hex
// accepts any 32-bit pattern, so "0xFFFFFFFF" reads as -1, while decimal must fit a signed 32-bit
// value; a decimal too long even for 64 bits is reported as Malformed.
TEST(ComTypes, NumbersAreReadFromTheirText) {
  using vorna::com::NumberText;
  struct IntCase {
    const char* text;
    NumberText answer;
    int32_t value;
  } ints[] = {
      {" 42 ", NumberText::Ok, 42},
      {"-7", NumberText::Ok, -7},
      {"+0x10", NumberText::Ok, 16},
      {"0xFFFFFFFF", NumberText::Ok, -1},
      {"-0x10", NumberText::Ok, -16},
      {"2147483648", NumberText::OutOfRange, 0},
      {"0x100000000", NumberText::OutOfRange, 0},
      {"12x", NumberText::Malformed, 0},
      {"0x", NumberText::Malformed, 0},
      {"", NumberText::Malformed, 0},
      {"+-5", NumberText::Malformed, 0},
      {"99999999999999999999", NumberText::Malformed, 0},
  };
  for (const auto& c : ints) {
    int32_t v = 0;
    EXPECT_EQ(vorna::com::parseInteger32(c.text, &v), c.answer) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  // parseFloat skips surrounding spaces, reports a value too large as OutOfRange and trailing text
  // as Malformed, and f keeps 0.25 after each failure.
  float f = 0;
  EXPECT_EQ(vorna::com::parseFloat(" 0.25 ", &f), NumberText::Ok);
  EXPECT_EQ(f, 0.25f);
  EXPECT_EQ(vorna::com::parseFloat("1e400", &f), NumberText::OutOfRange);
  EXPECT_EQ(vorna::com::parseFloat("1e400abc", &f), NumberText::Malformed);
  EXPECT_EQ(vorna::com::parseFloat("  ", &f), NumberText::Malformed);
  EXPECT_EQ(f, 0.25f);
}
