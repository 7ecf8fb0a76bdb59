/*
 * Builds pairs of small registry hives in memory, compares them and checks the exact output as
 * text, as JSON lines and as a registry patch. All tests but the one of pairNames go through the
 * Comparison fixture: its constructor opens both hives, and each compare call empties the memory
 * writer, sets the options for the wanted form, runs compareTrees and returns the result as UTF-8.
 * One fixture can therefore be run several times with other paths or forms. Filters and sorting
 * are set on its options between construction and that call.
 */
#include "compare/compare.h"
#include "compare/compare_walk.h"

#include <gtest/gtest.h>

#include "listing/context.h"
#include "support/hive_builder.h"
#include "text/utf.h"

using namespace hivebuild;

namespace {

// Key times count units of 100 nanoseconds, so ten million of them make a second.
constexpr std::uint64_t kSecond = 10'000'000;
constexpr std::uint64_t kMarch = 133'537'680'000'000'000ull;  // 2024-03-01 12:00:00 UTC
// 62 days after 1 March: 31 reach 1 April, 30 more 1 May, and the last one gives 2024-05-02
// 12:00:00, the later time in the expected texts.
constexpr std::uint64_t kMay = kMarch + 62ull * 86400 * kSecond;

// The time defaults to kMarch, so two keys built without one agree and give no <Modified> lines; a
// test passes another time only where the times are to differ.
Key key(std::u16string name, std::vector<Value> values = {}, std::vector<Key> subkeys = {},
        std::uint64_t time = kMarch) {
  Key k;
  k.name = std::move(name);
  k.lastWriteTime = time;
  k.values = std::move(values);
  k.subkeys = std::move(subkeys);
  return k;
}

// The top key has no name of its own; the paths in the output begin with options.rootName instead.
// Its time is the same on both sides, so it gets no block itself.
Key root(std::vector<Key> subkeys) { return key(u"", {}, std::move(subkeys)); }

// Two hives compared in memory, from the same path on both sides, in UTC.
struct Comparison {
  // The order of the members matters: they are initialised from the top down, so the options,
  // sources and writer exist before the listing is given them, and they are destroyed from the
  // bottom up, so the images outlive the sources opened on them.
  std::vector<std::byte> baseImage;
  std::vector<std::byte> currentImage;
  ListingOptions options;
  RegistrySource baseSource;
  RegistrySource currentSource;
  OutputWriter writer;
  ListingContext listing;

  // Both hives are built with the same build options. The root name and the writer's settings are
  // filled in by the body, after the listing was initialised, so the listing has to see later
  // changes of the members it was given.
  Comparison(const Key& base, const Key& current, const BuildOptions& build = {})
      : baseImage(buildHive(base, build).bytes),
        currentImage(buildHive(current, build).bytes),
        listing{.options = options, .source = currentSource, .writer = writer, .progress = {}} {
    // EXPECT and not ASSERT: the latter returns from the function on failure, which googletest
    // does not allow in a constructor.
    EXPECT_EQ(openHiveImage(baseSource, baseImage), ERROR_SUCCESS);
    EXPECT_EQ(openHiveImage(currentSource, currentImage), ERROR_SUCCESS);
    options.rootName = u"HKEY_HIVE";
    options.includeSubkeys = true;
    writer.sink = SinkKind::Memory;
    writer.stdoutKind = writer.stderrKind = StreamKind::Captured;
  }
  // The body runs before any member is destroyed, so both sources are closed while their images
  // still exist.
  ~Comparison() {
    closeHive(baseSource);
    closeHive(currentSource);
  }

  // The path is relative to the root and the same on both sides; an empty one compares the whole
  // hives. Passing false for one side's existence presents the start key as missing there,
  // whatever the hive holds.
  std::string compare(std::u16string path = u"", CompareForm form = CompareForm::Text, bool baseExists = true,
                      bool currentExists = true) {
    // Without this the text of an earlier call on the same fixture would stand in front of the new
    // one.
    writer.memory.clear();
    options.jsonLines = form == CompareForm::Json;
    options.regFile = form == CompareForm::RegFile;
    prepareWriter(writer, options);
    // Left true by an earlier call, this would put an empty line in front of the first block.
    listing.blockWritten = false;
    CompareContext context{.listing = listing, .baseline = baseSource, .form = form, .baselinePath = u"/b.hiv"};
    // For the path "S" this gives HKEY_HIVE\S; for an empty path the root name stays alone, with
    // no backslash after it.
    std::u16string full = options.rootName;
    if (!path.empty()) {
      full.push_back(u'\\');
      full.append(path);
    }
    compareTrees(context, {path, full, baseExists, path, full, currentExists});
    return toUtf8(writer.memory);
  }
};

// The example, one level down, with a subtree removed below a removed key.
Key tidewaterBase() {
  return root({key(u"Software", {}, {key(u"Tidewater", {{u"Version", 1, sz(u"1.0")}, {u"Legacy", 1, sz(u"yes")}},
                                         {key(u"Cache", {}, {key(u"Old")})})})});
}
// Against the base, Version changes its data, Channel is new, Legacy is gone and Plugins stands
// where Cache was. Software has the same time and no values on both sides, so it is walked through
// without a block.
Key tidewaterCurrent() {
  return root({key(u"Software", {},
                   {key(u"Tidewater", {{u"Version", 1, sz(u"1.1")}, {u"Channel", 4, dword(2)}},
                        {key(u"Plugins", {{u"", 1, sz(u"enabled")}}, {}, kMay)}, kMay)})});
}

}  // namespace

// What the current has comes first, in its own order, and what only the baseline has follows:
// Legacy after Channel, Cache after Plugins. Sorting by name would put Cache before Plugins, so
// the expected text tells the two orders apart.
TEST(Compare, AddedRemovedAndChangedKeysInTheCurrentsOrder) {
  Comparison c(tidewaterBase(), tidewaterCurrent());
  EXPECT_EQ(c.compare(),
            " [HKEY_HIVE\\Software\\Tidewater]\n"
            "-<Modified> 2024/03/01 12:00:00\n"
            "+<Modified> 2024/05/02 12:00:00\n"
            "-(REG_SZ) Version = 1.0\n"
            "+(REG_SZ) Version = 1.1\n"
            "+(REG_DWORD) Channel = 2 (0x00000002)\n"
            "-(REG_SZ) Legacy = yes\n\n"
            "+[HKEY_HIVE\\Software\\Tidewater\\Plugins]\n"
            "+<Modified> 2024/05/02 12:00:00\n"
            "+(REG_SZ) (@) = enabled\n\n"
            "-[HKEY_HIVE\\Software\\Tidewater\\Cache]\n"
            "-<Modified> 2024/03/01 12:00:00\n\n"
            "-[HKEY_HIVE\\Software\\Tidewater\\Cache\\Old]\n"
            "-<Modified> 2024/03/01 12:00:00\n");
  // The other way round everything turns over, and a hive against itself shows nothing.
  Comparison back(tidewaterCurrent(), tidewaterBase());
  // Only one header is looked for here: Cache, removed above, has to turn up as added.
  EXPECT_NE(back.compare().find("+[HKEY_HIVE\\Software\\Tidewater\\Cache]\n"), std::string::npos);
  Comparison same(tidewaterCurrent(), tidewaterCurrent());
  EXPECT_EQ(same.compare(), "");
}

// All times are equal, so no <Modified> lines appear. App and APP are one key with two headers,
// and its class exists in the baseline alone, which gives a single minus line. Same and same hold
// equal data, yet the case of the name is enough to show both lines.
TEST(Compare, CaseRenamesClassesAndEveryLineOfAValueMarked) {
  Key base = key(u"App", {{u"list", 7, multiSz({u"a", u"b"})}, {u"Same", 1, sz(u"x")}});
  base.className = u"Old";
  Key current = key(u"APP", {{u"LIST", 7, multiSz({u"a", u"c"})}, {u"same", 1, sz(u"x")}});
  Key unclassed = key(u"Lower", {}, {}, kMarch);
  // A copy that differs in nothing but the class, to show that this alone makes a key count as
  // changed.
  Key classed = unclassed;
  classed.className = u"New";
  Comparison c(root({base, unclassed}), root({current, classed}));
  EXPECT_EQ(c.compare(),
            "-[HKEY_HIVE\\App]\n+[HKEY_HIVE\\APP]\n"
            "-<Class> Old\n"
            "-(REG_MULTI_SZ) list = \n-\ta\n-\tb\n"
            "+(REG_MULTI_SZ) LIST = \n+\ta\n+\tc\n"
            "-(REG_SZ) Same = x\n+(REG_SZ) same = x\n\n"
            " [HKEY_HIVE\\Lower]\n+<Class> New\n");
}

// Equal names pair first with first and second with second: Dup with dup, DUP with Dup. Within the
// first pair v = 1 meets v = 1 and shows nothing, while V = 2 meets v = 3. The second pair has
// equal values, so its two headers stand alone; a and b match despite their different places.
TEST(Compare, DuplicateAndUnorderedNamesArePairedInOrder) {
  // A damaged hive: two subkeys of one name, lists out of order, two values of one name.
  Key base = root({key(u"b"), key(u"Dup", {{u"v", 4, dword(1)}, {u"V", 4, dword(2)}}), key(u"a"),
                   key(u"DUP", {{u"x", 4, dword(1)}})});
  Key current = root({key(u"a"), key(u"dup", {{u"v", 4, dword(1)}, {u"v", 4, dword(3)}}), key(u"b"),
                      key(u"Dup", {{u"x", 4, dword(1)}})});
  // Keeps the subkeys in the order written above, which the test needs.
  BuildOptions unsorted;
  unsorted.sortSubkeys = false;
  Comparison c(base, current, unsorted);
  EXPECT_EQ(c.compare(),
            "-[HKEY_HIVE\\Dup]\n+[HKEY_HIVE\\dup]\n"
            "-(REG_DWORD) V = 2 (0x00000002)\n+(REG_DWORD) v = 3 (0x00000003)\n\n"
            "-[HKEY_HIVE\\DUP]\n+[HKEY_HIVE\\Dup]\n");
}

TEST(Compare, FiltersNeverMakeARecordLookAddedOrRemoved) {
  // Keep is equal on both sides and must not show under any filter; Gone is in the baseline only,
  // and Name changes from a string to a number. Quiet has one value with new data. Both keys get a
  // later time.
  const Key base = root({key(u"K", {{u"Keep", 1, sz(u"same")}, {u"Gone", 1, sz(u"old")}, {u"Name", 1, sz(u"a")}}),
                         key(u"Quiet", {{u"Other", 1, sz(u"1")}})});
  const Key current = root({key(u"K", {{u"Keep", 1, sz(u"same")}, {u"Name", 4, dword(7)}}, {}, kMay),
                            key(u"Quiet", {{u"Other", 1, sz(u"2")}}, {}, kMay)});
  struct Row {
    const char* name;
    void (*set)(ListingOptions&);
    const char* expected;
  };
  // One side passing a filter is enough for the pair to be compared and shown with both its lines.
  // A key left without a passing value gives no block even though its time changed, as Quiet under
  // the search for "old". The row "date after both" asks for one unit past the later time, so
  // nothing remains.
  const Row rows[] = {
      // Only the baseline's Name is a string: it takes part, and is compared with the current's.
      {"type", [](ListingOptions& o) { o.typeGiven = true; o.typeFilter = typeStrings; },
       " [HKEY_HIVE\\K]\n-<Modified> 2024/03/01 12:00:00\n+<Modified> 2024/05/02 12:00:00\n"
       "-(REG_SZ) Name = a\n+(REG_DWORD) Name = 7 (0x00000007)\n-(REG_SZ) Gone = old\n\n"
       " [HKEY_HIVE\\Quiet]\n-<Modified> 2024/03/01 12:00:00\n+<Modified> 2024/05/02 12:00:00\n"
       "-(REG_SZ) Other = 1\n+(REG_SZ) Other = 2\n"},
      {"data found on one side", [](ListingOptions& o) { o.inData = true; o.dataSearch = {u"old", false, false, 0}; },
       " [HKEY_HIVE\\K]\n-<Modified> 2024/03/01 12:00:00\n+<Modified> 2024/05/02 12:00:00\n"
       "-(REG_SZ) Gone = old\n"},
      {"value name", [](ListingOptions& o) { o.inValueNames = true; o.valueNameSearch = {u"name", false, true, 0}; },
       " [HKEY_HIVE\\K]\n-<Modified> 2024/03/01 12:00:00\n+<Modified> 2024/05/02 12:00:00\n"
       "-(REG_SZ) Name = a\n+(REG_DWORD) Name = 7 (0x00000007)\n"},
      // The later time passes: the removed value is shown though the baseline's time is older.
      {"date", [](ListingOptions& o) { o.dateGiven = true; o.modifiedSince = kMay; o.inData = true;
                                       o.dataSearch = {u"old", false, false, 0}; },
       " [HKEY_HIVE\\K]\n-<Modified> 2024/03/01 12:00:00\n+<Modified> 2024/05/02 12:00:00\n"
       "-(REG_SZ) Gone = old\n"},
      {"date after both", [](ListingOptions& o) { o.dateGiven = true; o.modifiedSince = kMay + 1; }, ""},
      {"key name", [](ListingOptions& o) { o.inKeyNames = true; o.keyNameSearch = {u"quiet", false, true, 0}; },
       " [HKEY_HIVE\\Quiet]\n-<Modified> 2024/03/01 12:00:00\n+<Modified> 2024/05/02 12:00:00\n"
       "-(REG_SZ) Other = 1\n+(REG_SZ) Other = 2\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new fixture for each row, since the filters a row sets would otherwise stay on for the
    // next.
    Comparison c(base, current);
    row.set(c.options);
    EXPECT_EQ(c.compare(), row.expected);
  }
}

// Both sides store b before a, and the current stores its unnamed value last; sorted, the unnamed
// one comes first, then a and b, with each pair's two lines kept together.
TEST(Compare, SortedValuesAndAStartKeyOnOneSideOnly) {
  const Key base = root({key(u"S", {{u"b", 4, dword(1)}, {u"a", 4, dword(1)}})});
  const Key current = root({key(u"S", {{u"b", 4, dword(2)}, {u"a", 4, dword(2)}, {u"", 1, sz(u"d")}})});
  Comparison c(base, current);
  c.options.sortValueNames = true;
  EXPECT_EQ(c.compare(u"S"),
            " [HKEY_HIVE\\S]\n+(REG_SZ) (@) = d\n-(REG_DWORD) a = 1 (0x00000001)\n+(REG_DWORD) a = 2 (0x00000002)\n"
            "-(REG_DWORD) b = 1 (0x00000001)\n+(REG_DWORD) b = 2 (0x00000002)\n");
  // With the start key missing in the baseline, the key is written whole as added, time included,
  // though the hive does hold it.
  EXPECT_EQ(c.compare(u"S", CompareForm::Text, false, true),
            "+[HKEY_HIVE\\S]\n+<Modified> 2024/03/01 12:00:00\n+(REG_SZ) (@) = d\n"
            "+(REG_DWORD) a = 2 (0x00000002)\n+(REG_DWORD) b = 2 (0x00000002)\n");
  // The first 20 characters are the header, its line feed and the start of the time line: enough
  // to see that the key is taken as removed.
  EXPECT_EQ(c.compare(u"S", CompareForm::Text, true, false).substr(0, 20), "-[HKEY_HIVE\\S]\n-<Mod");
}

// "before" holds only what differs: Case appears there by name because its case changed, v does
// not. The value odd is a string of a single byte, half a UTF-16 unit, so its bytes are given as
// "raw" too. An added key has no "before", and an empty list when it has no values.
TEST(Compare, JsonRecordsSayWhatChangedAndWhatWasBefore) {
  Key base = key(u"App", {{u"v", 1, sz(u"1")}, {u"odd", 1, bytesOf({0x41})}, {u"Case", 4, dword(1)}});
  base.className = u"Cls";
  // One unit later than the baseline, which shows as the last of the seven decimals in the JSON
  // time.
  Key current =
      key(u"APP", {{u"v", 1, sz(u"2")}, {u"odd", 1, bytesOf({0x42})}, {u"CASE", 4, dword(1)}}, {}, kMarch + 1);
  Comparison c(root({base}), root({current, key(u"New")}));
  EXPECT_EQ(c.compare(u"", CompareForm::Json),
            "{\"path\":\"HKEY_HIVE\\\\APP\",\"change\":\"changed\",\"modified\":\"2024-03-01T12:00:00.0000001Z\","
            "\"baseline\":\"/b.hiv\",\"before\":{\"modified\":\"2024-03-01T12:00:00.0000000Z\",\"class\":\"Cls\","
            "\"path\":\"HKEY_HIVE\\\\App\"},\"values\":["
            "{\"name\":\"v\",\"type\":\"REG_SZ\",\"data\":\"2\",\"change\":\"changed\","
            "\"before\":{\"type\":\"REG_SZ\",\"data\":\"1\"}},"
            "{\"name\":\"odd\",\"type\":\"REG_SZ\",\"data\":\"B\",\"raw\":\"42\",\"change\":\"changed\","
            "\"before\":{\"type\":\"REG_SZ\",\"data\":\"A\",\"raw\":\"41\"}},"
            "{\"name\":\"CASE\",\"type\":\"REG_DWORD\",\"data\":1,\"change\":\"changed\","
            "\"before\":{\"name\":\"Case\",\"type\":\"REG_DWORD\",\"data\":1}}]}\n"
            "{\"path\":\"HKEY_HIVE\\\\New\",\"change\":\"added\",\"modified\":\"2024-03-01T12:00:00.0000000Z\","
            "\"baseline\":\"/b.hiv\",\"values\":[]}\n");
}

// partner has one entry for each current name: the index of its baseline name, or -1. unpaired
// lists the baseline indices left over.
TEST(Compare, PairNames) {
  struct Row {
    std::vector<std::u16string_view> base, current;
    std::vector<std::int64_t> partner;
    std::vector<std::size_t> unpaired;
  };
  // In the second row b finds index 2, d finds nothing and C finds c at 0, which leaves a, index
  // 1, unpaired. In the third, x and X are one name, so pairs form by position and the third
  // baseline name is left.
  const Row rows[] = {
      {{u"a", u"B"}, {u"A", u"b"}, {0, 1}, {}},
      {{u"c", u"a", u"b"}, {u"b", u"d", u"C"}, {2, -1, 0}, {1}},
      {{u"x", u"X", u"x"}, {u"X", u"x"}, {0, 1}, {2}},
      // Letters beyond A-Z fold as the key-name lookup folds them, but none into ASCII.
      {{u"\u00e9"}, {u"\u00c9"}, {0}, {}},
      {{u"\u0131", u"\u017f"}, {u"I", u"S"}, {-1, -1}, {0, 1}},
      // Out of order, with "_" between the two cases of the letters: one order sorts and merges.
      {{u"_", u"\u00c4rger", u"a"}, {u"A", u"\u00e4rger", u"_", u"z"}, {2, 1, 0, -1}, {}},
      {{}, {u"a"}, {-1}, {}},
  };
  for (const Row& row : rows) {
    std::vector<std::int64_t> partner;
    std::vector<std::size_t> unpaired;
    pairNames(row.base, row.current, partner, unpaired);
    EXPECT_EQ(partner, row.partner);
    EXPECT_EQ(unpaired, row.unpaired);
  }
}

// The patch: removed keys once at the top of their subtree, removed values before the added and
// changed ones, added keys whole; a key whose values did not change gives nothing.
TEST(Compare, RegFilePatchTurnsTheBaselineIntoTheCurrent) {
  Key base = tidewaterBase();
  base.subkeys.push_back(key(u"Renamed", {{u"v", 1, sz(u"x")}}));
  // Only the time of this key will differ, and a registry editor file has no place for key times,
  // so the patch must leave it out.
  base.subkeys.push_back(key(u"Touched", {{u"same", 4, dword(1)}}));
  Key current = tidewaterCurrent();
  current.subkeys.push_back(key(u"RENAMED", {{u"V", 1, sz(u"x")}}));  // a case change of a key and its value alone
  current.subkeys.push_back(key(u"Touched", {{u"same", 4, dword(1)}}, {}, kMay));
  Comparison c(base, current);
  // Cache is one line here where the text form has a block for Old as well: importing the removal
  // of a key takes its subkeys along.
  EXPECT_EQ(c.compare(u"", CompareForm::RegFile),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_HIVE\\Software\\Tidewater]\n"
            "\"Legacy\"=-\n"
            "\"Version\"=\"1.1\"\n"
            "\"Channel\"=dword:00000002\n\n"
            "[HKEY_HIVE\\Software\\Tidewater\\Plugins]\n"
            "@=\"enabled\"\n\n"
            "[-HKEY_HIVE\\Software\\Tidewater\\Cache]\n\n");
  // A hive against itself: the first lines alone, which import as nothing.
  Comparison same(tidewaterCurrent(), tidewaterCurrent());
  EXPECT_EQ(same.compare(u"", CompareForm::RegFile), "Windows Registry Editor Version 5.00\n\n");
}
