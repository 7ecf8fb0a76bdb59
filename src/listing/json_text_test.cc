/*
 * Checks the JSON text pieces one by one: strings from UTF-16 text, strings from stored bytes,
 * times, hex and numbers. Table rows are composed into an empty string and compared whole. For
 * stored bytes the returned position is checked as well, since a caller needs it to go on after a
 * terminator.
 */
#include "listing/json_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string jsonOf(std::u16string_view text) {
  std::string out;
  appendJsonString(text, out);
  return out;
}

std::vector<std::byte> bytesOf(std::initializer_list<unsigned> values) {
  std::vector<std::byte> out;
  for (const unsigned v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

}  // namespace

TEST(JsonText, StringEscapesAndUtf8) {
  struct Case {
    const char* what;
    std::u16string text;
    std::string json;
  };
  // Longer than two full 64-character runs, so text on both sides of the line feed is flushed
  // midway and again at its end.
  const std::u16string longAscii(150, u'a');
  // U+0000 is added as a character because a string built from a plain literal would end there.
  // Raw literals show escapes as JSON has them; the others spell out UTF-8 bytes.
  const Case cases[] = {
      {"empty", u"", R"("")"},
      {"quote and backslash", u"a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", u"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls, U+0000 among them", std::u16string(u"\u0001\u001f\u000b", 3) + u'\0' + u"x",
       R"("\u0001\u001f\u000b\u0000x")"},
      {"DEL and slash stay as they are", u"\u007f/", "\"\x7f/\""},
      {"two and three bytes", u"\u00e9\u8a2d\uffff", "\"\xc3\xa9\xe8\xa8\xad\xef\xbf\xbf\""},
      {"a pair is one character in four bytes", u"\U0001F600", "\"\xf0\x9f\x98\x80\""},
      {"lone high surrogate at the end", u"a\xd800", R"("a\ud800")"},
      {"lone low surrogate", u"\xdc00z", R"("\udc00z")"},
      {"a path byte no locale decodes", u"x\xdc80\xdcff", R"("x\udc80\udcff")"},
      {"high, high, low: only the second pairs", u"\xd83d\xd83d\xde00", "\"\\ud83d\xf0\x9f\x98\x80\""},
      {"low before high: both lone", u"\xde00\xd83d", R"("\ude00\ud83d")"},
      {"a run longer than one piece", longAscii + u"\n" + longAscii,
       "\"" + std::string(150, 'a') + "\\n" + std::string(150, 'a') + "\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(jsonOf(c.text), c.json);
  }
}

TEST(JsonText, StringFromDataStopsAtZeroAndKeepsAnOddByte) {
  struct Case {
    const char* what;
    std::vector<std::byte> data;
    // Counted in 16-bit units, not bytes, as is `end`: unit 2 starts at byte 4.
    std::size_t first;
    bool stopAtZero;
    std::string json;
    std::size_t end;
  };
  // Three bytes make two units. With 'a', 0, 'b' both are text and the end is 2; with 'a', 0, 0
  // the odd byte is a zero unit, so the string stops at index 1.
  const Case cases[] = {
      {"up to the terminator", bytesOf({'a', 0, 'b', 0, 0, 0, 'c', 0}), 0, true, R"("ab")", 2},
      {"from a later unit", bytesOf({'a', 0, 0, 0, 'c', 0}), 2, true, R"("c")", 3},
      {"no terminator: to the end", bytesOf({'a', 0, 'b', 0}), 0, true, R"("ab")", 2},
      {"an odd final byte is a unit of its own", bytesOf({'a', 0, 'b'}), 0, true, R"("ab")", 2},
      {"an odd final zero byte is a terminator", bytesOf({'a', 0, 0}), 0, true, R"("a")", 1},
      {"without stopping, zeros are escaped", bytesOf({'a', 0, 0, 0}), 0, false, R"("a\u0000")", 2},
      {"a pair split over the data's units", bytesOf({0x3d, 0xd8, 0x00, 0xde}), 0, true, "\"\xf0\x9f\x98\x80\"", 2},
      {"empty data", {}, 0, true, R"("")", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    EXPECT_EQ(appendJsonStringFromData(c.data, c.first, c.stopAtZero, out), c.end);
    EXPECT_EQ(out, c.json);
  }
}

TEST(JsonText, TimesAreUtcToTheStoredTick) {
  struct Case {
    std::uint64_t fileTime;
    std::string json;
  };
  // The fraction is the last seven digits of the tick count: 0x7FFFFFFFFFFFFFFF is
  // 9223372036854775807 and ends in .4775807.
  const Case cases[] = {
      {0, R"("1601-01-01T00:00:00.0000000Z")"},
      {133537644001234567ull, R"("2024-03-01T11:00:00.1234567Z")"},
      {125963423999999999ull, R"("2000-02-29T23:59:59.9999999Z")"},
      // Beyond what the system's own conversion takes: still every tick has its text.
      {0x7FFFFFFFFFFFFFFFull, R"("30828-09-14T02:48:05.4775807Z")"},
      {0xFFFFFFFFFFFFFFFFull, R"("60056-05-28T05:36:10.9551615Z")"},
  };
  for (const Case& c : cases) {
    // The rows have no name, so the tick count identifies a failure.
    SCOPED_TRACE(c.fileTime);
    std::string out;
    appendJsonTime(c.fileTime, out);
    EXPECT_EQ(out, c.json);
  }
}

TEST(JsonText, HexAndNumbers) {
  // One string takes all the calls without being cleared, which shows that each appends and keeps
  // what was there.
  std::string out;
  appendJsonHex(bytesOf({0x00, 0x0a, 0xff, 0x7f}), out);
  appendJsonHex({}, out);
  appendJsonNumber(0, out);
  // Numbers bring no separator, so without the space the two would run together.
  out.push_back(' ');
  appendJsonNumber(18446744073709551615ull, out);
  EXPECT_EQ(out, R"("000aff7f""")"
                 "0 18446744073709551615");
}
