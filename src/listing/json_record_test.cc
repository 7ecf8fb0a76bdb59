/*
 * Checks the exact text of JSON listing records, first for single value objects and then for whole
 * key lines. Both table tests work alike: each row is composed into a fresh string and compared in
 * full, so field order, escaping and line ends are all fixed. A value object is expected without a
 * comma or line feed around it, while a key line is put together from a head and an end and closes
 * with a line feed. The helpers build the stored bytes, so that a row can show text, terminators
 * and stray bytes side by side.
 */
#include "listing/json_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes unsigned numbers because std::byte has no implicit conversion from an integer; the cast
// keeps the low eight bits.
std::vector<std::byte> bytesOf(std::initializer_list<unsigned> values) {
  std::vector<std::byte> out;
  for (const unsigned v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// UTF-16LE bytes of `text`.
std::vector<std::byte> le(std::u16string_view text) {
  std::vector<std::byte> out;
  for (const char16_t c : text) {
    // The low byte goes first: the backslash U+005C becomes 5c 00, and the lone surrogate U+D800
    // becomes 00 d8.
    out.push_back(static_cast<std::byte>(c & 0xFF));
    out.push_back(static_cast<std::byte>(c >> 8));
  }
  return out;
}

// The left operand is taken by value, so a chain such as le(u"a") + z + le(u"b") grows a copy and
// leaves the shared `z` untouched.
std::vector<std::byte> operator+(std::vector<std::byte> a, const std::vector<std::byte>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// The rule behind the rows is that `raw` appears when `data` alone would not give back the stored
// bytes. Text of "ab" without a terminator reads the same as terminated text, so only raw
// "61006200" tells them apart.
TEST(JsonRecord, ValueObjectsByType) {
  struct Case {
    const char* what;
    // A number without a name is written as upper-case hex without padding: 12 becomes REG_C and
    // 0xFFFF0020 becomes REG_FFFF0020.
    std::uint32_t type;
    std::u16string name;
    std::vector<std::byte> data;
    std::string json;
    // False means the data could not be recovered, which gives null and no `raw`. That differs
    // from data that is there but empty, where a string gives "" with an empty `raw`.
    bool recovered = true;
    JsonMark mark = JsonMark::None;
  };
  // One zero UTF-16 unit, which ends a string. A list needs it twice after its last element, once
  // for the element and once for the list, yet an empty list is a single `z`: two of them already
  // call for raw "00000000".
  const std::vector<std::byte> z = bytesOf({0, 0});
  // Byte order is visible in the number rows: 87 d6 12 00 is read from its last byte as 0x12d687,
  // which is 1234567, while the big-endian 00 00 12 34 is 0x1234, which is 4660.
  const Case cases[] = {
      // Strings: the text up to the terminator; raw when the bytes are anything but text and one zero unit.
      {"string", 1, u"Path", le(u"C:\\Windows") + z, R"({"name":"Path","type":"REG_SZ","data":"C:\\Windows"})"},
      {"expandable string, default value", 2, u"", le(u"%x%") + z,
       R"({"name":"","type":"REG_EXPAND_SZ","data":"%x%"})"},
      {"link", 6, u"L", le(u"\\Registry\\M") + z, R"({"name":"L","type":"REG_LINK","data":"\\Registry\\M"})"},
      {"string without terminator", 1, u"S", le(u"ab"), R"({"name":"S","type":"REG_SZ","data":"ab","raw":"61006200"})"},
      {"string of odd length", 1, u"S", le(u"ab") + bytesOf({0}),
       R"({"name":"S","type":"REG_SZ","data":"ab","raw":"6100620000"})"},
      {"string with bytes after its terminator", 1, u"S", le(u"a") + z + le(u"b"),
       R"({"name":"S","type":"REG_SZ","data":"a","raw":"610000006200"})"},
      {"empty string data", 1, u"S", {}, R"({"name":"S","type":"REG_SZ","data":"","raw":""})"},
      {"string of only the terminator", 1, u"S", z, R"({"name":"S","type":"REG_SZ","data":""})"},
      {"escapes in name and data", 1, u"q\"\\\t", le(u"\xd800\n") + z,
       R"({"name":"q\"\\\t","type":"REG_SZ","data":"\ud800\n"})"},
      // String lists: the elements the listing shows.
      {"list", 7, u"M", le(u"one") + z + le(u"two") + z + z,
       R"({"name":"M","type":"REG_MULTI_SZ","data":["one","two"]})"},
      {"empty list", 7, u"M", z, R"({"name":"M","type":"REG_MULTI_SZ","data":[]})"},
      {"only the double terminator", 7, u"M", z + z,
       R"({"name":"M","type":"REG_MULTI_SZ","data":[],"raw":"00000000"})"},
      {"list with an empty element", 7, u"M", le(u"a") + z + z + le(u"b") + z + z,
       R"({"name":"M","type":"REG_MULTI_SZ","data":["a","b"],"raw":"610000000000620000000000"})"},
      {"list without its final terminator", 7, u"M", le(u"a") + z,
       R"({"name":"M","type":"REG_MULTI_SZ","data":["a"],"raw":"61000000"})"},
      {"list with an unterminated last element", 7, u"M", le(u"a") + z + le(u"b"),
       R"({"name":"M","type":"REG_MULTI_SZ","data":["a","b"],"raw":"610000006200"})"},
      {"list of odd length", 7, u"M", le(u"a") + z + z + bytesOf({0}),
       R"({"name":"M","type":"REG_MULTI_SZ","data":["a"],"raw":"61000000000000"})"},
      {"empty list data", 7, u"M", {}, R"({"name":"M","type":"REG_MULTI_SZ","data":[],"raw":""})"},
      // Numbers: exactly their width, or null with the bytes in raw.
      {"dword", 4, u"D", bytesOf({0x87, 0xd6, 0x12, 0x00}), R"({"name":"D","type":"REG_DWORD","data":1234567})"},
      {"dword maximum", 4, u"D", bytesOf({0xff, 0xff, 0xff, 0xff}),
       R"({"name":"D","type":"REG_DWORD","data":4294967295})"},
      {"big-endian dword", 5, u"B", bytesOf({0x00, 0x00, 0x12, 0x34}),
       R"({"name":"B","type":"REG_DWORD_BIG_ENDIAN","data":4660})"},
      {"qword maximum", 11, u"Q", bytesOf({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}),
       R"({"name":"Q","type":"REG_QWORD","data":18446744073709551615})"},
      {"short dword", 4, u"D", bytesOf({0x34, 0x12}), R"({"name":"D","type":"REG_DWORD","data":null,"raw":"3412"})"},
      {"long dword", 4, u"D", bytesOf({1, 0, 0, 0, 9}),
       R"({"name":"D","type":"REG_DWORD","data":null,"raw":"0100000009"})"},
      {"empty qword", 11, u"Q", {}, R"({"name":"Q","type":"REG_QWORD","data":null,"raw":""})"},
      {"dword-sized qword", 11, u"Q", bytesOf({1, 0, 0, 0}),
       R"({"name":"Q","type":"REG_QWORD","data":null,"raw":"01000000"})"},
      // Every other type: hex, which is always exact.
      {"none", 0, u"N", bytesOf({1, 2, 10}), R"({"name":"N","type":"REG_NONE","data":"01020a"})"},
      {"binary", 3, u"B", bytesOf({0xAB, 0xCD}), R"({"name":"B","type":"REG_BINARY","data":"abcd"})"},
      {"empty binary", 3, u"B", {}, R"({"name":"B","type":"REG_BINARY","data":""})"},
      {"resource list", 8, u"R", bytesOf({1}), R"({"name":"R","type":"REG_RESOURCE_LIST","data":"01"})"},
      {"full resource descriptor", 9, u"R", bytesOf({2}),
       R"({"name":"R","type":"REG_FULL_RESOURCE_DESCRIPTOR","data":"02"})"},
      {"requirements list", 10, u"R", bytesOf({3}),
       R"({"name":"R","type":"REG_RESOURCE_REQUIREMENTS_LIST","data":"03"})"},
      {"unknown number", 12, u"U", bytesOf({4}), R"({"name":"U","type":"REG_C","data":"04"})"},
      {"large unknown number", 0xFFFF0020, u"U", {}, R"({"name":"U","type":"REG_FFFF0020","data":""})"},
      // Deleted values.
      {"deleted", 4, u"Gone", bytesOf({5, 0, 0, 0}), R"({"name":"Gone","type":"REG_DWORD","data":5,"deleted":true})",
       true, JsonMark::Deleted},
      {"damaged: in place of deleted", 4, u"Hit", bytesOf({5, 0, 0, 0}),
       R"({"name":"Hit","type":"REG_DWORD","data":5,"damaged":true})", true, JsonMark::Damaged},
      {"deleted, data not recovered",
       1,
       u"Lost",
       {},
       R"({"name":"Lost","type":"REG_SZ","data":null,"deleted":true})",
       false,
       JsonMark::Deleted},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows share one assertion.
    SCOPED_TRACE(c.what);
    std::string out;
    appendJsonValue(c.type, c.name, c.data, c.recovered, c.mark, out);
    EXPECT_EQ(out, c.json);
  }
}

// The head leaves the `values` array open and the end closes it, so value objects belong between
// the two calls. Here none are added, which gives "values":[].
TEST(JsonRecord, KeyLines) {
  struct Case {
    const char* what;
    // Rows name just the fields they need. "plain" shows that a time is written unless
    // `hasModified` is turned off.
    JsonKeyHead head;
    std::string json;
  };
  // A time of zero is still a time and is written as 1601-01-01; leaving out the field takes
  // `hasModified = false`. These are ordinary literals because each line ends in a real line feed,
  // so one backslash of a path takes four here.
  const Case cases[] = {
      {"plain",
       {.path = u"HKEY_HIVE\\Software\\X", .modified = 133537644001234567ull},
       "{\"path\":\"HKEY_HIVE\\\\Software\\\\X\",\"modified\":\"2024-03-01T11:00:00.1234567Z\",\"values\":[]}\n"},
      {"every field",
       {.path = u"HKEY_HIVE", .modified = 0, .className = u"C\xdc80", .mark = JsonMark::Deleted, .hive = u"/h/a b.hiv"},
       "{\"path\":\"HKEY_HIVE\",\"modified\":\"1601-01-01T00:00:00.0000000Z\",\"class\":\"C\\udc80\","
       "\"deleted\":true,\"hive\":\"/h/a b.hiv\",\"values\":[]}\n"},
      {"unassociated block: no modified",
       {.path = u"HKEY_HIVE\\<Unassociated deleted records>", .hasModified = false, .mark = JsonMark::Deleted},
       "{\"path\":\"HKEY_HIVE\\\\<Unassociated deleted records>\",\"deleted\":true,\"values\":[]}\n"},
      {"a key found in a damaged part",
       {.path = u"HKEY_HIVE\\<Records in damaged parts>\\K", .modified = 0, .mark = JsonMark::Damaged, .hive = u"/h"},
       "{\"path\":\"HKEY_HIVE\\\\<Records in damaged parts>\\\\K\",\"modified\":\"1601-01-01T00:00:00.0000000Z\","
       "\"damaged\":true,\"hive\":\"/h\",\"values\":[]}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    appendJsonKeyHead(c.head, out);
    appendJsonKeyEnd(out);
    EXPECT_EQ(out, c.json);
  }
  std::string out;
  // An error record is a whole line from one call, with neither a time nor values. The path holds
  // a backslash followed by a quote, and each must get its own escape.
  appendJsonKeyError(u"HKEY_LOCAL_MACHINE\\SAM\\\"q\"", out);
  EXPECT_EQ(out, "{\"path\":\"HKEY_LOCAL_MACHINE\\\\SAM\\\\\\\"q\\\"\",\"error\":\"cannot be opened\"}\n");
}
