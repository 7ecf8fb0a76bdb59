// Checks the test hive builder against independent regf readers installed on the machine:
// hivexsh (names, values, types and data; it decodes names correctly) and reglookup (key order,
// last-write times, classes and the security descriptor). A missing reader skips its test.
// reglookup mangles non-ASCII names, so only its lines for plain ASCII paths are compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/hive_builder.h"
#include "support/hive_deletion.h"
#include "support/host_shell.h"
#include "text/utf.h"

namespace {

using hivebuild::BuildOptions;
using hivebuild::Key;
using hivebuild::ListKind;
using hivebuild::patternBytes;
using hivebuild::timedKey;
using hivebuild::Value;

// Both constants count 100-nanosecond ticks, the unit of a Windows FILETIME: 86,400 seconds times
// 10,000,000 gives 864,000,000,000. The tree's times are offset by whole seconds or days, so
// formatFileTime, which drops fractions of a second, hides no difference between them.
constexpr std::uint64_t kDay = 864'000'000'000ull;
constexpr std::uint64_t kSecond = 10'000'000ull;

// A file that cannot be opened reads as empty text, so a caller that must tell absent from empty
// needs another check, such as the command's exit code.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A final newline adds no empty line: "a\nb\n" gives two lines. Blank lines in between are kept.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reports the first differing line rather than two walls of text.
void expectSameLines(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
  // Compares only the common length; a missing or surplus tail is left to the size check after the
  // loop.
  for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
    if (actual[i] != expected[i]) {
      // The cut to 300 characters matters for values such as Big, whose 40000 bytes make a hex
      // line of about 120,000 characters.
      ADD_FAILURE() << "line " << i + 1 << "\n  actual:   " << actual[i].substr(0, 300)
                    << "\n  expected: " << expected[i].substr(0, 300);
      // One missing line shifts all the lines after it, so the first difference is the only useful
      // one.
      return;
    }
  }
  EXPECT_EQ(actual.size(), expected.size()) << "line counts differ";
}

// A folder that lives as long as the object. The random suffix keeps simultaneous runs of the same
// test apart. Do not copy an instance: the copy's destructor would remove the folder while the
// first one still uses it.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("kestrun-oracle-") + info->test_suite_name() + "-" + info->name();
    // Parameterised tests have slashes in their suite and test names, as in
    // "Lists/HiveBuilderOracle", which would otherwise become nested folders.
    std::replace(name.begin(), name.end(), '/', '-');
    path = hostTempDirectory() / (name + "-" + std::to_string(std::random_device{}()));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    // The error_code overload does not report a failed removal by throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Every value type, nested keys, a class, a default value, non-ASCII names, big data and a
// list long enough to be split into an ri.
Key oracleTree() {
  // The last values sit on the storage boundary: OneSegment fills kSegmentSize exactly and
  // TwoSegments exceeds it by one byte. Empty has no data at all, and Custom uses a type number
  // outside the standard range.
  Key config = timedKey(u"Config", hivebuild::kDefaultTime + kDay,
                        {
                            {u"", 1, hivebuild::sz(u"default text")},
                            {u"None", 0, hivebuild::bytesOf({0x00, 0xFF, 0x10})},
                            {u"Empty", 0, {}},
                            {u"String", 1, hivebuild::sz(u"say \"hi\" C:\\dir")},
                            {u"Expand", 2, hivebuild::sz(u"%TEMP%\\x")},
                            {u"Binary", 3, patternBytes(40, 1)},
                            {u"Small", 3, hivebuild::bytesOf({0x01, 0x02})},
                            {u"Dword", 4, hivebuild::dword(0xDEADBEEFu)},
                            {u"DwordBE", 5, hivebuild::dwordBigEndian(0x01020304u)},
                            {u"Link", 6, hivebuild::utf16(u"\\Registry\\Machine\\Software")},
                            {u"Multi", 7, hivebuild::multiSz({u"one", u"", u"three"})},
                            {u"ResList", 8, patternBytes(52, 5)},
                            {u"FullRes", 9, patternBytes(48, 9)},
                            {u"ReqList", 10, patternBytes(72, 11)},
                            {u"Qword", 11, hivebuild::qword(0x0102030405060708ull)},
                            {u"Custom", 0x20, hivebuild::bytesOf({0x51, 0x4C, 0x00, 0x80, 0xFF})},
                            {u"Big", 3, patternBytes(40000, 7)},
                            {u"OneSegment", 3, patternBytes(hivebuild::kSegmentSize, 13)},
                            {u"TwoSegments", 3, patternBytes(hivebuild::kSegmentSize + 1, 17)},
                        });
  config.className = u"ConfigClass";
  // The chain is built from the bottom up: E is made first and each pass wraps it in a new parent,
  // ending as Config\A\B\C\D\E. applyDeletions removes it by its top key, A.
  Key chain = timedKey(u"E", hivebuild::kDefaultTime + 5 * kSecond, {{u"Leaf", 4, hivebuild::dword(5)}});
  for (const char16_t* name : {u"D", u"C", u"B", u"A"}) {
    Key parent = timedKey(name, hivebuild::kDefaultTime + 7 * kSecond);
    parent.subkeys.push_back(std::move(chain));
    chain = std::move(parent);
  }
  config.subkeys.push_back(std::move(chain));

  // These names cover Latin-1, characters beyond it and a surrogate pair. The trailing true on one
  // value asks for UTF-16 storage although its name would fit in Latin-1.
  Key names = timedKey(u"Names", hivebuild::kDefaultTime + 2 * kDay,
                       {
                           {u"Résumé", 1, hivebuild::sz(u"naïve café")},
                           {u"Ça va", 1, hivebuild::sz(u"stored as UTF-16"), true},
                           {u"表示名", 1, hivebuild::sz(u"日本語のテキスト")},
                           {u"😀", 4, hivebuild::dword(1)},
                       });
  // Advanced before each use, so every child gets its own time; the first, zeta, gets three days
  // and one second after the default.
  std::uint64_t time = hivebuild::kDefaultTime + 3 * kDay;
  for (const char16_t* name : {u"zeta", u"Café", u"日本語", u"_Tail", u"Привет", u"[Bracket]", u"Alpha", u"😀 Emoji",
                               u"beta", u"Ünïcödé"}) {
    names.subkeys.push_back(timedKey(name, time += kSecond, {{u"Name", 1, hivebuild::sz(name)}}));
  }
  // The last child's name fits in Latin-1, so this flag is what makes the builder store it as
  // UTF-16.
  names.subkeys.back().utf16Name = true;

  // Keys are added from 39 down to 0, so a sorted list cannot come out right by insertion order
  // alone.
  Key wide = timedKey(u"Wide", hivebuild::kDefaultTime + 4 * kDay);
  for (int i = 39; i >= 0; --i) {
    // Mixing "item" and "Item" shows whether sorting ignores case: a case-sensitive sort would put
    // every "Item" name first. Two digits keep text order equal to number order, and 3 gives
    // "item03", the key applyDeletions names.
    std::u16string name = (i % 3 == 0 ? u"item" : u"Item") + decodeUtf8(std::to_string(i / 10) + std::to_string(i % 10));
    std::vector<Value> values;
    if (i % 5 == 0) values.push_back({u"Index", 4, hivebuild::dword(static_cast<std::uint32_t>(i))});
    wide.subkeys.push_back(timedKey(name, hivebuild::kDefaultTime + static_cast<std::uint64_t>(i) * kSecond, values));
  }

  // Empty is added last but sorts between Config and Names, so sorted and unsorted hives differ at
  // the top level too.
  Key root = timedKey(u"", hivebuild::kDefaultTime, {{u"RootValue", 1, hivebuild::sz(u"at the root")}});
  root.subkeys.push_back(std::move(config));
  root.subkeys.push_back(std::move(names));
  root.subkeys.push_back(std::move(wide));
  root.subkeys.push_back(timedKey(u"Empty", hivebuild::kDefaultTime + 6 * kDay));
  return root;
}

struct OracleCase {
  // Also becomes the suffix of the test's name, so it must be unique and hold only letters, digits
  // or underscores.
  const char* label;
  BuildOptions options;
  bool deletions = false;  ///< delete some keys and values after building, as Windows does
};

// Matches the exact spelling, including case, and gives null when nothing matches. The pointer
// refers into key.subkeys and goes stale once that vector is changed.
Key* childNamed(Key& key, std::u16string_view name) {
  for (Key& sub : key.subkeys) {
    if (sub.name == name) return &sub;
  }
  return nullptr;
}

// Deletes a subtree from a list that may be split into an ri, a value with big data, a value with a
// non-ASCII name and a subtree five keys deep; prunes `tree` to what the hive then holds.
void applyDeletions(hivebuild::BuiltHive& hive, Key& tree) {
  // Each deletion here needs its twin on the tree below, or the expected text no longer describes
  // the hive. Removing Config\A takes all five keys down to E; with leaves of 8, item03 comes out
  // of the first leaf, which holds numbers 0 to 7.
  hivebuild::deleteKey(hive, u"Config\\A");
  hivebuild::deleteKey(hive, u"Wide\\item03");
  hivebuild::deleteValue(hive, u"Config", u"Big");
  hivebuild::deleteValue(hive, u"Names", u"Résumé");
  // Dereferenced without a null check, so oracleTree must keep these names. The reference stays
  // valid because only the contents of Config are erased, not the root's own list.
  Key& config = *childNamed(tree, u"Config");
  std::erase_if(config.subkeys, [](const Key& k) { return k.name == u"A"; });
  std::erase_if(config.values, [](const Value& v) { return v.name == u"Big"; });
  std::erase_if(childNamed(tree, u"Wide")->subkeys, [](const Key& k) { return k.name == u"item03"; });
  std::erase_if(childNamed(tree, u"Names")->values, [](const Value& v) { return v.name == u"Résumé"; });
}

// The oracle tree built with the case's options, and with its deletions applied.
std::vector<std::byte> buildCase(const OracleCase& oracleCase, Key& tree) {
  // The hive is built from the full tree before either is pruned, so deletion works on a hive that
  // really held the items. On return the tree describes the returned bytes, replacing whatever the
  // caller passed in.
  tree = oracleTree();
  hivebuild::BuiltHive hive = hivebuild::buildHive(tree, oracleCase.options);
  if (oracleCase.deletions) applyDeletions(hive, tree);
  return hive.bytes;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OracleCase; without it a failing case is printed as raw bytes.
void PrintTo(const OracleCase& oracleCase, std::ostream* out) { *out << oracleCase.label; }

class HiveBuilderOracle : public ::testing::TestWithParam<OracleCase> {};

// --- hivexsh ---------------------------------------------------------------------------------

// hivexsh quotes names and strings regedit-style: backslash before '"' and '\'.
std::string hivexQuoted(const std::string& text) {
  // The text say "hi" becomes "say \"hi\"", outer quotes included. Working byte by byte is right
  // for UTF-8, because bytes of multi-byte characters are all 0x80 or above and cannot equal a
  // quote or backslash.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A string value as hivex decodes it: UTF-16LE up to the first zero code unit.
std::string hivexString(const std::vector<std::byte>& data) {
  std::u16string text;
  // Testing i + 1 skips an odd last byte and copes with empty data. Data without a terminator is
  // read to its end.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const auto unit = static_cast<char16_t>(std::to_integer<unsigned>(data[i]) | (std::to_integer<unsigned>(data[i + 1]) << 8));
    if (unit == 0) break;
    text += unit;
  }
  return toUtf8(text);
}

// Builds the line "name"=data, with the form of the data chosen by type. The unnamed default value
// appears as "@".
std::string hivexValueLine(const Value& value) {
  std::string line = value.name.empty() ? "\"@\"" : hivexQuoted(toUtf8(value.name));
  line += '=';
  char buffer[32];
  switch (value.type) {
    case 1:
      return line + hivexQuoted(hivexString(value.data));
    case 2:
    case 6:
      // These two types keep their number in the text: Expand gives "Expand"=str(2):"%TEMP%\\x".
      return line + "str(" + std::to_string(value.type) + "):" + hivexQuoted(hivexString(value.data));
    case 4:
    case 5: {
      std::uint32_t number = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        // Type 4 is read from the first byte up and type 5 from the last byte down, so both give
        // the logical number: bytes 01 02 03 04 of type 5 give dword:01020304. The data must hold
        // at least four bytes.
        const unsigned byte = std::to_integer<unsigned>(value.data[value.type == 4 ? i : 3 - i]);
        number |= static_cast<std::uint32_t>(byte) << (8 * i);
      }
      std::snprintf(buffer, sizeof buffer, "dword:%08x", number);
      return line + buffer;
    }
    default:
      // Every other type is shown in hex, multi-strings and 64-bit numbers included. Small gives
      // "Small"=hex(3):01,02, and a value without data ends right after the colon.
      line += "hex(" + std::to_string(value.type) + "):";
      for (std::size_t i = 0; i < value.data.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, i == 0 ? "%02x" : ",%02x", std::to_integer<unsigned>(value.data[i]));
        line += buffer;
      }
      return line;
  }
}

// hivexsh's ls sorts with strcasecmp: ASCII letters folded, other bytes compared as they are.
bool asciiCaseLess(const std::string& a, const std::string& b) {
  // Taking unsigned char makes UTF-8 bytes sort after ASCII instead of as negative numbers.
  // Folding to lower case puts "[Bracket]" and "_Tail" before "Alpha", the reverse of upperLess,
  // so the two comparisons cannot stand in for each other.
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return lower(static_cast<unsigned char>(x)) < lower(static_cast<unsigned char>(y)); });
}

// One "cd", "lsval", "ls" per key, and the text hivexsh should print for them.
void appendHivexScript(const Key& key, const std::string& path, std::string& script, std::vector<std::string>& expected) {
  // Each cd gives the full path from the root, so the script never has to step back up; the root
  // itself is "cd \".
  script += "cd \\" + path + "\nlsval\nls\n";
  // Values are expected in tree order, while the child names below are sorted.
  for (const Value& value : key.values) expected.push_back(hivexValueLine(value));
  std::vector<std::string> children;
  for (const Key& sub : key.subkeys) children.push_back(toUtf8(sub.name));
  std::sort(children.begin(), children.end(), asciiCaseLess);
  expected.insert(expected.end(), children.begin(), children.end());
  // The order of this walk is free, because script and expected text grow together and each key's
  // commands match its own lines.
  for (const Key& sub : key.subkeys) {
    // A child of the root takes its bare name, since the script already puts one backslash before
    // the path.
    appendHivexScript(sub, path.empty() ? toUtf8(sub.name) : path + "\\" + toUtf8(sub.name), script, expected);
  }
}

TEST_P(HiveBuilderOracle, HivexshReadsEveryKeyAndValue) {
  if (!hostHasProgram("hivexsh")) GTEST_SKIP() << "hivexsh not installed (apt-get install libhivex-bin)";
  const TempDir dir;
  Key tree;
  // buildCase fills tree as a side effect here, so the script can be made only after this
  // statement.
  ASSERT_TRUE(hivebuild::writeFile((dir.path / "hive").string(), buildCase(GetParam(), tree)));

  std::string script;
  std::vector<std::string> expected;
  appendHivexScript(tree, "", script, expected);
  // The stream is a temporary that closes at the end of the statement, so the script is fully on
  // disk before hivexsh starts.
  std::ofstream(dir.path / "script", std::ios::binary) << script;

  // LC_ALL=C limits case folding to ASCII letters, which asciiCaseLess counts on. The single
  // quotes work for paths that contain none themselves.
  const std::string command = "LC_ALL=C hivexsh -f '" + hostPath(dir.path / "script") + "' '" +
                              hostPath(dir.path / "hive") + "' >'" + hostPath(dir.path / "out") + "' 2>'" +
                              hostPath(dir.path / "err") + "'";
  EXPECT_EQ(runHostCommand(command), 0);
  // Catches complaints that hivexsh prints while still exiting with 0.
  EXPECT_EQ(readText(dir.path / "err"), "");
  expectSameLines(splitLines(readText(dir.path / "out")), expected);
}

// --- reglookup -------------------------------------------------------------------------------

bool plainAscii(std::u16string_view name) {
  // Stricter than ASCII: commas, slashes and percent signs are refused too, which keeps paths
  // clear of the separators and escapes in reglookup's output.
  return std::all_of(name.begin(), name.end(), [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ' ||
           c == u'_' || c == u'[' || c == u']';
  });
}

std::string formatFileTime(std::uint64_t fileTime) {
  // FILETIME counts from 1601, which is 11,644,473,600 seconds before 1970. The divisions round
  // toward zero, so the time must be 1970 or later.
  const std::int64_t seconds = static_cast<std::int64_t>(fileTime / kSecond) - 11'644'473'600;
  const std::int64_t days = seconds / 86400;
  const std::int64_t daySeconds = seconds % 86400;
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  const std::int64_t z = days + 719468;
  // An era is 400 years, or 146097 days, counted from 1 March of year 0. For 1970-01-01, z is
  // 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which gives day 1, month 1 and year
  // 1970.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // Years here start in March, which puts the leap day last. Values 10 and 11 of mp are January
  // and February, and belong to the next calendar year, hence the added 1 below.
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[96];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(daySeconds / 3600),
                static_cast<long long>(daySeconds / 60 % 60), static_cast<long long>(daySeconds % 60));
  return text;
}

// Windows orders a list by upper-cased name; for plain ASCII names that is ASCII upper-casing.
bool upperLess(const Key* a, const Key* b) {
  // Upper-casing leaves '[' and '_' above the letters: the plain names under Names sort as Alpha,
  // beta, zeta, [Bracket], _Tail. Non-ASCII names are not folded, but expectedKeyLines drops them
  // after sorting.
  auto upper = [](char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; };
  return std::lexicographical_compare(a->name.begin(), a->name.end(), b->name.begin(), b->name.end(),
                                      [&](char16_t x, char16_t y) { return upper(x) < upper(y); });
}

// "path,KEY,mtime,class" for every key whose path is plain ASCII, in stored list order.
void expectedKeyLines(const Key& key, const std::string& path, bool sorted, std::vector<std::string>& out) {
  // Only the root prints as "/"; its children receive the empty path and become "/Config" and so
  // on. A key without a class ends in a bare comma.
  out.push_back((path.empty() ? "/" : path) + ",KEY," + formatFileTime(key.lastWriteTime) + "," + toUtf8(key.className));
  std::vector<const Key*> children;
  // Sorting pointers leaves the tree in its own order and copies no subtrees.
  for (const Key& sub : key.subkeys) children.push_back(&sub);
  if (sorted) std::stable_sort(children.begin(), children.end(), upperLess);
  for (const Key* sub : children) {
    // Skipping a key skips everything beneath it, since each path below would contain its name.
    if (plainAscii(sub->name)) expectedKeyLines(*sub, path + "/" + toUtf8(sub->name), sorted, out);
  }
}

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  // getline yields no field after a final comma, so "a,b," would give two fields. Key rows without
  // a class end that way and would miss the count of nine.
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

TEST_P(HiveBuilderOracle, ReglookupSeesKeyOrderTimesClassesAndSecurity) {
  if (!hostHasProgram("reglookup")) GTEST_SKIP() << "reglookup not installed (apt-get install reglookup)";
  const TempDir dir;
  Key tree;
  ASSERT_TRUE(hivebuild::writeFile((dir.path / "hive").string(), buildCase(GetParam(), tree)));

  // -s adds the owner, group, SACL, DACL and class columns; -H leaves out the header row.
  const std::string command =
      "reglookup -s -H '" + hostPath(dir.path / "hive") + "' >'" + hostPath(dir.path / "out") + "' 2>/dev/null";
  EXPECT_EQ(runHostCommand(command), 0);

  // Columns: path, type, value, mtime, owner, group, SACL, DACL, class.
  std::vector<std::string> keys;
  for (const std::string& line : splitLines(readText(dir.path / "out"))) {
    const std::vector<std::string> fields = splitFields(line);
    // Drops value rows and rows with a percent escape, which is how non-ASCII paths appear. A
    // plain key lost this way still shows as a difference in the final comparison.
    if (fields.size() != 9 || fields[1] != "KEY" || line.find('%') != std::string::npos) continue;
    keys.push_back(fields[0] + ",KEY," + fields[3] + "," + fields[8]);
    // The owner is the built-in Administrators group and the group is the local System account.
    EXPECT_EQ(fields[4] + " " + fields[5], "S-1-5-32-544 S-1-5-18") << line;
  }
  std::vector<std::string> expected;
  // The expected order follows the case's own sort setting, so the unsorted case expects insertion
  // order.
  expectedKeyLines(tree, "", GetParam().options.sortSubkeys, expected);
  expectSameLines(keys, expected);
}

// A riLeafSize of 0 keeps each list as a single leaf.
BuildOptions options(ListKind kind, std::size_t riLeafSize, std::uint32_t minorVersion, bool sorted = true) {
  BuildOptions result;
  result.listKind = kind;
  result.riLeafSize = riLeafSize;
  result.minorVersion = minorVersion;
  result.sortSubkeys = sorted;
  return result;
}

// With leaves of 8, the 40 subkeys of Wide fill five leaves and the 10 of Names take two. The last
// two cases repeat an earlier layout with deletions, so a failure in them alone points to the
// deletion code.
INSTANTIATE_TEST_SUITE_P(Lists, HiveBuilderOracle,
                         ::testing::Values(OracleCase{"LhRi", options(ListKind::Lh, 8, 5)},
                                           OracleCase{"LfRi", options(ListKind::Lf, 8, 4)},
                                           OracleCase{"LiVersion3", options(ListKind::Li, 0, 3)},
                                           OracleCase{"Unsorted", options(ListKind::Lh, 0, 5, false)},
                                           OracleCase{"LhRiDeleted", options(ListKind::Lh, 8, 5), true},
                                           OracleCase{"LiDeleted", options(ListKind::Li, 0, 3), true}),
                         [](const ::testing::TestParamInfo<OracleCase>& param) { return std::string(param.param.label); });

}  // namespace
