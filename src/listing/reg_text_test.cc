/*
 * Checks the registry editor lines character by character, since an import depends on their exact
 * form. One table covers the choice between quoted, dword and hex data, a second test pins down
 * where hex lines wrap, and a third covers key and removal lines. The expected hex text comes from
 * a small writer of its own here, so the wrap points are stated by the tests and not taken from
 * the code under test.
 */
#include "listing/reg_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hive_builder.h"

namespace {

using hivebuild::bytesOf;
using hivebuild::sequenceBytes;
using hivebuild::utf16;

// Starts from an empty string, so a comparison covers the whole line, from the name to the final
// newline.
std::u16string line(std::u16string_view name, std::uint32_t type, const std::vector<std::byte>& data) {
  std::u16string out;
  appendRegValueLine(name, type, data, out);
  return out;
}

// "00,01,...": the bytes `from` to `to` of sequenceBytes() as the hex form writes them.
std::u16string hexRun(std::size_t from, std::size_t to) {
  static constexpr std::u16string_view digits = u"0123456789abcdef";
  std::u16string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i != from) out += u',';
    // Only the low eight bits of the index are shown, so an index of 256 would start again at 00.
    out += digits[(i & 0xFF) >> 4];
    out += digits[i & 0xF];
  }
  return out;
}

}  // namespace

TEST(RegText, ValueLinesByType) {
  struct Case {
    const char* what;
    std::u16string name;
    std::uint32_t type;
    std::vector<std::byte> data;
    std::u16string line;
  };
  // The string rows surround the one shape that may be quoted: an even length, one null, and that
  // null last. Each departure from it must fall back to hex(1): with every byte kept, and a dword
  // of any length but four falls back to hex(4): in the same way. The explicit lengths given to
  // the strings keep their embedded and final nulls, which a plain literal would lose at the first
  // one.
  const Case cases[] = {
      {"string", u"String", 1, utf16(std::u16string(u"Hello\0", 6)), u"\"String\"=\"Hello\"\n"},
      {"default value", u"", 1, utf16(std::u16string(u"x\0", 2)), u"@=\"x\"\n"},
      {"escapes in name and text", u"a\"b\\c\r\nd", 1, utf16(std::u16string(u"\\\"\r\n\t\0", 6)),
       u"\"a\\\"b\\\\c\\r\\nd\"=\"\\\\\\\"\\r\\n\t\"\n"},
      {"non-ASCII", u"名前", 1, utf16(std::u16string(u"日本語\0", 4)), u"\"名前\"=\"日本語\"\n"},
      {"just the terminator", u"e", 1, bytesOf({0, 0}), u"\"e\"=\"\"\n"},
      {"no bytes at all", u"e", 1, {}, u"\"e\"=hex(1):\n"},
      {"no terminator", u"s", 1, utf16(u"ab"), u"\"s\"=hex(1):61,00,62,00\n"},
      {"odd length", u"s", 1, bytesOf({0x61, 0, 0}), u"\"s\"=hex(1):61,00,00\n"},
      {"one byte", u"s", 1, bytesOf({0x61}), u"\"s\"=hex(1):61\n"},
      {"embedded null", u"s", 1, utf16(std::u16string(u"a\0b\0", 4)), u"\"s\"=hex(1):61,00,00,00,62,00,00,00\n"},
      {"two terminators", u"s", 1, utf16(std::u16string(u"a\0\0", 3)), u"\"s\"=hex(1):61,00,00,00,00,00\n"},
      {"dword", u"d", 4, bytesOf({0x2a, 0, 0, 0}), u"\"d\"=dword:0000002a\n"},
      {"dword all bits", u"d", 4, bytesOf({0xff, 0xfe, 0xfd, 0xfc}), u"\"d\"=dword:fcfdfeff\n"},
      {"dword too short", u"d", 4, bytesOf({7}), u"\"d\"=hex(4):07\n"},
      {"dword too long", u"d", 4, bytesOf({1, 2, 3, 4, 5}), u"\"d\"=hex(4):01,02,03,04,05\n"},
      {"dword empty", u"d", 4, {}, u"\"d\"=hex(4):\n"},
      {"binary", u"b", 3, bytesOf({0xde, 0xad, 0xBE, 0xef}), u"\"b\"=hex:de,ad,be,ef\n"},
      {"binary empty", u"b", 3, {}, u"\"b\"=hex:\n"},
      {"none", u"n", 0, bytesOf({1, 2}), u"\"n\"=hex(0):01,02\n"},
      {"expand", u"x", 2, utf16(std::u16string(u"%a%\0", 4)), u"\"x\"=hex(2):25,00,61,00,25,00,00,00\n"},
      {"multi", u"m", 7, utf16(std::u16string(u"a\0\0", 3)), u"\"m\"=hex(7):61,00,00,00,00,00\n"},
      {"big-endian dword", u"be", 5, bytesOf({0, 0, 1, 2}), u"\"be\"=hex(5):00,00,01,02\n"},
      {"qword", u"q", 11, bytesOf({0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01}),
       u"\"q\"=hex(b):ef,cd,ab,89,67,45,23,01\n"},
      {"unknown type", u"u", 0xffff0004u, bytesOf({5}), u"\"u\"=hex(ffff0004):05\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(line(c.name, c.type, c.data), c.line);
  }
}

// A hex line ends once it holds 77 characters or more; continuation lines begin with two spaces.
TEST(RegText, HexDataWrapsAtTheEditorsWidth) {
  // "@=hex:" and 24 bytes make 77 characters without a wrap; one byte more wraps after the 24th.
  EXPECT_EQ(line(u"", 3, sequenceBytes(24)), u"@=hex:" + hexRun(0, 24) + u"\n");
  // 6 characters and 24 bytes with their commas make 78, which is past the width; after 23 bytes
  // it was 75.
  EXPECT_EQ(line(u"", 3, sequenceBytes(25)), u"@=hex:" + hexRun(0, 24) + u",\\\n  " + hexRun(24, 25) + u"\n");
  // A continuation line holds 25 bytes.
  EXPECT_EQ(line(u"", 3, sequenceBytes(49)), u"@=hex:" + hexRun(0, 24) + u",\\\n  " + hexRun(24, 49) + u"\n");
  // The continuation starts at 2 for its spaces, and 25 bytes of three characters bring it to 77,
  // so the 50th byte needs a third line.
  EXPECT_EQ(line(u"", 3, sequenceBytes(50)),
            u"@=hex:" + hexRun(0, 24) + u",\\\n  " + hexRun(24, 49) + u",\\\n  " + hexRun(49, 50) + u"\n");
  // The type's own text counts: hex(ffff0004): is 10 characters longer than hex:.
  EXPECT_EQ(line(u"", 0xffff0004u, sequenceBytes(22)),
            u"@=hex(ffff0004):" + hexRun(0, 21) + u",\\\n  " + hexRun(21, 22) + u"\n");

  // Names of every length around the wrap: the bytes on the first line. The name counts as
  // written, escapes included; a first line always holds at least one byte.
  struct NameCase {
    std::u16string name;
    std::size_t firstLineBytes;
  };
  // A name of n plain characters puts n + 7 characters before the first byte: two quotes, the
  // equals sign and "hex:". For 63 that is 70, and the bytes bring it to 73, 76 and 79, so three
  // fit; for 64 it is 71, then 74 and 77, so two. At 90 the start is already past the width, but
  // the test comes only after a byte is written.
  const NameCase names[] = {
      {u"a", 23},
      {std::u16string(61, u'n'), 3},
      {std::u16string(62, u'n'), 3},
      {std::u16string(63, u'n'), 3},
      {std::u16string(64, u'n'), 2},
      {std::u16string(65, u'n'), 2},
      {std::u16string(66, u'n'), 2},
      {std::u16string(67, u'n'), 1},
      {std::u16string(68, u'n'), 1},
      {std::u16string(70, u'n'), 1},
      {std::u16string(90, u'n'), 1},
      {std::u16string(32, u'\\'), 2},  // written as 64 characters
      {std::u16string(64, u'日'), 2},  // counted in UTF-16 units
  };
  for (const NameCase& c : names) {
    SCOPED_TRACE(c.name.size());
    // With 26 bytes there is one wrap in each row: even when the first line takes one byte, the 25
    // left fit on a single continuation line.
    const std::u16string got = line(c.name, 3, sequenceBytes(26));
    const std::u16string expectedEnd =
        hexRun(0, c.firstLineBytes) + u",\\\n  " + hexRun(c.firstLineBytes, 26) + u"\n";
    // Stops the test here if the line is too short, as the subtraction below would wrap around and
    // substr would throw.
    ASSERT_GE(got.size(), expectedEnd.size());
    EXPECT_EQ(got.substr(got.size() - expectedEnd.size()), expectedEnd);
    // None of the names holds a comma, so a comma before the expected end would mean extra bytes
    // on the first line.
    EXPECT_EQ(got.substr(0, got.size() - expectedEnd.size()).find(u','), std::u16string::npos);
  }
}

TEST(RegText, KeyAndRemovalLines) {
  // Starts with the file's first lines and appends to the same string, so the test also shows that
  // each call leaves the earlier text alone.
  std::u16string out(kRegFileFirstLines);
  appendRegKeyLine(u"HKEY_LOCAL_MACHINE\\A b", out);
  appendRegRemovedValueLine(u"x\"y", out);
  // An empty name stands for the default value and gives "@=-", without quotes.
  appendRegRemovedValueLine(u"", out);
  appendRegRemovedKeyLine(u"HKEY_LOCAL_MACHINE\\C", out);
  EXPECT_EQ(out, u"Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A b]\n\"x\\\"y\"=-\n@=-\n"
                 u"[-HKEY_LOCAL_MACHINE\\C]\n");
}
