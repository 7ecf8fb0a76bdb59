/*
 * Checks the conversion of UTF-16 text to UTF-8 and ANSI bytes, and the column count of console
 * text. The conversion appends to the caller's string, so existing content must survive.
 */
#include "platform/text_codec.h"

#include <gtest/gtest.h>

using namespace std::literals;

TEST(TextCodec, Utf8KeepsEveryCharacterAndNul) {
  struct Case {
    std::u16string text;
    std::string bytes;
  };
  const Case cases[] = {
      {u""s, ""s},
      {u"a\u0000b\n"s, "a\0b\n"s},
      {u"\u00E9\u65E5\U0001F600"s, "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80"s},
      {u"\xD800x"s, "\xEF\xBF\xBDx"s},  // a lone surrogate cannot be encoded as itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    std::string out = "prefix:";
    appendNarrow(c.text, kCodePageUtf8, out);
    EXPECT_EQ(out, "prefix:" + c.bytes);
  }
}

TEST(TextCodec, AnsiConvertsAsciiWithNulAndCountsOneColumnEach) {
  std::string out;
  appendNarrow(u"key\u0000\tname\r\n"s, kCodePageAnsi, out);
  EXPECT_EQ(out, "key\0\tname\r\n"s);
  EXPECT_EQ(consoleColumns(u"HKEY_CURRENT_USER\\Software"), 26u);
  EXPECT_EQ(consoleColumns(u""), 0u);
}

TEST(TextCodec, LongTextConvertsWhole) {
  // Longer than any console or conversion chunk, with a surrogate pair on every boundary.
  std::u16string text;
  std::string expected;
  for (int i = 0; i < 200'000; ++i) {
    // Each round adds 3 UTF-16 units and 5 bytes. Chunks whose size is not a multiple of 3
    // therefore split a pair at their first or second boundary.
    text += u"\U0001F600a"s;
    expected += "\xF0\x9F\x98\x80" "a"s;
  }
  std::string out;
  appendNarrow(text, kCodePageUtf8, out);
  EXPECT_EQ(out.size(), expected.size());
  // A plain bool check avoids printing a million bytes on failure.
  EXPECT_TRUE(out == expected);
}
