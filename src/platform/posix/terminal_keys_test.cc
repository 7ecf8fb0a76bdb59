/*
 * Runs tables of terminal input through decodeTerminalKey and of texts through
 * wrappedRowsBelowFirst. The decoding rows pair the same bytes with moreMayCome true and false
 * where that flag decides between waiting and ending the key, and a trailing "y" in some inputs
 * shows that only the first key is taken.
 */
#include "platform/posix/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One input and its expected key. When decoded is false, used and codes are placeholders that the
// test does not compare.
struct KeyRow {
  const char* what;
  std::string bytes;
  bool moreMayCome;
  bool decoded;
  std::size_t used;
  std::u16string codes;
};

}  // namespace

TEST(TerminalKeys, Decoding) {
  const KeyRow rows[] = {
      {"letter", "yx", true, true, 1, u"y"},
      {"Enter arrives as CR", "\r", true, true, 1, u"\r"},
      {"Ctrl+C", "\x03", true, true, 1, u"\x03"},
      {"the erase byte is Backspace", "\x7f", true, true, 1, u"\b"},
      {"Ctrl+H is Backspace too", "\b", true, true, 1, u"\b"},
      {"cursor up", "\x1b[Ay", true, true, 3, u"\u00e0A"},
      {"cursor up in application mode", "\x1bOA", true, true, 3, u"\u00e0A"},
      {"F5 with parameters", "\x1b[15~", true, true, 5, u"\u00e0~"},
      {"Shift+F1", "\x1b[1;2P", true, true, 6, u"\u00e0P"},
      {"Linux console F1", "\x1b[[A", true, true, 4, u"\u00e0A"},
      {"sequence still arriving", "\x1b[1;", true, false, 0, u""},
      {"Escape may start a sequence", "\x1b", true, false, 0, u""},
      {"Escape alone once nothing follows", "\x1b", false, true, 1, u"\x1b"},
      {"Alt+y is Escape, then y", "\x1by", true, true, 1, u"\x1b"},
      {"cut sequence taken whole", "\x1b[1", false, true, 3, u"\u00e01"},
      {"sequence broken by a control byte", "\x1b[1\r", true, true, 3, u"\u00e01"},
      {"U+00E0 from UTF-8", "\xc3\xa0y", true, true, 2, u"\u00e0"},
      {"three-byte character", "\xe6\x97\xa5", true, true, 3, u"\u65e5"},
      {"beyond the BMP as a surrogate pair", "\xf0\x9f\x98\x80", true, true, 4, u"\U0001F600"},
      {"UTF-8 still arriving", "\xe6\x97", true, false, 0, u""},
      {"UTF-8 cut short", "\xe6\x97", false, true, 2, u"\ufffd"},
      {"stray continuation byte", "\xa0y", true, true, 1, u"\ufffd"},
      {"overlong form", "\xc0\xaf", true, true, 1, u"\ufffd"},
  };
  for (const KeyRow& row : rows) {
    SCOPED_TRACE(row.what);
    TerminalKey key;
    ASSERT_EQ(decodeTerminalKey(row.bytes, row.moreMayCome, TerminalInput{}, key), row.decoded);
    // An incomplete key has no codes to compare.
    if (!row.decoded) continue;
    EXPECT_EQ(key.used, row.used);
    // Building the string from count checks the number of codes as well, which separates the
    // letter U+00E0 from a function key that starts with the same code.
    EXPECT_EQ(std::u16string(key.codes, key.count), row.codes);
  }
}

TEST(TerminalKeys, NonUtf8LocaleAndOtherEraseByte) {
  // High bytes are one character each here, and Backspace sends 8 instead of the default 0x7F.
  const TerminalInput latin{false, 8};
  TerminalKey key;
  // Read as UTF-8 these bytes would give U+FFFD, since 0xE0 is a lead byte and "y" cannot continue
  // it.
  ASSERT_TRUE(decodeTerminalKey("\xe0y", true, latin, key));
  EXPECT_EQ(std::u16string(key.codes, key.count), u"\u00e0");
  // With 8 as the erase byte, 0x7F has no special meaning and comes through as itself.
  ASSERT_TRUE(decodeTerminalKey("\x7f", true, latin, key));
  EXPECT_EQ(std::u16string(key.codes, key.count), u"\x7f");
}

TEST(TerminalKeys, WrappedRows) {
  struct Row {
    const char* what;
    std::u16string text;
    std::size_t width;
    std::size_t rows;
  };
  // Wrapping happens only when a further character needs room: 25 single cells at width 10 break
  // before the 11th and the 21st, which gives two rows below the first.
  const Row rows[] = {
      {"fits one row", u"abc", 10, 0},
      {"fills one row exactly: the cursor waits on it", u"0123456789", 10, 0},
      {"one past the row", u"0123456789y", 10, 1},
      {"three rows", std::u16string(25, u'x'), 10, 2},
      {"wide characters count two", u"\u65e5\u672c\u8a9e\u65e5\u672c", 10, 0},
      {"a wide character skips the last column", u"012345678\u65e5", 10, 1},
      {"a wide character fills the last two", u"01234567\u65e5", 10, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(wrappedRowsBelowFirst(row.text, row.width), row.rows);
  }
}
