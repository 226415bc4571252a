// Headless dialogs: dialog units, control state, radio groups, text limits
// and the notifications a user's input sends.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/ui/Dialog.h"

namespace vorna::ui {
namespace {

// Radios are grouped by their group string, so A and B share "Mode" and C stands alone in "Other".
// The last field marks visibility: the push button is hidden.
constexpr ControlTemplate kControls[] = {
    {kNoId, ControlKind::GroupBox, "Mode", "", 0, 0, 100, 40, true},
    {10, ControlKind::RadioButton, "A", "Mode", 4, 10, 30, 10, true},
    {11, ControlKind::RadioButton, "B", "Mode", 40, 10, 30, 10, true},
    {12, ControlKind::RadioButton, "C", "Other", 4, 50, 30, 10, true},
    {20, ControlKind::Edit, "Name :", "", 4, 70, 60, 12, true},
    {21, ControlKind::MultiLineEdit, "Text :", "", 4, 90, 60, 40, true},
    {30, ControlKind::CheckBox, "Flag", "", 4, 140, 60, 10, true},
    {40, ControlKind::PushButton, "Hidden", "", 4, 160, 60, 14, false},
};
constexpr DialogTemplate kTemplate{7, 200, 100, "MS Sans Serif", 8, kControls};

// Records every (id, notification code) pair the dialog sends, in order.
struct Recorder {
  std::vector<std::pair<int, uint16_t>> seen;
  Dialog::CommandHandler handler() {
    return [this](int id, uint16_t code) { seen.emplace_back(id, code); };
  }
};

TEST(UiDialog, DialogUnitsToPixels) {
  const SIZE ch = templateCharSize(kTemplate);
  EXPECT_EQ(ch.cx, 6);
  EXPECT_EQ(ch.cy, 13);
  struct Case {
    SIZE units, pixels;
  };
  // With a 6 x 13 character cell, x pixels are units * 6 / 4 and y pixels are units * 13 / 8,
  // rounded to nearest: 313 gives 469.5, so 470; 173 gives 281.125, so 281; 1 x 1 gives 1.5 and
  // 1.625, so 2 x 2.
  const Case cases[] = {{{4, 8}, {6, 13}}, {{313, 376}, {470, 611}}, {{312, 173}, {468, 281}}, {{1, 1}, {2, 2}}};
  for (const Case& c : cases) {
    const SIZE px = dialogUnitsToPixels(c.units, ch);
    EXPECT_EQ(px.cx, c.pixels.cx) << c.units.cx;
    EXPECT_EQ(px.cy, c.pixels.cy) << c.units.cy;
  }
  DialogTemplate big = kTemplate;
  big.pointSize = 12;
  EXPECT_EQ(templateCharSize(big).cx, 9);
  EXPECT_EQ(templateCharSize(big).cy, 20);
  Window parent;
  Dialog d(&parent, kTemplate, nullptr);
  EXPECT_EQ(parent.children().size(), 1u);
  // The template's 200 x 100 units give 300 x 162.5 pixels, so 300 x 163.
  EXPECT_EQ(d.rect().right, 300);
  EXPECT_EQ(d.rect().bottom, 163);
  EXPECT_FALSE(d.visible());
}

TEST(UiDialog, UserInputNotifiesProgramInputDoesNot) {
  Recorder r;
  Dialog d(nullptr, kTemplate, r.handler());
  d.setText(20, "set");
  d.checkRadio(10);
  d.setChecked(30, true);
  // Setters called by the program change state but send no notification; only click and type do.
  EXPECT_TRUE(r.seen.empty());
  EXPECT_EQ(d.text(20), "set");

  EXPECT_TRUE(d.click(11));  // checking B unchecks A, not C of another group
  d.checkRadio(12);
  // After checkRadio(12), clicking B again leaves C checked, since C is in another group.
  EXPECT_TRUE(d.click(11));
  EXPECT_FALSE(d.checked(10));
  EXPECT_TRUE(d.checked(11));
  EXPECT_TRUE(d.checked(12));
  // The checkbox was set by the program, so this click clears it.
  EXPECT_TRUE(d.click(30));
  EXPECT_FALSE(d.checked(30));
  EXPECT_TRUE(d.type(20, "typed"));
  // Returns true, as the control accepts input, but the unchanged text sends no second EN_CHANGE,
  // as the expected list shows.
  EXPECT_TRUE(d.type(20, "typed"));  // same text: no change
  EXPECT_FALSE(d.click(40));         // hidden
  EXPECT_FALSE(d.click(99));
  EXPECT_FALSE(d.type(30, "x"));
  EXPECT_FALSE(d.click(kNoId));
  const std::vector<std::pair<int, uint16_t>> expected = {
      {11, BN_CLICKED}, {11, BN_CLICKED}, {30, BN_CLICKED}, {20, EN_CHANGE}};
  EXPECT_EQ(r.seen, expected);
}

TEST(UiDialog, TextLimitsAndBuffers) {
  Dialog d(nullptr, kTemplate, nullptr);
  d.limitText(20, 5);
  d.type(20, "abcdefgh");
  EXPECT_EQ(d.text(20), "abcde");
  d.type(20, "a\r\nb");  // a single-line edit keeps one line
  EXPECT_EQ(d.text(20), "a");
  d.type(21, "a\r\nb");
  EXPECT_EQ(d.text(21), "a\r\nb");
  // Reading into a buffer never splits a UTF-8 character.
  d.setText(21, "ab\xC3\xA9z");
  // The results fit a buffer size that counts a terminating byte: size 4 leaves 3 bytes, which
  // would cut the two-byte é, so only "ab" is returned; size 5 leaves room for all of é.
  EXPECT_EQ(d.text(21, 4), "ab");
  EXPECT_EQ(d.text(21, 5), "ab\xC3\xA9");
  EXPECT_EQ(d.text(21, 1), "");
  EXPECT_EQ(d.text(21, 0), "");
  d.setText(21, "\x80\x80\x80\x80\x80");  // not UTF-8: a plain cut
  // Size 3 leaves 2 bytes; with no valid UTF-8 the cut falls at that byte count.
  EXPECT_EQ(d.text(21, 3).size(), 2u);
  EXPECT_EQ(d.text(99), "");
}

TEST(UiDialog, DialogMessagesAndListing) {
  Dialog d(nullptr, kTemplate, nullptr);
  // Messages aimed at this dialog with codes 0x100 and 0x201 are taken as dialog messages, while
  // 0x0F is not, and neither is a message with no target window.
  EXPECT_TRUE(d.isDialogMessage(MSG{&d, 0x100, 0, 0}));
  EXPECT_TRUE(d.isDialogMessage(MSG{&d, 0x201, 0, 0}));
  EXPECT_FALSE(d.isDialogMessage(MSG{&d, 0x0F, 0, 0}));
  EXPECT_FALSE(d.isDialogMessage(MSG{nullptr, 0x100, 0, 0}));
  d.checkRadio(11);
  d.setText(20, "x");
  d.setChecked(30, true);
  // Radios are listed indented under the group box caption in brackets, edits show their text in
  // quotes, and the hidden push button is left out.
  EXPECT_EQ(describe(d), "[Mode]\n  10 ( ) A\n  11 (x) B\n  12 ( ) C\n20 Name : \"x\"\n21 Text : \"\"\n30 [x] Flag\n");
  const StringResource table[] = {{1, u"one"}};
  EXPECT_EQ(loadString(table, 1), u"one");
  // An id missing from the table yields an empty string, not a failure.
  EXPECT_TRUE(loadString(table, 2).empty());
}

}  // namespace
}  // namespace vorna::ui
