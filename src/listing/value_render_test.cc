/*
 * Checks the value lines of the listing, the search text made beside them, and the order in which
 * values are sorted. Most cases go through appendValueLine, which writes the head and then the
 * data, and returns offsets into the shared buffer; lineOf and nameOf turn these back into text
 * for the comparison. The long dump calls renderData directly, and the sorting test builds several
 * lines in one buffer before it orders their entries.
 */
#include "listing/value_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "text/utf.h"
#include "support/hive_builder.h"

using namespace std::literals;

namespace {

using hivebuild::bytesOf;
using hivebuild::sequenceBytes;
using hivebuild::utf16;

// One value with the two texts expected from it: the line as listed, and what a data search is
// matched against. They differ for numbers, lists and dumps, so both are spelled out.
struct LineCase {
  const char* what;
  std::uint32_t type;
  std::u16string name;
  std::vector<std::byte> data;
  bool omitExtraInfo;
  std::u16string line;
  std::u16string search;
};

}  // namespace

// Covers each named type, some unknown ones, and data that is empty, short, too long, unterminated
// or of odd length. Dump lines of 16 bytes are written by a different path from shorter ones, so
// the edges of the printable range, 0x1F, 0x20, 0x7E and 0x7F, appear in a row for each path.
TEST(ValueLine, RendersEveryTypeExactly) {
  // Fills the gap after four dump bytes: 12 missing bytes of three columns each make 36, and two
  // spaces come before the character column. Rows with one byte use 45 spaces for 15 missing bytes
  // and write the two spaces apart.
  const std::u16string pad38(38, u' ');
  // The s suffix keeps the nulls inside and at the end of a literal. A number's search text holds
  // it plain, grouped and in hex, with tabs between: 87 D6 12 00 is 0x0012D687 and gives 1234567,
  // 1,234,567 and 0x0012D687. A dump's search text is the bytes with single spaces, without the
  // dash of the listing, then a tab and the printable characters; the tab is left out when there
  // are none.
  const LineCase cases[] = {
      {"string", 1, u"Path", utf16(u"C:\\Windows\0"s), false, u"(REG_SZ) Path = C:\\Windows", u"C:\\Windows"},
      {"expand string not expanded", 2, u"Dir", utf16(u"%SystemRoot%\\x\0"s), false,
       u"(REG_EXPAND_SZ) Dir = %SystemRoot%\\x", u"%SystemRoot%\\x"},
      {"string stops at first zero", 1, u"S", utf16(u"ab\0cd\0"s), false, u"(REG_SZ) S = ab", u"ab"},
      {"string without terminator", 1, u"S", utf16(u"abc"), false, u"(REG_SZ) S = abc", u"abc"},
      {"odd final byte is a unit of its own", 1, u"S", bytesOf({'a', 0, 'b'}), false, u"(REG_SZ) S = ab", u"ab"},
      {"odd final zero byte ends the string", 1, u"S", bytesOf({'a', 0, 0}), false, u"(REG_SZ) S = a", u"a"},
      {"default value with empty data", 1, u"", {}, false, u"(REG_SZ) (@) = ", u""},
      {"default value", 1, u"", utf16(u"text"), false, u"(REG_SZ) (@) = text", u"text"},
      {"dword", 4, u"Count", bytesOf({0x87, 0xD6, 0x12, 0x00}), false, u"(REG_DWORD) Count = 1,234,567 (0x0012D687)",
       u"1234567\t1,234,567\t0x0012D687"},
      {"dword zero", 4, u"Flag", bytesOf({0, 0, 0, 0}), false, u"(REG_DWORD) Flag = 0 (0x00000000)", u"0\t0\t0x00000000"},
      {"dword max", 4, u"Max", bytesOf({0xFF, 0xFF, 0xFF, 0xFF}), false,
       u"(REG_DWORD) Max = 4,294,967,295 (0xFFFFFFFF)", u"4294967295\t4,294,967,295\t0xFFFFFFFF"},
      {"dword of two bytes is zero-extended", 4, u"D", bytesOf({0x34, 0x12}), false,
       u"(REG_DWORD) D = 4,660 (0x00001234)", u"4660\t4,660\t0x00001234"},
      {"dword empty", 4, u"D", {}, false, u"(REG_DWORD) D = 0 (0x00000000)", u"0\t0\t0x00000000"},
      {"dword extra bytes ignored", 4, u"D", bytesOf({0xE8, 0x03, 0, 0, 0xFF}), false,
       u"(REG_DWORD) D = 1,000 (0x000003E8)", u"1000\t1,000\t0x000003E8"},
      {"dword 123 has no separator", 4, u"D", bytesOf({123}), false, u"(REG_DWORD) D = 123 (0x0000007B)",
       u"123\t123\t0x0000007B"},
      {"qword", 11, u"Big", bytesOf({1, 0, 0, 0, 0, 0, 0, 0}), false, u"(REG_QWORD) Big = 1 (0x0000000000000001)",
       u"1\t1\t0x0000000000000001"},
      {"qword max, short data would be zero-extended", 11, u"Q", bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
       false, u"(REG_QWORD) Q = 18,446,744,073,709,551,615 (0xFFFFFFFFFFFFFFFF)",
       u"18446744073709551615\t18,446,744,073,709,551,615\t0xFFFFFFFFFFFFFFFF"},
      {"qword of three bytes", 11, u"Q", bytesOf({0x40, 0x42, 0x0F}), false, u"(REG_QWORD) Q = 1,000,000 (0x00000000000F4240)",
       u"1000000\t1,000,000\t0x00000000000F4240"},
      {"long string stops at its first zero", 1, u"S", utf16(u"0123456789abcdef\0tail\0"s), false,
       u"(REG_SZ) S = 0123456789abcdef", u"0123456789abcdef"},
      {"long string with odd final byte", 1, u"S", [] { auto b = utf16(u"0123456789abcdefgh"); b.push_back(std::byte{'!'}); return b; }(),
       false, u"(REG_SZ) S = 0123456789abcdefgh!", u"0123456789abcdefgh!"},
      {"long string list", 7, u"L", utf16(u"first element\0\0second one, longer\0\0"s), false,
       u"(REG_MULTI_SZ) L = \n\tfirst element\n\tsecond one, longer", u"first element\tsecond one, longer"},
      {"string list", 7, u"List", utf16(u"one\0two\0\0"s), false, u"(REG_MULTI_SZ) List = \n\tone\n\ttwo", u"one\ttwo"},
      {"string list of only the terminator", 7, u"L", utf16(u"\0\0"s), false, u"(REG_MULTI_SZ) L = ", u""},
      {"string list skips empty elements", 7, u"L", utf16(u"a\0\0b\0\0"s), false, u"(REG_MULTI_SZ) L = \n\ta\n\tb",
       u"a\tb"},
      {"string list unterminated last element", 7, u"L", utf16(u"a\0bc"s), false, u"(REG_MULTI_SZ) L = \n\ta\n\tbc",
       u"a\tbc"},
      {"byte list", 0, u"X", bytesOf({1, 2}), false, u"(REG_NONE) X = 01 02", u"01 02"},
      {"byte list hex", 0, u"X", bytesOf({1, 2, 10}), false, u"(REG_NONE) X = 01 02 0A", u"01 02 0A"},
      {"byte list empty", 0, u"X", {}, false, u"(REG_NONE) X = ", u""},
      {"dump short line", 3, u"Blob", bytesOf({1, 2, 65, 66}), false,
       u"(REG_BINARY) Blob = \n\t0000  01 02 41 42" + pad38 + u"..AB", u"01 02 41 42\tAB"},
      {"dump of 16 bytes", 3, u"B", sequenceBytes(16), false,
       u"(REG_BINARY) B = \n\t0000  00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F  ................",
       u"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"},
      {"dump of 17 bytes", 3, u"B", sequenceBytes(17), false,
       u"(REG_BINARY) B = \n\t0000  00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F  ................"
       u"\n\t0010  10" +
           std::u16string(45, u' ') + u"  .",
       u"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10"},
      {"dump of 24 bytes", 3, u"B", sequenceBytes(24), false,
       u"(REG_BINARY) B = \n\t0000  00 01 02 03 04 05 06 07-08 09 0A 0B 0C 0D 0E 0F  ................"
       u"\n\t0010  10 11 12 13 14 15 16 17" +
           std::u16string(24, u' ') + u"  ........",
       u"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17"},
      {"dump character column", 3, u"B", bytesOf({0x20, 0x7E, 0x7F, 0x80, 0xFF, 0x1F}), false,
       u"(REG_BINARY) B = \n\t0000  20 7E 7F 80 FF 1F" + std::u16string(30, u' ') + u"   ~....",
       u"20 7E 7F 80 FF 1F\t ~"},
      {"dump character column of a whole line", 3, u"B",
       bytesOf({0x00, 0x1F, 0x20, 0x41, 0x7E, 0x7F, 0x80, 0xFF, 0x2E, 0x61, 0x09, 0x0A, 0x30, 0x39, 0xC0, 0x5C}), false,
       u"(REG_BINARY) B = \n\t0000  00 1F 20 41 7E 7F 80 FF-2E 61 09 0A 30 39 C0 5C  .. A~....a..09.\\",
       u"00 1F 20 41 7E 7F 80 FF 2E 61 09 0A 30 39 C0 5C\t A~.a09\\"},
      {"dump empty", 3, u"B", {}, false, u"(REG_BINARY) B = ", u""},
      {"big endian dword is dumped", 5, u"B", bytesOf({0, 0, 0, 1}), false,
       u"(REG_DWORD_BIG_ENDIAN) B = \n\t0000  00 00 00 01" + pad38 + u"....", u"00 00 00 01"},
      {"link", 6, u"L", bytesOf({0x41}), false, u"(REG_LINK) L = \n\t0000  41" + std::u16string(45, u' ') + u"  A",
       u"41\tA"},
      {"resource list", 8, u"R", bytesOf({0}), false,
       u"(REG_RESOURCE_LIST) R = \n\t0000  00" + std::u16string(45, u' ') + u"  .", u"00"},
      {"full resource descriptor", 9, u"R", {}, false, u"(REG_FULL_RESOURCE_DESCRIPTOR) R = ", u""},
      {"resource requirements", 10, u"R", {}, false, u"(REG_RESOURCE_REQUIREMENTS_LIST) R = ", u""},
      {"unknown type 12", 12, u"U", bytesOf({0x61}), false, u"(REG_C) U = \n\t0000  61" + std::u16string(45, u' ') + u"  a",
       u"61\ta"},
      {"unknown type 32", 32, u"U", {}, false, u"(REG_20) U = ", u""},
      {"unknown type max", 0xFFFFFFFF, u"U", {}, false, u"(REG_FFFFFFFF) U = ", u""},
      {"without extra info", 4, u"N", bytesOf({5}), true, u"N = 5 (0x00000005)", u"5\t5\t0x00000005"},
      {"without extra info, default", 1, u"", {}, true, u"(@) = ", u""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Both buffers start with text in them, so an offset counted from zero, or a call that
    // replaces instead of appending, makes the case fail.
    std::u16string text = u"prefix";
    std::u16string search = u"old";
    // The two flags say that the value is not deleted and that its data was recovered, so no mark
    // is written and the data is rendered.
    const ValueEntry entry = appendValueLine(ValueRecord{c.name, c.type, c.data, false, true}, c.omitExtraInfo, text, &search);
    EXPECT_EQ(toUtf8(lineOf(entry, text)), toUtf8(c.line));
    EXPECT_EQ(toUtf8(search), toUtf8(u"old" + c.search));
    EXPECT_EQ(text.substr(0, 6), u"prefix");
    // The name's offset must skip the type in front of it, and an empty name must be found as
    // "(@)", the form in which it is sorted.
    EXPECT_EQ(nameOf(entry, text), c.name.empty() ? u"(@)"sv : std::u16string_view(c.name));
  }
}

// The mark belongs to the line: lineOf must include it, while nameOf must start after both the
// mark and the type.
TEST(ValueLine, DeletedValuesAreMarkedWithinTheirLine) {
  const std::vector<std::byte> five = bytesOf({5});
  struct DeletedCase {
    const char* what;
    // The last two flags are deleted and data recovered. The rows that were not recovered carry no
    // bytes, and the line must say so instead of showing an empty value or a zero.
    ValueRecord value;
    bool omitExtraInfo;
    std::u16string_view line;
    std::u16string_view search;
  };
  // Data that was not recovered adds nothing to the search text, so a search cannot match the
  // placeholder. Leaving out the extra information drops the type but keeps the mark.
  const DeletedCase cases[] = {
      {"recovered", {u"N", 4, five, true, true}, false, u"<Deleted> (REG_DWORD) N = 5 (0x00000005)",
       u"5\t5\t0x00000005"},
      {"not recovered", {u"N", 4, {}, true, false}, false, u"<Deleted> (REG_DWORD) N = <data not recovered>", u""},
      {"not recovered, default, without extra info", {u"", 1, {}, true, false}, true,
       u"<Deleted> (@) = <data not recovered>", u""},
  };
  for (const DeletedCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string text = u"prefix";
    std::u16string search;
    const ValueEntry entry = appendValueLine(c.value, c.omitExtraInfo, text, &search);
    EXPECT_EQ(toUtf8(lineOf(entry, text)), toUtf8(c.line));
    EXPECT_EQ(toUtf8(search), toUtf8(c.search));
    EXPECT_EQ(nameOf(entry, text), c.value.name.empty() ? u"(@)"sv : c.value.name);
  }
}

TEST(ValueLine, DumpOffsetsWidenPast64K) {
  // 0x10011 bytes are 0x1001 full lines and one byte more, so the last line starts at offset
  // 0x10010.
  const std::vector<std::byte> data = sequenceBytes(0x10011);
  std::u16string text;
  // Without a search buffer only the dump is made, and as no value head is written the text starts
  // with the first line's newline. The lines are collected in a fixed batch that is emptied many
  // times here, so the count below also shows that none is lost or doubled between batches.
  renderData(3, data, text, nullptr);
  // 0x1002 lines; the last two carry five-digit offsets.
  EXPECT_EQ(std::count(text.begin(), text.end(), u'\n'), 0x1002);
  // Each line begins with this pair, so the last match is where the final, one-byte line starts.
  const std::size_t last = text.rfind(u"\n\t");
  EXPECT_EQ(toUtf8(text.substr(last)), toUtf8(u"\n\t10010  10" + std::u16string(45, u' ') + u"  ."));
  // FFF0 is the last offset that fits in four digits, and 10000 is the first that takes the
  // widening path. Checking both sides shows that neither a leading zero is added nor a digit cut
  // off.
  EXPECT_NE(text.find(u"\n\tFFF0  F0 F1"), std::u16string::npos);
  EXPECT_NE(text.find(u"\n\t10000  00 01"), std::u16string::npos);
}

// Sorting moves the entries only; the lines stay where they were written. The names are given out
// of order, with an empty one among them that must come first as "(@)".
TEST(ValueOrder, DefaultFirstThenAzFoldedCodeUnits) {
  std::u16string text;
  std::vector<ValueEntry> entries;
  for (std::u16string_view name : {u"b"sv, u"A"sv, u""sv, u"_z"sv, u"ab"sv, u"\u00E9"sv, u"B1"sv, u"["sv}) {
    // All lines go into one buffer that may move as it grows. The entries hold offsets and not
    // pointers, so the earlier ones stay valid.
    entries.push_back(appendValueLine(ValueRecord{name, 1, {}, false, true}, true, text, nullptr));
  }
  // All entries count as live, so the deleted part is empty and the merge has nothing to add.
  sortValueEntries(entries, entries.size(), text);
  std::vector<std::u16string_view> names;
  for (const ValueEntry& e : entries) names.push_back(nameOf(e, text));
  // "[" (0x5B) and "_" (0x5F) sort below the folded letters; U+00E9 is not folded and sorts last.
  const std::vector<std::u16string_view> expected = {u"(@)", u"[", u"_z", u"A", u"ab", u"b", u"B1", u"\u00E9"};
  // "A" comes before "ab", and "b" before "B1", because where one folded name begins the other the
  // shorter goes first.
  EXPECT_EQ(names, expected);
  // A name must not come before itself, as std::sort requires of its comparison.
  EXPECT_FALSE(valueOrder(u"(@)", u"(@)"));
  // By code unit "!" (0x21) is below "(" (0x28), so only the special rule for the default name
  // puts "(@)" first.
  EXPECT_TRUE(valueOrder(u"(@)", u"!"));
  EXPECT_FALSE(valueOrder(u"!", u"(@)"));
  // Names that differ only in the case of A-Z are equal in this order, so neither comes before the
  // other. For such a pair sortValueEntries puts the live value ahead of the deleted one.
  EXPECT_FALSE(valueOrder(u"ab", u"AB"));
  EXPECT_FALSE(valueOrder(u"AB", u"ab"));
}
