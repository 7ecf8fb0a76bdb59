// "/j" through the walk: a record for every key the listing would head, a value object for every
// value line it would write, under the listing's own options.
#include <gtest/gtest.h>

#include <functional>

#include "listing/walk.h"
#include "support/fixture_hives.h"
#include "support/hive_builder.h"
#include "support/listing_fixture.h"

using namespace hivebuild;

namespace {

constexpr std::uint64_t kNoon = 133'537'680'000'000'000ull;  // 2024-03-01 12:00:00 UTC
// One second in the 100 ns units of the stored times.
constexpr std::uint64_t kSecond = 10'000'000;

// Gives every key the same time, so a test that depends on times must change `lastWriteTime`
// itself.
Key key(std::u16string name, std::vector<Value> values = {}, std::vector<Key> subkeys = {}) {
  return Key{
      .name = std::move(name), .lastWriteTime = kNoon, .values = std::move(values), .subkeys = std::move(subkeys)};
}

// Software
//   Other   (class "Cls")
//   Sample  (a second later; default, b, A, _z)
//     Inner (two seconds later, no values)
Key tree() {
  // The values are stored in an order that is not sorted, so a listing in stored order and one
  // under /o give different text.
  Key sample =
      key(u"Sample", {{u"", 1, sz(u"text")}, {u"b", 4, dword(5)}, {u"A", 3, bytesOf({0x41})}, {u"_z", 1, sz(u"z")}});
  sample.lastWriteTime = kNoon + kSecond;
  Key inner = key(u"Inner");
  inner.lastWriteTime = kNoon + 2 * kSecond;
  // Stores a copy, so Inner's time has to be set before this line; a later change to `inner` would
  // not reach the tree.
  sample.subkeys.push_back(inner);
  Key other = key(u"Other");
  other.className = u"Cls";
  Key root;
  // Sample is handed over before Other, yet the expected listing has Other first: keys come out by
  // name, not in the order given here.
  root.subkeys = {key(u"Software", {}, {sample, other})};
  return root;
}

// A complete record, with an empty array because Software holds no values of its own.
const std::string kSoftware = R"({"path":"HKEY_HIVE\\Software","modified":"2024-03-01T12:00:00.0000000Z","values":[]})";
const std::string kOther =
    R"({"path":"HKEY_HIVE\\Software\\Other","modified":"2024-03-01T12:00:00.0000000Z","class":"Cls","values":[]})";
// Stops inside the open `values` array. Each case adds the objects it expects, joined by commas,
// and closes with "]}", so one head serves every choice and order of values.
const std::string kSampleHead =
    R"({"path":"HKEY_HIVE\\Software\\Sample","modified":"2024-03-01T12:00:01.0000000Z","values":[)";
const std::string kDefault = R"({"name":"","type":"REG_SZ","data":"text"})";
const std::string kB = R"({"name":"b","type":"REG_DWORD","data":5})";
const std::string kA = R"({"name":"A","type":"REG_BINARY","data":"41"})";
const std::string kZ = R"({"name":"_z","type":"REG_SZ","data":"z"})";
const std::string kInner =
    R"({"path":"HKEY_HIVE\\Software\\Sample\\Inner","modified":"2024-03-01T12:00:02.0000000Z","values":[]})";

// Ends every record with a line feed, the last one too, as JSON lines need.
std::string lines(std::initializer_list<std::string> records) {
  std::string out;
  for (const std::string& r : records) out += r + "\n";
  return out;
}

}  // namespace

// Each row turns on one listing option and expects the records that remain. A key left without a
// selected value gives no record at all under /t and /fn, rather than one with an empty array.
TEST(JsonWalk, RecordsFollowTheListingsOptions) {
  struct Case {
    const char* what;
    std::function<void(ListingOptions&)> set;
    // Relative to the root of the hive, so an empty start lists from the root itself.
    std::u16string start;
    std::string expected;
  };
  // In the /o row `_z` comes before `A`, which shows that letters are folded to lower case for
  // sorting: '_' is 0x5F, above 'A' at 0x41 but below 'a' at 0x61.
  const Case cases[] = {
      {"every key in pre-order, with its class", [](ListingOptions& o) { o.includeSubkeys = true; }, u"Software",
       lines({kSoftware, kOther, kSampleHead + kDefault + "," + kB + "," + kA + "," + kZ + "]}", kInner})},
      {"/o: the default value first, then A-Z folded", [](ListingOptions& o) { o.sortValueNames = true; },
       u"Software\\Sample", lines({kSampleHead + kDefault + "," + kZ + "," + kA + "," + kB + "]}"})},
      {"/t: only the values of the type, only keys with one",
       [](ListingOptions& o) {
         o.includeSubkeys = true;
         o.typeGiven = true;
         // Of the four values only `b` is a dword, so Sample is the one key with a record.
         o.typeFilter = typeNumbers;
       },
       u"Software", lines({kSampleHead + kB + "]}"})},
      {"/fn: the value that hits",
       [](ListingOptions& o) {
         o.includeSubkeys = true;
         o.inValueNames = true;
         // The underscore occurs in just one value name, `_z`.
         o.valueNameSearch = {u"_", false, false, 0};
       },
       u"Software", lines({kSampleHead + kZ + "]}"})},
      {"/fna: values held until the last one selects the key, then all of them",
       [](ListingOptions& o) {
         o.inValueNames = true;
         o.valueNameSearch = {u"_", false, false, 0};
         // The hit is the last of the four values, so the three before it must be kept back until
         // the key is known to be selected and then written in stored order.
         o.allValuesOfKey = true;
       },
       u"Software\\Sample", lines({kSampleHead + kDefault + "," + kB + "," + kA + "," + kZ + "]}"})},
      {"/fk: a key whose name hits, with every value",
       [](ListingOptions& o) {
         o.includeSubkeys = true;
         o.inKeyNames = true;
         // Of the key names, just "Other" contains "th". It has no values, so its record shows
         // that a hit on the key name is enough.
         o.keyNameSearch = {u"th", false, false, 0};
       },
       u"Software", lines({kOther})},
      {"/d: only keys changed since",
       [](ListingOptions& o) {
         o.includeSubkeys = true;
         o.dateGiven = true;
         // Exactly Inner's time, so the bound is inclusive. Sample, one second earlier, is left
         // out although the walk has to pass through it to reach Inner.
         o.modifiedSince = kNoon + 2 * kSecond;
       },
       u"", lines({kInner})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new hive and listing for each row, so no option carries over to the next.
    Listing l(buildHive(tree()).bytes);
    l.options.jsonLines = true;
    c.set(l.options);
    EXPECT_EQ(l.list(c.start), c.expected);
  }
}

TEST(JsonWalk, AKeyThatCannotBeOpenedIsAnErrorRecordOnlyWithE) {
  // Inner's list is patched to point back at Software: a loop that the backend refuses to enter.
  Key root = tree();
  // The indexes lead through Software and Sample to Inner. X is there just to give Inner a subkey
  // list that can be patched; its name appears in no record.
  root.subkeys[0].subkeys[0].subkeys[0].subkeys.push_back(key(u"X"));
  BuiltHive built = buildHive(root);
  // The list starts with a two-byte signature and a two-byte count, so its first entry is four
  // bytes in. Pointing that entry at Software's cell replaces X, and the patch must be made before
  // the listing takes the bytes.
  putU32(built.bytes, payloadAt(built.layout.subkeyLists.at(u"Software\\Sample\\Inner")) + 4,
         built.layout.keyCells.at(u"Software"));
  Listing l(built.bytes);
  l.options.jsonLines = true;
  l.options.includeSubkeys = true;
  l.options.hivePath = u"/h/x.hiv";
  const std::string inner = R"({"path":"HKEY_HIVE\\Software\\Sample\\Inner","modified":"2024-03-01T12:00:02.0000000Z",)"
                            R"("hive":"/h/x.hiv","values":[]})";
  // Without the option the key that cannot be opened is passed over silently, and Inner's own
  // record is still complete.
  EXPECT_EQ(l.list(u"Software\\Sample\\Inner"), lines({inner}));
  l.options.showAccessErrors = true;
  // The failing key is named Inner\Software because the name comes from the cell the entry now
  // points to. Its record has no `hive` field, although Inner's has one.
  EXPECT_EQ(l.list(u"Software\\Sample\\Inner"),
            lines({inner, R"({"path":"HKEY_HIVE\\Software\\Sample\\Inner\\Software","error":"cannot be opened"})"}));
}

TEST(JsonWalk, DeletedKeysAndValuesAndTheUnassociatedBlock) {
  std::vector<std::byte> deleted;
  for (FixtureHive& hive : fixtureHives()) {
    // If no fixture has this name, `deleted` stays empty and the assertion below ends the test
    // before a listing is opened on nothing.
    if (hive.fileName == "deleted.hiv") deleted = std::move(hive.bytes);
  }
  ASSERT_FALSE(deleted.empty());
  Listing l(deleted);
  l.options.jsonLines = true;
  l.options.includeSubkeys = true;
  l.options.includeDeleted = true;
  // As the listing: live values first, then the deleted ones; deleted keys keep their time, the
  // block of what no key claimed has none; data not recovered is null.
  const std::string t = R"("modified":"2024-03-03T10:00:0)";
  // `t` stops before the last digit of the seconds, so each record adds its own digit and
  // fraction. Under a live key only the deleted values are marked; under a deleted key, and in the
  // unassociated block, every value is. Third has null for its data but keeps its type, and Child
  // has a time of its own although the block above it has none.
  EXPECT_EQ(l.list(u""),
            lines({R"({"path":"HKEY_HIVE",)" + t + R"(0.0000000Z","values":[]})",
                   R"({"path":"HKEY_HIVE\\Kept",)" + t +
                       R"(1.0000000Z","values":[{"name":"Name","type":"REG_SZ","data":"kept"},)"
                       R"({"name":"Count","type":"REG_DWORD","data":7},)"
                       R"({"name":"Old","type":"REG_BINARY","data":"44454c2031323300","deleted":true}]})",
                   R"({"path":"HKEY_HIVE\\Roomy",)" + t +
                       R"(8.0000000Z","values":[{"name":"R1","type":"REG_DWORD","data":1},)"
                       R"({"name":"R2","type":"REG_DWORD","data":2,"deleted":true}]})",
                   R"({"path":"HKEY_HIVE\\Spare",)" + t +
                       R"(9.0000000Z","values":[{"name":"Second","type":"REG_SZ","data":"second"},)"
                       R"({"name":"Third","type":"REG_BINARY","data":null,"deleted":true}]})",
                   R"({"path":"HKEY_HIVE\\Lost",)" + t +
                       R"(2.0000000Z","deleted":true,)"
                       R"("values":[{"name":"Where","type":"REG_SZ","data":"here","deleted":true}]})",
                   R"({"path":"HKEY_HIVE\\Lost\\Inner",)" + t +
                       R"(3.0000000Z","deleted":true,)"
                       R"("values":[{"name":"Deep","type":"REG_DWORD","data":9,"deleted":true}]})",
                   R"({"path":"HKEY_HIVE\\Lost\\Inner\\Leaf",)" + t + R"(4.0000000Z","deleted":true,"values":[]})",
                   R"({"path":"HKEY_HIVE\\<Unassociated deleted records>","deleted":true,)"
                   R"("values":[{"name":"Gone","type":"REG_SZ","data":"with the key","deleted":true},)"
                   R"({"name":"First","type":"REG_SZ","data":"first","deleted":true}]})",
                   R"({"path":"HKEY_HIVE\\<Unassociated deleted records>\\Child",)" + t +
                       R"(6.0000000Z","deleted":true,)"
                       R"("values":[{"name":"Note","type":"REG_SZ","data":"child","deleted":true}]})",
                   R"({"path":"HKEY_HIVE\\<Unassociated deleted records>\\Child\\Grandchild",)" + t +
                       R"(7.0000000Z","deleted":true,"values":[]})"}));
}
