#include "platform/posix/native_text.h"

#include <gtest/gtest.h>

#include "platform/command_line.h"

using namespace std::literals;

// Every byte string decodes to text that gives back exactly the same bytes; what the locale's
// character set cannot read, or would write differently, is carried as escaped bytes.
TEST(NativeText, DecodesWithoutLoss) {
  struct Case {
    const char* charset;
    std::string bytes;
    std::u16string text;
    bool undecoded;
  };
  const Case cases[] = {
      {"UTF-8", "h\xC3\xA9.hiv"s, u"h\u00E9.hiv"s, false},
      {"UTF-8", "\xF0\x9F\x98\x80\x80"s, u"\U0001F600\xDC80"s, true},  // an escape right after a pair
      {"UTF-8", "caf\xE9\xC3"s, u"caf\xDCE9\xDCC3"s, true},            // Latin-1 byte, cut sequence
      {"UTF-8", "\xED\xB2\x80"s, u"\xDCED\xDCB2\xDC80"s, true},        // an encoded surrogate is no text
      {"ANSI_X3.4-1968", "\xC3\xB6.txt"s, u"\xDCC3\xDCB6.txt"s, true},
      {"CP932", "\x95\x5C\\"s, u"\u8868\\"s, false},                    // trail byte 0x5C is no backslash
      {"CP932", "\x87\x90"s, u"\xDC87\xDC90"s, true},                  // NEC code of U+2252, which encodes as 0x81E0
      {"EUC-JP", "\xC6\xFC\xCB\xDC"s, u"\u65E5\u672C"s, false},
      {"ISO-8859-1", "\xE9\x80"s, u"\u00E9\u0080"s, false},
      {"NO-SUCH-CHARSET", "a\xE9"s, u"a\xDCE9"s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.charset) + " " + testing::PrintToString(c.bytes));
    const std::u16string text = decodeNative(c.bytes, c.charset);
    EXPECT_EQ(text, c.text);
    std::string back = "prefix:";
    appendNative(text, c.charset, back);
    EXPECT_EQ(back, "prefix:" + c.bytes);
    EXPECT_EQ(holdsUndecodedBytes(text), c.undecoded);
  }
}

TEST(NativeText, PlainConversionKeepsNoEscapedByte) {
  // Listing text may hold lone surrogates of its own: only the echo of arguments gives bytes back.
  std::string out;
  EXPECT_TRUE(appendCharset(u"a\xDCE9\U0001F600"s, "ISO-8859-1", out));
  EXPECT_EQ(out, "a??");
  // A "?" of the text itself is no character left out.
  EXPECT_FALSE(appendCharset(u"?\u00E9"s, "ISO-8859-1", out));
}
