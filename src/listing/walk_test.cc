/*
 * Builds small registry hives in memory, lists them and compares the output with the exact text
 * expected. A test hands the hive's bytes to a Listing, sets options on it and calls list with a
 * start path, empty for the root. Options and the writer's state stay with a Listing from one list
 * call to the next, while each call returns only the text it added. The DRIVERS rule is checked
 * without a hive, on a source filled in by hand.
 */
#include "listing/walk.h"

#include <gtest/gtest.h>

#include "listing/context.h"
#include "listing/enumerate.h"
#include "listing/progress.h"
#include "support/hive_builder.h"
#include "support/listing_fixture.h"
#include "text/utf.h"

using namespace std::literals;
using namespace hivebuild;

namespace {

// Key times count units of 100 ns, so ten million of them make a second.
constexpr std::uint64_t kSecond = 10'000'000;
constexpr std::uint64_t kNoon = 133'537'680'000'000'000ull;  // 2024-03-01 12:00:00 UTC
constexpr std::int64_t kHour = 3600 * 10'000'000ll;
constexpr std::int64_t kOffset = 2 * kHour;  // local time two hours ahead of UTC

// Every key made here is last written at kNoon, which a Listing with kOffset shows as 14:00:00; a
// test that needs another time overwrites it afterwards.
Key key(std::u16string name, std::vector<Value> values = {}, std::vector<Key> subkeys = {}) {
  Key k;
  k.name = std::move(name);
  k.lastWriteTime = kNoon;
  k.values = std::move(values);
  k.subkeys = std::move(subkeys);
  return k;
}

// Software
//   Sample   (modified 14:05:09 local; default, b, A, _z)
//     Inner  (14:05:10, no values)
//   Other    (class "Cls")
// DRIVERS
Key sampleTree() {
  // The values are deliberately in no sorted order: an unsorted listing must give them back as
  // stored, and only sortValueNames may change that.
  Key sample = key(u"Sample", {{u"", 1, sz(u"text")}, {u"b", 4, dword(5)}, {u"A", 3, bytesOf({0x41})},
                               {u"_z", 1, sz(u"z")}});
  // 12:00:00 plus 2:05:09 is 14:05:09 UTC, listed as 16:05:09 once kOffset is added.
  sample.lastWriteTime = kNoon + (2 * 3600 + 5 * 60 + 9) * kSecond;
  Key inner = key(u"Inner");
  inner.lastWriteTime = sample.lastWriteTime + kSecond;
  // The push copies the key, so a key has to be complete before it is put into its parent; later
  // changes to `inner` would not reach the tree.
  sample.subkeys.push_back(inner);
  Key other = key(u"Other");
  other.className = u"Cls";
  Key root;
  root.lastWriteTime = kNoon;
  // Siblings are given out of name order here, while the listings expect them in it: DRIVERS
  // before Software, Other before Sample.
  root.subkeys = {key(u"Software", {}, {sample, other}), key(u"DRIVERS")};
  return root;
}

// The dump line of a single byte: the 45 spaces stand for the 15 bytes missing from a row of 16,
// three columns each, so that the character column keeps its place.
const std::string kBlobA = "\t0000  41" + std::string(45, ' ') + "  A";

}  // namespace

TEST(Walk, KeyBlocksInPreOrderWithLocalTimes) {
  Listing l(buildHive(sampleTree()).bytes, kOffset);
  l.options.includeSubkeys = true;
  // Other has no subkeys and comes before Sample, and Inner follows its parent directly. An empty
  // line stands between blocks but not after the last one.
  EXPECT_EQ(l.list(u"Software"),
            "[HKEY_HIVE\\Software]\n<Modified> 2024/03/01 14:00:00\n\n"
            "[HKEY_HIVE\\Software\\Other]\n<Modified> 2024/03/01 14:00:00\n<Class> Cls\n\n"
            "[HKEY_HIVE\\Software\\Sample]\n<Modified> 2024/03/01 16:05:09\n(REG_SZ) (@) = text\n"
            "(REG_DWORD) b = 5 (0x00000005)\n(REG_BINARY) A = \n" + kBlobA + "\n(REG_SZ) _z = z\n\n"
            "[HKEY_HIVE\\Software\\Sample\\Inner]\n<Modified> 2024/03/01 16:05:10\n");
}

TEST(Walk, WithoutSubkeysShortLinesAndSortedValues) {
  Listing l(buildHive(sampleTree()).bytes, kOffset);
  l.options.omitExtraInfo = true;
  l.options.sortValueNames = true;
  // The order shows how names compare: by plain code units A (0x41) would come before _ (0x5F),
  // but with letters taken as lower case _ precedes both a (0x61) and b (0x62).
  EXPECT_EQ(l.list(u"Software\\Sample"),
            "[HKEY_HIVE\\Software\\Sample]\n(@) = text\n_z = z\nA = \n" + kBlobA + "\nb = 5 (0x00000005)\n");
  // The next block of the run is set off by an empty line; the first one was not.
  EXPECT_EQ(l.list(u"Software\\Sample\\Inner"), "\n[HKEY_HIVE\\Software\\Sample\\Inner]\n");
}

TEST(Walk, HiveRootIsListedByRootNameAndItsDriversKeyIsKept) {
  Listing l(buildHive(sampleTree()).bytes, kOffset);
  l.options.includeSubkeys = true;
  l.options.keyNamesOnly = true;
  // In this mode the lines have neither brackets nor empty lines between them. Starting at the
  // root also takes the path on which visitSubkeys collects all subkeys before it visits the
  // first.
  EXPECT_EQ(l.list(u""),
            "HKEY_HIVE\nHKEY_HIVE\\DRIVERS\nHKEY_HIVE\\Software\nHKEY_HIVE\\Software\\Other\n"
            "HKEY_HIVE\\Software\\Sample\nHKEY_HIVE\\Software\\Sample\\Inner\n");
}

TEST(Walk, DriversRuleOnlyForTheLiveLocalMachineRoot) {
  RegistrySource source;
  source.kind = SourceKind::Live;
  source.rootKey = HKEY_LOCAL_MACHINE;
  EXPECT_TRUE(skipsDrivers(source, u"DRIVERS"));
  EXPECT_TRUE(skipsDrivers(source, u"drivers"));
  EXPECT_FALSE(skipsDrivers(source, u"DRIVERS2"));
  // U+0110 is a D with a stroke, a letter of its own: ignoring case must not turn into matching
  // look-alikes.
  EXPECT_FALSE(skipsDrivers(source, u"\u0110RIVERS"));
  source.rootKey = HKEY_CURRENT_USER;
  EXPECT_FALSE(skipsDrivers(source, u"DRIVERS"));
  // The root key is set back to HKEY_LOCAL_MACHINE as well, so that the source's kind alone
  // accounts for the different answer.
  source.kind = SourceKind::Hive;
  source.rootKey = HKEY_LOCAL_MACHINE;
  EXPECT_FALSE(skipsDrivers(source, u"DRIVERS"));
}

TEST(Walk, DirectSubkeysAreWrittenEvenWhenTheKeyFailsTheDate) {
  Listing l(buildHive(sampleTree()).bytes, kOffset);
  l.options.keyNamesOnly = true;
  l.options.withDirectSubkeys = true;
  // Inner is absent because visitSubkeys only names the direct subkeys under this option and
  // returns without descending.
  EXPECT_EQ(l.list(u"Software"), "HKEY_HIVE\\Software\nHKEY_HIVE\\Software\\Other\nHKEY_HIVE\\Software\\Sample\n");
  l.options.dateGiven = true;
  // One second past the time of Software and Other. Software's own line goes, yet Other, just as
  // old, is still named: the date is not applied to the names of direct subkeys.
  l.options.modifiedSince = kNoon + kSecond;
  EXPECT_EQ(l.list(u"Software"), "HKEY_HIVE\\Software\\Other\nHKEY_HIVE\\Software\\Sample\n");
}

TEST(Walk, DateFilterSkipsAnOldKeyButNotItsNewerSubkeys) {
  Listing l(buildHive(sampleTree()).bytes, kOffset);
  l.options.includeSubkeys = true;
  l.options.omitExtraInfo = true;
  l.options.dateGiven = true;
  // The bound is inclusive: Inner, at exactly this time, is listed, while Sample, one second
  // older, is not. The walk still has to pass through the keys it leaves out to reach Inner.
  l.options.modifiedSince = kNoon + (2 * 3600 + 5 * 60 + 10) * kSecond;  // Inner's time exactly
  EXPECT_EQ(l.list(u""), "[HKEY_HIVE\\Software\\Sample\\Inner]\n");
}

TEST(Walk, FiltersDecideWhichKeysAndValuesAreWritten) {
  struct Case {
    const char* what;
    // A plain function pointer is enough since the lambdas capture nothing; the same function sets
    // up both the full and the names-only listing of a case.
    void (*set)(ListingOptions&);
    std::string expected;
  };
  const Case cases[] = {
      {"type b: only the binary value, keys without one write nothing",
       [](ListingOptions& o) {
         o.typeGiven = true;
         o.typeFilter = typeBinary;
       },
       "[HKEY_HIVE\\Software\\Sample]\nA = \n" + kBlobA + "\n"},
      {"key name hit without values is written",
       [](ListingOptions& o) {
         o.inKeyNames = true;
         // Finds Other although the case differs and only part of the name is given.
         o.keyNameSearch = {u"oth", false, false, 0};
       },
       "[HKEY_HIVE\\Software\\Other]\n"},
      {"key name with s and e: every key below Sample, and Sample",
       [](ListingOptions& o) {
         o.inKeyNames = true;
         // Inner does not match the search itself; it is written because a key above it does.
         o.keySearchIncludesSubkeys = true;
         o.keyNameSearch = {u"sample", false, true, 0};
       },
       "[HKEY_HIVE\\Software\\Sample]\n(@) = text\nb = 5 (0x00000005)\nA = \n" + kBlobA +
           "\n_z = z\n\n[HKEY_HIVE\\Software\\Sample\\Inner]\n"},
      {"key name together with a type filter: the key-level decision is skipped",
       [](ListingOptions& o) {
         o.inKeyNames = true;
         o.keyNameSearch = {u"oth", false, false, 0};
         o.typeGiven = true;
         // Other matches by name but has no value of a string type, so nothing is written for it.
         o.typeFilter = typeStrings;
       },
       ""},
      {"data search, exact, on the hexadecimal form",
       [](ListingOptions& o) {
         o.inData = true;
         // The search has to equal the whole hexadecimal form, one of the two forms in which the
         // number is written.
         o.dataSearch = {u"0x00000005", false, true, 0};
       },
       "[HKEY_HIVE\\Software\\Sample]\nb = 5 (0x00000005)\n"},
      {"data search with a: the key with all its values",
       [](ListingOptions& o) {
         o.inData = true;
         o.dataSearch = {u"0x00000005", false, true, 0};
         o.allValuesOfKey = true;
       },
       "[HKEY_HIVE\\Software\\Sample]\n(@) = text\nb = 5 (0x00000005)\nA = \n" + kBlobA + "\n_z = z\n"},
      {"value name search finds the default value by (@)",
       [](ListingOptions& o) {
         o.inValueNames = true;
         o.valueNameSearch = {u"(@)", false, true, 0};
       },
       "[HKEY_HIVE\\Software\\Sample]\n(@) = text\n"},
      {"k and n from different options: both must hold",
       [](ListingOptions& o) {
         o.inKeyNames = true;
         o.keyNameSearch = {u"Sample", false, false, 0};
         o.inValueNames = true;
         // The last number, 1 against the key search's 0, marks the two searches as coming from
         // different options. Sample passes the first, and _z is its only value with a z in the
         // name.
         o.valueNameSearch = {u"z", false, false, 1};
       },
       "[HKEY_HIVE\\Software\\Sample]\n_z = z\n"},
      {"an empty search value selects nothing",
       [](ListingOptions& o) {
         o.inKeyNames = o.inValueNames = o.inData = true;
         o.keyNameSearch = o.valueNameSearch = o.dataSearch = {u"", false, false, 0};
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Listing for each case: options would otherwise pile up, and a block after the first
    // would start with an empty line.
    Listing l(buildHive(sampleTree()).bytes, kOffset);
    l.options.includeSubkeys = true;
    l.options.omitExtraInfo = true;
    c.set(l.options);
    EXPECT_EQ(l.list(u""), c.expected);
    // The same decisions in key-names-only mode.
    Listing b(buildHive(sampleTree()).bytes, kOffset);
    b.options.includeSubkeys = true;
    b.options.keyNamesOnly = true;
    c.set(b.options);
    std::string names;
    // The names-only text is derived from the full one by taking what stands between each '[' and
    // the next ']'. This holds only while no value in an expected text contains a '['.
    for (std::size_t at = c.expected.find('['); at != std::string::npos; at = c.expected.find('[', at + 1)) {
      names += c.expected.substr(at + 1, c.expected.find(']', at) - at - 1) + "\n";
    }
    EXPECT_EQ(b.list(u""), names);
  }
}

TEST(Walk, KeyThatCannotBeOpenedIsAnErrorLineOnlyWithE) {
  // Inner's list is patched to point back at Software: a loop that the backend refuses to enter.
  const Key root = sampleTree();
  Key withChild = root;
  // The indices lead to Software, Sample and Inner. X is there only to give Inner a subkey list
  // that can be patched.
  withChild.subkeys[0].subkeys[0].subkeys[0].subkeys.push_back(key(u"X"));
  BuiltHive built = buildHive(withChild);
  const std::uint32_t list = built.layout.subkeyLists.at(u"Software\\Sample\\Inner");
  // The first entry of the list follows its four-byte header of signature and count; it held the
  // cell of X and now holds that of Software.
  putU32(built.bytes, payloadAt(list) + 4, built.layout.keyCells.at(u"Software"));

  Listing l(built.bytes, kOffset);
  l.options.includeSubkeys = true;
  l.options.omitExtraInfo = true;
  // Without showAccessErrors the refused key leaves no trace, and the keys around it are listed as
  // usual.
  EXPECT_EQ(l.list(u"Software\\Sample"),
            "[HKEY_HIVE\\Software\\Sample]\n(@) = text\nb = 5 (0x00000005)\nA = \n" + kBlobA +
                "\n_z = z\n\n[HKEY_HIVE\\Software\\Sample\\Inner]\n");
  l.options.showAccessErrors = true;
  EXPECT_EQ(l.list(u"Software\\Sample\\Inner"),
            "\n[HKEY_HIVE\\Software\\Sample\\Inner]\n\nError: HKEY_HIVE\\Software\\Sample\\Inner\\Software\n");
  // The options set above still apply; with names only, the error line follows without an empty
  // line before it.
  l.options.keyNamesOnly = true;
  EXPECT_EQ(l.list(u"Software\\Sample\\Inner"),
            "HKEY_HIVE\\Software\\Sample\\Inner\nError: HKEY_HIVE\\Software\\Sample\\Inner\\Software\n");
}

TEST(Walk, ProgressCountsExactlyTheKeysTheWalkVisits) {
  Listing l(buildHive(sampleTree()).bytes, kOffset);
  l.options.includeSubkeys = true;
  l.options.showProgress = true;
  l.listing.writer.consoleWidth = 30;  // room for 11 columns of the name
  beginProgress(l.listing, u"Software");
  // Software, Other, Sample and Inner, counted by beginProgress before the walk starts.
  EXPECT_EQ(l.listing.progress.totalKeys, 4);
  (void)l.list(u"Software");
  endProgress(l.listing);
  // Each count is wiped by as many backspaces as it has characters: nine for "1/4 (25%)", ten for
  // "4/4 (100%)". The end writes the last count once more, with a line feed.
  EXPECT_EQ(toUtf8(l.listing.writer.capturedStdout),
            "HKEY_HIVE\\S... 1/4 (25%)" + std::string(9, '\b') + "2/4 (50%)" + std::string(9, '\b') + "3/4 (75%)" +
                std::string(9, '\b') + "4/4 (100%)" + std::string(10, '\b') + "4/4 (100%)\n");
}

TEST(Walk, AKeyTooDeepIsReportedWhereverTheListingStarts) {
  // A chain of keys named k, two levels deeper than the registry allows: the key below the
  // deepest allowed one is refused, and nothing below it is reached.
  Key root;
  Key* tip = &root;
  for (std::size_t i = 0; i < kMaxKeyDepth + 2; ++i) {
    tip->subkeys.push_back(key(u"k"));
    // The pointer stays valid because each vector gets just one element, before `tip` moves into
    // it, and so never reallocates afterwards.
    tip = &tip->subkeys.back();
  }
  const std::vector<std::byte> image = buildHive(root).bytes;
  const auto pathAt = [](std::size_t depth) {
    std::u16string path;
    for (std::size_t i = 0; i < depth; ++i) path += i == 0 ? u"k" : u"\\k";
    return path;
  };
  const auto shown = [](std::u16string_view path) {
    return toUtf8(path.empty() ? u"HKEY_HIVE"s : u"HKEY_HIVE\\" + std::u16string(path));
  };
  struct Case {
    std::size_t startDepth;
    bool showAccessErrors;
  };
  // The starts are the root, the key below it, the parent of the deepest allowed key and that key
  // itself, whose only subkey is the refused one.
  const Case cases[] = {{0, true}, {1, true}, {kMaxKeyDepth - 1, true}, {kMaxKeyDepth, true}, {0, false}, {1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.startDepth << (c.showAccessErrors ? " /e" : ""));
    Listing l(image, kOffset);
    l.options.includeSubkeys = true;
    l.options.keyNamesOnly = true;
    l.options.showAccessErrors = c.showAccessErrors;
    l.options.showProgress = true;
    std::string expected;
    for (std::size_t depth = c.startDepth; depth <= kMaxKeyDepth; ++depth) expected += shown(pathAt(depth)) + "\n";
    if (c.showAccessErrors) expected += "Error: " + shown(pathAt(kMaxKeyDepth + 1)) + "\n";
    // The count covers the start key down to the refused one: a start at kMaxKeyDepth gives 2, the
    // deepest allowed key and the one below it.
    beginProgress(l.listing, pathAt(c.startDepth));
    EXPECT_EQ(l.list(pathAt(c.startDepth)), expected);
    // The refused key is visited, so it is counted as well.
    EXPECT_EQ(l.listing.progress.totalKeys, static_cast<std::int32_t>(kMaxKeyDepth + 2 - c.startDepth));
    // The two agree because openAndVisit advances the progress before it tries to open the key, so
    // a failed open counts too.
    EXPECT_EQ(l.listing.progress.visitedKeys, l.listing.progress.totalKeys);
  }
}
