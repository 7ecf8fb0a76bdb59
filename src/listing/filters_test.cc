/*
 * Checks the filters from the bottom up: text matching first, then the search subject and the
 * date, then how the verdicts combine for a value and for a key. The larger tests run a table of
 * cases under SCOPED_TRACE, so a failure names its row. Options are built in memory by searchFor
 * and searchOptions, and no registry source is opened. Key-name verdicts are mostly passed in as
 * plain booleans, which keeps the combining rules apart from the matching.
 */
#include "listing/filters.h"

#include <gtest/gtest.h>

#include "text/utf.h"

using namespace std::literals;

namespace {

// The group defaults to 0 for tests with a single target, where its number makes no difference.
SearchSpec searchFor(std::u16string text, bool caseSensitive, bool exact, std::int32_t group = 0) {
  SearchSpec s;
  s.text = std::move(text);
  s.caseSensitive = caseSensitive;
  s.exact = exact;
  s.group = group;
  return s;
}

}  // namespace

TEST(MatchText, SubstringExactPiecewiseAndFolding) {
  struct Case {
    std::u16string subject;
    std::u16string value;
    bool caseSensitive;
    bool exact;
    bool piecewise;
    bool expected;
  };
  // One number in three notations, decimal, grouped and hexadecimal, as tab-separated pieces:
  // 1234567 is 0x12D687.
  const std::u16string dword = u"1234567\t1,234,567\t0x0012D687";
  // The last rows pin the edges of the folding. "@" and "`" lie 0x20 apart, just as "A" and "a"
  // do, and so do "[" and "{"; a range check that is off by one at either end would make them
  // equal. In the first accented row the T folds, but the capital accented letter still has to
  // differ from the small one.
  const Case cases[] = {
      // An empty value matches nothing, not even an empty subject or an empty piece.
      {u"abc", u"", false, false, false, false},
      {u"", u"", false, true, false, false},
      {u"a\t\tb", u"", true, true, true, false},
      // Substring search: anywhere, tabs included, piecewise plays no part.
      {dword, u"234", false, false, true, true},
      {dword, u"7\t1,2", false, false, true, true},
      {u"SubKey", u"key", false, false, false, true},
      {u"SubKey", u"key", true, false, false, false},
      {u"ab", u"abc", false, false, false, false},
      {u"aab", u"ab", true, false, false, true},
      // Exact search over the whole subject.
      {u"Sub", u"sub", false, true, false, true},
      {u"Sub", u"sub", true, true, false, false},
      {u"SubKey", u"Sub", false, true, false, false},
      {u"one\ttwo", u"one\ttwo", false, true, false, true},
      // Exact and piecewise: any one tab-separated piece.
      {dword, u"1234567", false, true, true, true},
      {dword, u"1,234,567", false, true, true, true},
      {dword, u"0x0012d687", false, true, true, true},
      {dword, u"0x0012d687", true, true, true, false},
      {dword, u"12345", false, true, true, false},
      {u"one\ttwo", u"one\ttwo", false, true, true, false},
      {u"one\ttwo", u"two", false, true, true, true},
      {u"a\t", u"a", false, true, true, true},
      {u"Software\tSub\tInner", u"sub", false, true, true, true},
      {u"Software\tSubKey", u"sub", false, true, true, false},
      // Only A-Z fold: not accented letters, nor the neighbours of the letter ranges.
      {u"\u00C9t\u00E9", u"\u00E9T\u00E9", false, true, false, false},
      {u"\u00E9T\u00E9", u"\u00E9t\u00E9", false, true, false, true},
      {u"[x]", u"{x}", false, false, false, false},
      {u"@", u"`", false, true, false, false},
      {u"ZZ", u"zz", false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.subject) + " / " + toUtf8(c.value) + (c.caseSensitive ? " c" : "") +
                 (c.exact ? " e" : "") + (c.piecewise ? " piecewise" : ""));
    EXPECT_EQ(matchText(searchFor(c.value, c.caseSensitive, c.exact), c.subject, c.piecewise), c.expected);
  }
}

TEST(KeySearchSubject, PathWithTabsOrLastComponent) {
  struct Case {
    bool includesSubkeys;
    std::u16string keyPath;
    std::u16string fullPath;
    std::u16string expected;
  };
  const Case cases[] = {
      {true, u"Software\\Sample\\Inner", u"HKEY_CURRENT_USER\\Software\\Sample\\Inner", u"Software\tSample\tInner"},
      {true, u"", u"HKEY_HIVE", u""},
      {false, u"Software\\Sample", u"HKEY_CURRENT_USER\\Software\\Sample", u"Sample"},
      {false, u"", u"HKEY_LOCAL_MACHINE", u"HKEY_LOCAL_MACHINE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(toUtf8(c.fullPath));
    ListingOptions options;
    options.keySearchIncludesSubkeys = c.includesSubkeys;
    // The text already there must survive, which shows that the subject is appended and not
    // assigned.
    std::u16string out = u">";
    appendKeySearchSubject(options, c.keyPath, c.fullPath, out);
    EXPECT_EQ(toUtf8(out), toUtf8(u">" + c.expected));
  }
}

TEST(KeyPassesDate, AtOrAfterTheGivenTime) {
  ListingOptions options;
  // With no date given even a time of 0 passes, so the comparison is not reached.
  EXPECT_TRUE(keyPassesDate(options, 0));
  options.dateGiven = true;
  options.modifiedSince = 133'537'212'000'000'000ull;
  EXPECT_TRUE(keyPassesDate(options, 133'537'212'000'000'000ull));
  EXPECT_TRUE(keyPassesDate(options, 133'537'212'000'000'001ull));
  // One unit before the limit fails, while the limit itself passed above: the bound is inclusive.
  EXPECT_FALSE(keyPassesDate(options, 133'537'211'999'999'999ull));
}

namespace {

// Targets named by the letters k, n, d with their "/f" ordinals; -1 leaves a target off.
ListingOptions searchOptions(std::int32_t kGroup, std::int32_t nGroup, std::int32_t dGroup) {
  // Each target searches for its own capital letter, exactly and case-sensitively, so a test can
  // make one target hit or miss without touching the others.
  ListingOptions options;
  if (kGroup >= 0) {
    options.inKeyNames = true;
    options.keyNameSearch = searchFor(u"K", true, true, kGroup);
  }
  if (nGroup >= 0) {
    options.inValueNames = true;
    options.valueNameSearch = searchFor(u"N", true, true, nGroup);
  }
  if (dGroup >= 0) {
    options.inData = true;
    options.dataSearch = searchFor(u"D", true, true, dGroup);
  }
  return options;
}

}  // namespace

TEST(ValuePasses, TargetsOfOneOptionAreAlternativesOptionsAreAllRequired) {
  struct Row {
    const char* what;
    std::int32_t kGroup, nGroup, dGroup;
    // The expected result written as a plain formula over the three verdicts, independent of the
    // loops in valuePasses. Parameters left unnamed belong to targets that are off and must not
    // influence the outcome.
    bool (*rule)(bool k, bool n, bool d);
  };
  const Row rows[] = {
      {"k n d one option", 0, 0, 0, [](bool k, bool n, bool d) { return k || n || d; }},
      {"k n | d", 0, 0, 1, [](bool k, bool n, bool d) { return (k || n) && d; }},
      {"k d | n", 0, 1, 0, [](bool k, bool n, bool d) { return (k || d) && n; }},
      {"n d | k", 1, 0, 0, [](bool k, bool n, bool d) { return k && (n || d); }},
      {"three options", 0, 1, 2, [](bool k, bool n, bool d) { return k && n && d; }},
      {"k | n", 0, 1, -1, [](bool k, bool n, bool) { return k && n; }},
      {"n d", -1, 3, 3, [](bool, bool n, bool d) { return n || d; }},
      {"d alone", -1, -1, 0, [](bool, bool, bool d) { return d; }},
      {"k alone", 0, -1, -1, [](bool k, bool, bool) { return k; }},
  };
  for (const Row& row : rows) {
    const ListingOptions options = searchOptions(row.kGroup, row.nGroup, row.dGroup);
    // Counts through all eight combinations of the three verdicts, one bit for each target.
    for (int bits = 0; bits < 8; ++bits) {
      const bool k = (bits & 1) != 0, n = (bits & 2) != 0, d = (bits & 4) != 0;
      SCOPED_TRACE(std::string(row.what) + " K=" + std::to_string(k) + " N=" + std::to_string(n) +
                   " D=" + std::to_string(d));
      // The key verdict is handed over directly, while the other two come from real matching.
      // "x\tD" hits only because the data is compared piece by piece: as a whole it differs from
      // "D".
      EXPECT_EQ(valuePasses(options, k, n ? u"N" : u"x", typeStrings, d ? u"x\tD" : u"x\ty"), row.rule(k, n, d));
    }
  }
}

TEST(ValuePasses, TypeFilterComesFirst) {
  ListingOptions options;
  options.typeGiven = true;
  // The filter is a bit mask, so a value passes when its type class is any one of the bits set.
  options.typeFilter = typeStrings | typeBinary;
  EXPECT_TRUE(valuePasses(options, false, u"v", typeStrings, u""));
  EXPECT_TRUE(valuePasses(options, false, u"v", typeBinary, u""));
  EXPECT_FALSE(valuePasses(options, false, u"v", typeNumbers, u""));
  EXPECT_FALSE(valuePasses(options, false, u"v", typeOther, u""));

  options.inValueNames = true;
  options.valueNameSearch = searchFor(u"v", false, false);
  // The name would match, but the type is refused first; both conditions have to hold.
  EXPECT_FALSE(valuePasses(options, false, u"v", typeNumbers, u""));
  EXPECT_TRUE(valuePasses(options, false, u"v", typeStrings, u""));
  // The reverse case: the type is accepted and the name fails the search.
  EXPECT_FALSE(valuePasses(options, false, u"w", typeStrings, u""));

  // Without any filter even the type class refused above passes.
  EXPECT_TRUE(valuePasses(ListingOptions{}, false, u"v", typeOther, u""));
}

TEST(KeyNameHit, OnlyAKeyNameOptionWithoutOtherOptionsDecides) {
  struct Case {
    const char* what;
    ListingOptions options;
    bool onMatch;
    // What keyNameHit returns when the name did not match. It is true only in the row without a
    // filter, where the verdict is not consulted.
    bool onMiss;
  };
  // A matching key name cannot decide here, because the type filter still waits for a value.
  ListingOptions typed = searchOptions(0, -1, -1);
  typed.typeGiven = true;
  typed.typeFilter = typeStrings;
  ListingOptions typeOnly;
  typeOnly.typeGiven = true;
  typeOnly.typeFilter = typeStrings;
  // In "k and n, later d" the name satisfies group 0, but the data target in group 1 is open, so
  // both results are false. With all three in group 0 the name is enough.
  const Case cases[] = {
      {"no filter: every key", ListingOptions{}, true, true},
      {"type filter only", typeOnly, false, false},
      {"k alone", searchOptions(0, -1, -1), true, false},
      {"k n d from one option", searchOptions(0, 0, 0), true, false},
      {"k, later n", searchOptions(0, 1, -1), false, false},
      {"k and n, later d", searchOptions(0, 0, 1), false, false},
      {"k with type filter", typed, false, false},
      {"n alone", searchOptions(-1, 0, -1), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(keyNameHit(c.options, true), c.onMatch);
    EXPECT_EQ(keyNameHit(c.options, false), c.onMiss);
  }
}

TEST(KeyNameMatches, PiecewiseOnlyWithTheSLetter) {
  ListingOptions options = searchOptions(0, -1, -1);
  options.keyNameSearch = searchFor(u"sub", false, true);
  // Without the s letter the whole subject is compared with "sub", and the tabs do not divide it.
  EXPECT_FALSE(keyNameMatches(options, u"Software\tSub\tInner"));
  options.keySearchIncludesSubkeys = true;
  EXPECT_TRUE(keyNameMatches(options, u"Software\tSub\tInner"));
  // A piece must be equal, not merely begin with the search text: "SubKey" is longer than "sub".
  EXPECT_FALSE(keyNameMatches(options, u"Software\tSubKey"));
  // The same subject matched a moment ago, so the false below comes from the switched-off target
  // alone.
  options.inKeyNames = false;
  EXPECT_FALSE(keyNameMatches(options, u"Software\tSub\tInner"));
}
