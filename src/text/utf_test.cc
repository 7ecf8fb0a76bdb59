#include "text/utf.h"

#include <gtest/gtest.h>

using namespace std::literals;

TEST(Utf8, EncodesAndDecodesEveryWidthAndKeepsNul) {
  const std::u16string text = u"a\u0000\u00E9\u65E5\U0001F600z"s;
  const std::string bytes = toUtf8(text);
  EXPECT_EQ(bytes, "a\0\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80z"s);
  EXPECT_EQ(decodeUtf8(bytes), text);
}

TEST(Utf8, LoneSurrogatesAndBadBytesBecomeReplacement) {
  EXPECT_EQ(toUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(decodeUtf8("\xFFx\xC3"), u"\uFFFDx\uFFFD");
  EXPECT_EQ(decodeUtf8("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");
}

// Long texts go 32 or 8 ASCII units at a time: a non-ASCII unit or a surrogate pair at
// any place of such a step, and a lone surrogate at the very end, come out as one unit at a time
// would.
TEST(Utf8, LongTextsMatchUnitByUnitEncoding) {
  const std::u16string pieces[] = {u"\u00E9", u"\u65E5", u"\U0001F600", u"\xD83D", u"\xDE00", u"\u007F", u"\u0080"};
  for (std::size_t lead = 0; lead < 66; ++lead) {
    for (const std::u16string& piece : pieces) {
      const std::u16string text = std::u16string(lead, u'a') + piece + std::u16string(lead % 37, u'b') + piece;
      std::string expected;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
          expected += toUtf8(text.substr(i, 2));
          ++i;
        } else {
          expected += toUtf8(text.substr(i, 1));
        }
      }
      EXPECT_EQ(toUtf8(text), expected) << "lead " << lead;
    }
  }
}

// A console is shown only whole characters: the cut leaves out an incomplete last one, and only that.
TEST(Utf8, WholeLengthLeavesOutOnlyAnIncompleteLastCharacter) {
  const struct {
    std::string_view bytes;
    std::size_t whole;
  } cases[] = {
      {"", 0},
      {"ab", 2},
      {"a\xC3", 1},
      {"a\xC3\xA9", 3},
      {"\xE6\x97", 0},
      {"\xE6\x97\xA5", 3},
      {"a\xF0\x9F\x98", 1},
      {"a\xF0\x9F\x98\x80", 5},
      {"\x80\x80", 2},  // no lead byte at all: nothing to wait for
  };
  for (const auto& c : cases) EXPECT_EQ(wholeUtf8Length(c.bytes), c.whole) << c.bytes.size();
}
