/*
 * Checks that converting between UTF-16 names and narrow UTF-8 strings gives the same round trip
 * under both the plain C locale and a UTF-8 locale, and that malformed input in either direction
 * returns an empty result with an error message instead of crashing.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "analysis/common/StringUtil.h"

namespace {

// Sets the process locale for one scope and puts "C" back on destruction, so an ASSERT that
// returns early cannot leave a later test in a changed locale; ok records whether setlocale
// accepted the name.
struct LocaleScope {
  explicit LocaleScope(const char* name) { ok = std::setlocale(LC_ALL, name) != nullptr; }
  ~LocaleScope() { std::setlocale(LC_ALL, "C"); }
  bool ok;
};

TEST(StringUtil, ValidNamesRoundTripInUtf8AndInTheCLocale) {
  const std::u16string names[] = {u"", u"music.wav", u"caf\u00e9 \u00fcber/\u65e5\u672c.mp4", u"\U0001F3B5 beat.mp3"};
  const std::string expected[] = {"", "music.wav",
                                  std::string("caf\xc3\xa9 \xc3\xbc") + "ber/\xe6\x97\xa5\xe6\x9c\xac.mp4",
                                  "\xf0\x9f\x8e\xb5 beat.mp3"};
  for (const char* locale : {"C", "C.UTF-8"}) {
    LocaleScope scope(locale);
    ASSERT_TRUE(scope.ok) << locale;
    for (size_t i = 0; i < std::size(names); ++i) {
      auto narrow = StringUtil::toNarrow(names[i]);
      ASSERT_TRUE(narrow) << locale << " " << i;
      EXPECT_EQ(*narrow, expected[i]) << locale;
      auto wide = StringUtil::toWide(*narrow);
      ASSERT_TRUE(wide);
      EXPECT_EQ(*wide, names[i]);
    }
  }
}

TEST(StringUtil, InvalidInputGivesAnErrorNotACrash) {
  struct Case {
    std::u16string text;
    const char* message;
  } cases[] = {
      {std::u16string(1, char16_t(0xD800)), "unpaired high surrogate at position 0"},
      {u"ab" + std::u16string(1, char16_t(0xD83C)) + u"c", "unpaired high surrogate at position 2"},
      {u"x" + std::u16string(1, char16_t(0xDC00)), "unpaired low surrogate at position 1"},
  };
  // Positions in the expected messages count UTF-16 units, so the lone unit after "ab" is reported
  // at 2.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(StringUtil::toNarrow(c.text, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  for (const char* bad : {"\xff", "ab\xc3", "\xe6\x97", "\xc0\x80", "\xed\xa0\x80"}) {
    std::string error;
    EXPECT_FALSE(StringUtil::toWide(bad, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
