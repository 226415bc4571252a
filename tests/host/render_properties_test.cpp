// Setting an effect's properties for a render: property-bag files, loaded
// through the effect object's IPersistPropertyBag, and --set through its
// IDispatch.
#include <gtest/gtest.h>

#include "host/cli.h"
#include "host/render.h"
#include "render_test_effect.h"
#include "support/TestSupport.h"

namespace vorna::test {
namespace {

using host::CommandError;

// The message of the usage error fn throws (and fails the test otherwise).
template <typename Fn>
std::string usageError(Fn fn) {
  // Any CommandError is checked for the usage exit code and its message is returned. If fn returns
  // normally, a non-fatal failure is recorded, and the empty message then makes every later
  // expectParts check fail too.
  try {
    fn();
  } catch (const CommandError& e) {
    EXPECT_EQ(e.exitCode(), host::kExitUsage) << e.what();
    return e.what();
  }
  ADD_FAILURE() << "no usage error";
  return {};
}

void expectParts(const std::string& message, const std::vector<std::string>& parts) {
  // Each part need only appear somewhere in the message; the order of the parts is not checked.
  for (const auto& p : parts) EXPECT_NE(message.find(p), std::string::npos) << "\"" << p << "\" not in: " << message;
}

TEST(RenderBag, ParsesLinesSkippingCommentsAndBlanks) {
  const std::string text =
      "\xEF\xBB\xBF# a comment\r\n"
      "Gain = 2.5\r\n"
      "\n"
      "   \n"
      "Label =  two = signs and  inner  blanks  \n"
      "Invert Amount=0x0F";
  std::vector<host::BagEntry> entries = host::parseBag(text, "b.bag");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "Gain");
  EXPECT_EQ(entries[0].value, "2.5");
  EXPECT_EQ(entries[0].line, 2);
  EXPECT_EQ(entries[1].name, "Label");
  // The value is split off at the first '=' and trimmed only at its ends, so later '=' signs and
  // inner double blanks stay in it.
  EXPECT_EQ(entries[1].value, "two = signs and  inner  blanks");
  EXPECT_EQ(entries[1].line, 5);
  // Names may hold spaces, and the last line is read even without a line ending.
  EXPECT_EQ(entries[2].name, "Invert Amount");
  EXPECT_EQ(entries[2].value, "0x0F");
}

TEST(RenderBag, MalformedLinesAreUsageErrorsNamingTheLine) {
  struct Case {
    const char* text;
    std::vector<std::string> parts;
  } cases[] = {
      {"Gain = 1\nno equals sign\n", {"b.bag:2", "Persisted Name = value", "no equals sign"}},
      {"= 3\n", {"b.bag:1", "name is missing"}},
      {"Gain = 1\nGain = 2\n", {"b.bag:2", "\"Gain\"", "line 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    expectParts(usageError([&] { host::parseBag(c.text, "b.bag"); }), c.parts);
  }
}

TEST(RenderBag, AppliesInThePropertyMapsOrderNotTheFilesOrder) {
  InvertEffect effect;
  // applyBag puts rows in the property table's order (Label, Amount, Gain), and the persisted name
  // "Invert Amount" reaches the Amount row. 0x10 is read as 16.
  host::applyBag(effect, host::parseBag("Gain = 0.5\nInvert Amount = 0x10\nLabel = hi there\n", "b.bag"), "b.bag");
  EXPECT_EQ(effect.puts, (std::vector<std::string>{"Label", "Amount", "Gain"}));
  EXPECT_EQ(effect.label, u"hi there");
  EXPECT_EQ(effect.amount, 16);
  EXPECT_FLOAT_EQ(effect.gain, 0.5f);
}

TEST(RenderBag, UnknownNamesApplyNothingAndRefusedValuesNameTheRange) {
  InvertEffect effect;
  // The dispatch name is not the persisted name.
  std::string m =
      usageError([&] { host::applyBag(effect, host::parseBag("Label = x\nAmount = 3\n", "b.bag"), "b.bag"); });
  expectParts(m, {"b.bag:2", "unknown property \"Amount\"", "\"3\"", "\"Invert Amount\""});
  EXPECT_TRUE(effect.puts.empty());

  // A value not of the property's type: nothing is put.
  m = usageError([&] { host::applyBag(effect, host::parseBag("Label = x\nInvert Amount = ten\n", "b.bag"), "b.bag"); });
  // Type conversion is likewise checked for every entry before the first put.
  expectParts(m, {"b.bag:2", "Amount", "\"ten\"", "not an integer", "0 to 255"});
  EXPECT_TRUE(effect.puts.empty());

  // Load stops at the refused entry; the entries before it in the map stay applied, those after are not put.
  m = usageError([&] {
    // The range refusal comes from the put itself, in table order: Label is put, Amount with 300
    // is refused, and Gain is never reached, so it keeps 1.0.
    host::applyBag(effect, host::parseBag("Gain = 2\nInvert Amount = 300\nLabel = kept\n", "b.bag"), "b.bag");
  });
  expectParts(m, {"b.bag:2", "Amount: value 300 refused", "accepts 0 to 255"});
  EXPECT_EQ(effect.amount, 255);  // refused: unchanged
  EXPECT_EQ(effect.label, u"kept");
  EXPECT_FLOAT_EQ(effect.gain, 1.0f);
  // The earlier cases put nothing, so only this Label put is recorded.
  EXPECT_EQ(effect.puts, std::vector<std::string>{"Label"});
}

TEST(RenderSet, ParsesIntegersFloatsAndStrings) {
  InvertEffect effect;
  // applySet uses dispatch names, matched in any case.
  host::applySet(effect, "amount=0x7F");  // names in any case, hexadecimal
  EXPECT_EQ(effect.amount, 0x7F);
  host::applySet(effect, "Amount=12");
  EXPECT_EQ(effect.amount, 12);
  // FailAt accepts any integer, negatives included.
  host::applySet(effect, "FailAt=-3");
  EXPECT_EQ(effect.failAt, -3);
  host::applySet(effect, "Gain=1.25");
  EXPECT_FLOAT_EQ(effect.gain, 1.25f);
  // Unlike in the bag, a --set value is taken verbatim after the first '=', with its blanks and
  // further '=' signs.
  host::applySet(effect, "Label= a=b ");  // as it stands
  EXPECT_EQ(effect.label, u" a=b ");
  host::applySet(effect, "Label=");
  EXPECT_EQ(effect.label, u"");
  // Every put is recorded, even a repeat of the same property.
  EXPECT_EQ(effect.puts, (std::vector<std::string>{"Amount", "Amount", "FailAt", "Gain", "Label", "Label"}));
}

TEST(RenderSet, BadAssignmentsAreUsageErrorsNamingPropertyValueAndRange) {
  struct Case {
    const char* assignment;
    std::vector<std::string> parts;
  } cases[] = {
      {"Amount=256", {"Amount", "256", "0 to 255"}},
      {"Amount=-1", {"Amount", "-1", "0 to 255"}},
      {"Amount=twelve", {"Amount", "twelve", "0 to 255"}},
      {"Amount=1.5", {"Amount", "1.5", "0 to 255"}},
      {"Gain=-0.5", {"Gain", "-0.5", "0 or more"}},
      {"Gain=nan", {"Gain", "nan", "0 or more"}},
      {"Colour=3", {"unknown property \"Colour\"", "\"3\"", "Amount, Gain, Label, FailAt"}},
      {"Amount", {"Amount", "PROPERTY=VALUE"}},
      {"=5", {"PROPERTY=VALUE"}},
  };
  // Each case gets a fresh effect, so amount and gain keeping their defaults shows the refused
  // value was never put. An unknown name lists the dispatch names in dispatch-id order, 0x2714 to
  // 0x2717.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.assignment);
    InvertEffect effect;
    expectParts(usageError([&] { host::applySet(effect, c.assignment); }), c.parts);
    EXPECT_EQ(effect.amount, 255);
    EXPECT_FLOAT_EQ(effect.gain, 1.0f);
  }
}

}  // namespace
}  // namespace vorna::test
