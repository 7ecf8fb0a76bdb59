// Listings with deleted records ("/u"), on hives from the test builder whose keys and values were
// deleted the way Windows deletes them.
#include <gtest/gtest.h>

#include <random>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "listing/context.h"
#include "listing/walk.h"
#include "registry/source.h"
#include "support/hive_builder.h"
#include "support/hive_deletion.h"
#include "support/hive_records.h"
#include "support/host_shell.h"
#include "support/listing_fixture.h"
#include "support/shared_hives.h"
#include "text/utf.h"

using namespace hivebuild;

namespace {

// One second in the 100 ns ticks of lastWriteTime: added to B and E, it turns the 23:00:00 of
// kTime into the 23:00:01 of kLater.
constexpr std::uint64_t kSecond = 10'000'000;

// Sets only the name, values and subkeys. The time stays at the builder's default, which is why
// keys that are not touched afterwards all print kTime.
Key key(std::u16string name, std::vector<Value> values = {}, std::vector<Key> subkeys = {}) {
  Key k;
  k.name = std::move(name);
  k.values = std::move(values);
  k.subkeys = std::move(subkeys);
  return k;
}

// Root
//   A  (a1)                 B and E one second newer than the rest
//     B  (b1, b2)
//       E
//   C  (m1, z2, a3: its data in a cell of its own)
//   D  (d1, d2: both resident)
BuiltHive sampleHive() {
  // E and B get their times before they are copied into their parents; a time set after that copy
  // would not reach the hive.
  Key e = key(u"E");
  e.lastWriteTime += kSecond;
  Key b = key(u"B", {{u"b1", 1, sz(u"one")}, {u"b2", 4, dword(2)}}, {e});
  b.lastWriteTime += kSecond;
  // The subkeys stand in the order the listings expect. Once A is deleted, C has index 0 and D
  // index 1, and A follows as index 2.
  Key root = key(u"", {}, {key(u"A", {{u"a1", 1, sz(u"x")}}, {b}),
                           key(u"C", {{u"m1", 1, sz(u"1")}, {u"z2", 1, sz(u"2")}, {u"a3", 3, bytesOf({1, 2, 3, 4, 5})}}),
                           key(u"D", {{u"d1", 4, dword(1)}, {u"d2", 4, dword(2)}})});
  return buildHive(root);
}

// The expected texts are pieces to be joined: a block ends with one newline, and the row that puts
// another block after it adds the blank line between them.
const std::string kTime = "<Modified> 2024/02/29 23:00:00\n";
const std::string kLater = "<Modified> 2024/02/29 23:00:01\n";
const std::string kRoot = "[HKEY_HIVE]\n" + kTime;
// C without its a3, so that a row can append kA3 as it is for a live value, or after "<Deleted> "
// for a deleted one.
const std::string kLiveC = "[HKEY_HIVE\\C]\n" + kTime + "(REG_SZ) m1 = 1\n(REG_SZ) z2 = 2\n";
// The 33 spaces are 11 absent bytes at three columns each: they pad the five bytes of a3 to a full
// row of 16 before the text column.
const std::string kA3 = "(REG_BINARY) a3 = \n\t0000  01 02 03 04 05" + std::string(33, ' ') + "  .....\n";
const std::string kLiveD = "[HKEY_HIVE\\D]\n" + kTime + "(REG_DWORD) d1 = 1 (0x00000001)\n";
const std::string kD2 = "(REG_DWORD) d2 = 2 (0x00000002)\n";
const std::string kDeletedB = "[HKEY_HIVE\\A\\B]\n<Deleted>\n" + kLater +
                              "<Deleted> (REG_SZ) b1 = one\n<Deleted> (REG_DWORD) b2 = 2 (0x00000002)\n";
const std::string kLiveA = "[HKEY_HIVE\\A]\n" + kTime + "(REG_SZ) a1 = x\n\n[HKEY_HIVE\\A\\B]\n" + kLater +
                           "(REG_SZ) b1 = one\n(REG_DWORD) b2 = 2 (0x00000002)\n\n[HKEY_HIVE\\A\\B\\E]\n" + kLater;
// Stops right after the mark so that stray values can follow on the next line; blocks of deleted
// keys come after those, each with its own blank line.
const std::string kUnassociated = "[HKEY_HIVE\\<Unassociated deleted records>]\n<Deleted>\n";

// Deleting A takes its whole tree along: the rows that use this expect A, B and E as deleted keys.
void deleteTreeA(BuiltHive& h) { deleteKey(h, u"A"); }

// A's tree deleted, and A's parent field then set to what `parent` gives.
std::function<void(BuiltHive&)> deleteTreeAWithParent(std::function<std::uint32_t(const BuiltHive&)> parent) {
  // The callback is captured by copy because the returned function runs later, out of the case
  // table, when the argument itself is gone.
  return [parent](BuiltHive& h) {
    const std::uint32_t a = h.layout.keyCells.at(u"A");
    deleteKey(h, u"A");
    // 16 is the offset of the parent field in a key node. It is overwritten only after deleteKey
    // has worked on the intact tree, so the bad parent exists in the deleted record alone.
    putU32(h.bytes, payloadAt(a) + 16, parent(h));
  };
}

// What every row whose key A has lost its parent lists: A's tree below the unassociated block.
const std::string kWithoutA = kRoot + "\n" + kLiveC + kA3 + "\n" + kLiveD + kD2 + "\n" + kUnassociated;
// Only the top of the path changes: B and E still name sound parents, so they stay below A
// wherever A is put. The leading newline lets this follow a stray value's line directly.
const std::string kTreeABelowUnassociated =
    "\n[HKEY_HIVE\\<Unassociated deleted records>\\A]\n<Deleted>\n" + kTime +
    "<Deleted> (REG_SZ) a1 = x\n\n[HKEY_HIVE\\<Unassociated deleted records>\\A\\B]\n<Deleted>\n" + kLater +
    "<Deleted> (REG_SZ) b1 = one\n<Deleted> (REG_DWORD) b2 = 2 (0x00000002)\n\n" +
    "[HKEY_HIVE\\<Unassociated deleted records>\\A\\B\\E]\n<Deleted>\n" + kLater;
// Three kinds of unusable parent field (unaligned, past the hive, naming a value key) must all end
// in this one text.
const std::string kOrphanedA = kWithoutA + kTreeABelowUnassociated;

// Records a hive left in its file's tail before it shrank: a key below the root with a value whose
// data is in the tail too, and a value nothing names.
void tailRecords(BuiltHive& h) {
  std::vector<std::byte>& b = h.bytes;
  // The cells are appended from the inside out, data, value, list, key, because each record needs
  // the offset of the one it names.
  const std::uint32_t data = appendTailCell(b, sz(u"from the tail"));
  // 28 is the size of the data in bytes: 13 characters and the terminating zero, two bytes each.
  const std::uint32_t value = appendTailCell(b, valueKey(u"t1", 1, 28, data));
  const std::uint32_t list = appendTailCell(b, u32List({value}));
  // The link goes one way: Old names the live root as its parent, but the root's subkey list does
  // not name Old. That is enough for the listing to show it below the root, as deleted.
  appendTailCell(b, keyNode({.name = u"Old", .parent = h.layout.keyCells.at(u""), .valueCount = 1, .valueList = list}));
  // The top bit of the size says that the four data bytes stand in the offset field itself, so the
  // 5 is the value and no data cell is needed.
  appendTailCell(b, valueKey(u"lone", 4, 0x80000004u, 5));
}

// A hostile tail: A (deleted, in the bins) and Loop (in the tail) are each other's parent; Loop's
// value list is a live list in the bins; a value's data is a live cell in the bins, another's lies
// past the end of the file.
void hostileTail(BuiltHive& h) {
  const std::uint32_t a = h.layout.keyCells.at(u"A");
  deleteKey(h, u"A");
  std::vector<std::byte>& b = h.bytes;
  // The value list belongs to the live C, so Loop is expected without values; following the list
  // would show C's live values a second time as deleted ones.
  const std::uint32_t loop = appendTailCell(
      b, keyNode({.name = u"Loop", .parent = a, .valueCount = 1, .valueList = h.layout.valueLists.at(u"C")}));
  // Closes the ring, which can only be done now that the append has given Loop's offset: A names
  // Loop, and Loop already names A.
  putU32(b, payloadAt(a) + 16, loop);
  // The size matches the five bytes of a3, so nothing but the cell being live speaks against
  // reading it. The value is still listed, with its data as not recovered.
  appendTailCell(b, valueKey(u"back", 3, 5, h.layout.dataCells.at(u"C|a3")));
  // The offset lies 4096 past the current end of the file. Unlike back, this value is expected to
  // be missing from the listing altogether.
  appendTailCell(b, valueKey(u"far", 3, 5, static_cast<std::uint32_t>(b.size() + 4096)));
}
// a3 is the last entry of C's value list, and that matters: the shortened list still holds its
// offset in the unused slot, so the value keeps its key. Deleting the first entry, m1, leaves
// nothing that names it.
void deleteLastValueOfC(BuiltHive& h) { deleteValue(h, u"C", u"a3"); }

}  // namespace

// The source's one enumeration: a key's deleted subkeys and values follow its live ones, counted
// by its query once the scan has run, and marked as deleted; a deleted subkey opens only through
// its parent, by its index.
TEST(DeletedListing, DeletedRecordsFollowTheLiveOnesInOneEnumeration) {
  BuiltHive h = sampleHive();
  deleteTreeA(h);
  deleteLastValueOfC(h);
  RegistrySource source;
  ASSERT_EQ(openHiveImage(source, h.bytes), ERROR_SUCCESS);
  KeyHandle root;
  ASSERT_EQ(openKey(source, u"", root), ERROR_SUCCESS);
  KeyInfo info;
  (void)queryKeyInfo(source, root, info);
  EXPECT_EQ(info.subkeyCount, 2u);  // C, D: nothing deleted before the scan
  // The scan changes what the source answers, not the handle: root was opened before it and
  // reports the deleted A without being opened again.
  findDeletedRecords(source);
  (void)queryKeyInfo(source, root, info);
  ASSERT_EQ(info.subkeyCount, 3u);
  // The buffers need to hold only what this test reads: names of at most two characters and, as
  // the largest data, the five bytes of a3.
  char16_t name[8];
  std::byte data[8];
  SubkeyRecord subkey;
  // Index 1 is the last live subkey and index 2 the first deleted one, so the two calls check the
  // boundary from both sides.
  ASSERT_EQ(enumSubkey(source, root, 1, name, subkey), ERROR_SUCCESS);
  EXPECT_EQ(subkey.name, u"D");
  EXPECT_FALSE(subkey.deleted);
  ASSERT_EQ(enumSubkey(source, root, 2, name, subkey), ERROR_SUCCESS);
  EXPECT_EQ(subkey.name, u"A");
  EXPECT_TRUE(subkey.deleted);
  KeyHandle a;
  EXPECT_NE(openDeletedSubkey(source, root, 1, a), ERROR_SUCCESS);  // a live subkey opens by its path
  ASSERT_EQ(openDeletedSubkey(source, root, 2, a), ERROR_SUCCESS);
  (void)queryKeyInfo(source, a, info);
  EXPECT_EQ(info.valueCount, 1u);
  ValueRecord value;
  ASSERT_EQ(enumValue(source, a, 0, name, data, value), ERROR_SUCCESS);
  EXPECT_EQ(value.name, u"a1");
  EXPECT_TRUE(value.deleted);
  // The handle is given back first, so the failure that follows comes from A having been opened
  // before, not from a handle still in use.
  closeKey(source, a);
  EXPECT_NE(openDeletedSubkey(source, root, 2, a), ERROR_SUCCESS);  // listed once

  KeyHandle c;
  ASSERT_EQ(openKey(source, u"C", c), ERROR_SUCCESS);
  (void)queryKeyInfo(source, c, info);
  ASSERT_EQ(info.valueCount, 3u);
  EXPECT_EQ(info.maxValueDataSize, 5u);  // the deleted a3's data counts in the maxima
  ASSERT_EQ(enumValue(source, c, 1, name, data, value), ERROR_SUCCESS);
  EXPECT_EQ(value.name, u"z2");
  EXPECT_FALSE(value.deleted);
  ASSERT_EQ(enumValue(source, c, 2, name, data, value), ERROR_SUCCESS);
  EXPECT_EQ(value.name, u"a3");
  // The two flags are separate facts: the record is a deleted one, and its data could still be
  // read. The row with the reused data cell covers a deleted value whose data is lost.
  EXPECT_TRUE(value.deleted && value.dataRecovered);
  EXPECT_EQ(value.data.size(), 5u);
  // The end of the enumeration comes after the deleted values, at the count the query gave, and
  // not after the last live one.
  EXPECT_EQ(enumValue(source, c, 3, name, data, value), ERROR_NO_MORE_ITEMS);
  closeKey(source, c);
  closeHive(source);
}

// Each row damages a fresh sample hive and lists it twice, without and with deleted records. The
// second text must equal the expected one and, stripped of what is marked, the first, so a row
// also shows that the live output is left as it was.
TEST(DeletedListing, EachRuleAsARow) {
  struct Case {
    const char* what;
    std::function<void(BuiltHive&)> change;
    std::function<void(ListingOptions&)> options;
    std::u16string start;
    std::string expected;
  };
  const auto subkeys = [](ListingOptions& o) { o.includeSubkeys = true; };
  const Case cases[] = {
      {"a deleted tree follows the live subkeys of its parent", deleteTreeA, subkeys, u"",
       kRoot + "\n" + kLiveC + kA3 + "\n" + kLiveD + kD2 + "\n[HKEY_HIVE\\A]\n<Deleted>\n" + kTime +
           "<Deleted> (REG_SZ) a1 = x\n\n" + kDeletedB + "\n[HKEY_HIVE\\A\\B\\E]\n<Deleted>\n" + kLater},
      {"a value the list's unused tail still names", deleteLastValueOfC, subkeys, u"C",
       kLiveC + "<Deleted> " + kA3},
      {"with /o live and deleted values sort as one list",
       deleteLastValueOfC, [](ListingOptions& o) { o.sortValueNames = o.omitExtraInfo = true; }, u"C",
       "[HKEY_HIVE\\C]\n<Deleted> a3 = \n\t0000  01 02 03 04 05" + std::string(33, ' ') + "  .....\nm1 = 1\nz2 = 2\n"},
      {"a value whose data cell was reused",
       [](BuiltHive& h) {
         // Offset and size are taken while the cell is still allocated, since freeing a cell
         // changes its size field.
         const std::uint32_t data = h.layout.dataCells.at(u"C|a3");
         const std::uint32_t size = cellSizeAt(h.bytes, data);
         deleteValue(h, u"C", u"a3");
         // The deleted value still names this cell, but the cell is in use again and its bytes are
         // no longer a3's, so the listing must say so instead of showing them.
         reuseCell(h.bytes, data, size, std::byte{0x5A});
       },
       subkeys, u"C", kLiveC + "<Deleted> (REG_BINARY) a3 = <data not recovered>\n"},
      {"a value nothing names stands alone in the last block",
       [](BuiltHive& h) { deleteValue(h, u"C", u"m1"); }, subkeys, u"",
       kRoot + "\n" + kLiveA + "\n[HKEY_HIVE\\C]\n" + kTime + "(REG_SZ) z2 = 2\n" + kA3 + "\n" + kLiveD + kD2 + "\n" + kUnassociated +
           "<Deleted> (REG_SZ) m1 = 1\n"},
      {"a key whose chain of parents breaks keeps its partial path",
       [](BuiltHive& h) {
         // A's own record is overwritten, so B's parent field leads to no key. B and E keep the
         // part of the path that is left, B\E, and a1, whose owner is gone, stands alone.
         const std::uint32_t cell = h.layout.keyCells.at(u"A");
         const std::uint32_t size = cellSizeAt(h.bytes, cell);
         deleteKey(h, u"A");
         reuseCell(h.bytes, cell, size, std::byte{0});
       },
       subkeys, u"",
       kRoot + "\n" + kLiveC + kA3 + "\n" + kLiveD + kD2 + "\n" + kUnassociated + "<Deleted> (REG_SZ) a1 = x\n\n" +
           "[HKEY_HIVE\\<Unassociated deleted records>\\B]\n<Deleted>\n" + kLater +
           "<Deleted> (REG_SZ) b1 = one\n<Deleted> (REG_DWORD) b2 = 2 (0x00000002)\n\n"
           "[HKEY_HIVE\\<Unassociated deleted records>\\B\\E]\n<Deleted>\n" + kLater},
      {"a parent field that is not 8-aligned",
       deleteTreeAWithParent([](const BuiltHive& h) { return h.layout.keyCells.at(u"") + 4; }), subkeys, u"",
       kOrphanedA},
      {"a parent field past the hive", deleteTreeAWithParent([](const BuiltHive&) { return 0x7FFFFFF8u; }), subkeys,
       u"", kOrphanedA},
      {"a parent field that names a value key",
       deleteTreeAWithParent([](const BuiltHive& h) { return h.layout.valueCells.at(u"C|m1"); }), subkeys, u"",
       kOrphanedA},
      {"records in the file's tail past the bins", tailRecords, subkeys, u"",
       kRoot + "\n" + kLiveA + "\n" + kLiveC + kA3 + "\n" + kLiveD + kD2 + "\n[HKEY_HIVE\\Old]\n<Deleted>\n" + kTime +
           "<Deleted> (REG_SZ) t1 = from the tail\n\n" + kUnassociated +
           "<Deleted> (REG_DWORD) lone = 5 (0x00000005)\n"},
      {"a hostile tail: each key once, nothing read from a live cell or past the file", hostileTail, subkeys, u"",
       kWithoutA + "<Deleted> (REG_BINARY) back = <data not recovered>\n" + kTreeABelowUnassociated +
           "\n[HKEY_HIVE\\<Unassociated deleted records>\\A\\Loop]\n<Deleted>\n" + kTime},
      {"a chain of parents that cycles: each key is listed once",
       [](BuiltHive& h) {
         // B's parent is A and E's is B, so giving A the parent E makes the chain run A, E, B and
         // back to A without reaching the root. The listing is expected to cut it above A.
         const std::uint32_t a = h.layout.keyCells.at(u"A");
         const std::uint32_t e = h.layout.keyCells.at(u"A\\B\\E");
         deleteKey(h, u"A");
         putU32(h.bytes, payloadAt(a) + 16, e);  // A's parent: E, below A
       },
       [](ListingOptions& o) { o.includeSubkeys = o.keyNamesOnly = true; }, u"",
       "HKEY_HIVE\nHKEY_HIVE\\C\nHKEY_HIVE\\D\nHKEY_HIVE\\<Unassociated deleted records> <Deleted>\n"
       "HKEY_HIVE\\<Unassociated deleted records>\\A <Deleted>\n"
       "HKEY_HIVE\\<Unassociated deleted records>\\A\\B <Deleted>\n"
       "HKEY_HIVE\\<Unassociated deleted records>\\A\\B\\E <Deleted>\n"},
      {"a value in the tail of an allocated cell",
       [](BuiltHive& h) {
         // d2 is freed first, then d1's cell is grown over it. The record now lies inside an
         // allocated cell, where a search of the free cells alone would not meet it.
         deleteValue(h, u"D", u"d2");
         growOverNextCell(h.bytes, h.layout.valueCells.at(u"D|d1"));
       },
       subkeys, u"D", kLiveD + "<Deleted> " + kD2},
      {"key names only: deleted keys are marked", deleteTreeA,
       [](ListingOptions& o) { o.includeSubkeys = o.keyNamesOnly = true; }, u"",
       "HKEY_HIVE\nHKEY_HIVE\\C\nHKEY_HIVE\\D\nHKEY_HIVE\\A <Deleted>\nHKEY_HIVE\\A\\B <Deleted>\n"
       "HKEY_HIVE\\A\\B\\E <Deleted>\n"},
      {"direct subkeys: deleted ones after the live ones", deleteTreeA,
       [](ListingOptions& o) { o.keyNamesOnly = o.withDirectSubkeys = true; }, u"",
       "HKEY_HIVE\nHKEY_HIVE\\C\nHKEY_HIVE\\D\nHKEY_HIVE\\A <Deleted>\n"},
      {"the date filter judges deleted keys by their own time", deleteTreeA,
       [](ListingOptions& o) {
         // The limit equals the time of B and E, so a key modified exactly then passes. A is one
         // second older and is left out although the keys below it are listed.
         o.includeSubkeys = o.omitExtraInfo = o.dateGiven = true;
         o.modifiedSince = kDefaultTime + kSecond;
       },
       u"", "[HKEY_HIVE\\A\\B]\n<Deleted>\n<Deleted> b1 = one\n<Deleted> b2 = 2 (0x00000002)\n\n"
            "[HKEY_HIVE\\A\\B\\E]\n<Deleted>\n"},
      {"a value search selects a deleted key by its deleted values", deleteTreeA,
       [](ListingOptions& o) {
         // The search also narrows the block: B is listed with the matching b1 and without b2, and
         // E, which has no values, is not listed.
         o.includeSubkeys = o.omitExtraInfo = o.inValueNames = true;
         o.valueNameSearch = {u"b1", false, false, 0};
       },
       u"", "[HKEY_HIVE\\A\\B]\n<Deleted>\n<Deleted> b1 = one\n"},
      {"but a deleted value never selects a live key", deleteLastValueOfC,
       [](ListingOptions& o) {
         // Only the deleted a3 matches. If it selected C, the listing would gain an unmarked line
         // for a live key, and removing the marked lines would no longer give back the plain
         // listing, which is empty.
         o.includeSubkeys = o.inValueNames = true;
         o.valueNameSearch = {u"a3", false, false, 0};
       },
       u"", ""},
      {"the type filter applies to deleted values", deleteLastValueOfC,
       [](ListingOptions& o) {
         // The two types cover the strings m1 and z2 and the binary a3, so the deleted value
         // passes by its type just as the live ones do.
         o.omitExtraInfo = o.typeGiven = true;
         o.typeFilter = typeBinary | typeStrings;
       },
       u"C", "[HKEY_HIVE\\C]\nm1 = 1\nz2 = 2\n<Deleted> a3 = \n\t0000  01 02 03 04 05" + std::string(33, ' ') + "  .....\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The hive is built anew for each row because the change edits its bytes in place.
    BuiltHive built = sampleHive();
    c.change(built);
    Listing plain(built.bytes);
    c.options(plain.options);
    const std::string without = plain.list(c.start);
    Listing recovering(built.bytes);
    c.options(recovering.options);
    // Set after the row's own options, so that it is the one difference between the two runs.
    recovering.options.includeDeleted = true;
    const std::string with = recovering.list(c.start);
    EXPECT_EQ(with, c.expected);
    // With key names only, the mark ends the key's own line; in the block form it has a line below
    // the key, and the whole block must go. Hence the two ways of stripping.
    EXPECT_EQ(recovering.options.keyNamesOnly ? withoutMarkedNames(with) : withoutMarked(with), without);
  }
}

TEST(DeletedListing, SharedHivesGiveBackTheirListingWithoutTheMarkedLines) {
  // These hives have no expected text written out. What is checked is the property that holds for
  // any hive: without its marked parts, the longer listing is the plain one.
  const std::vector<SharedHive> hives = sharedHives();
  if (hives.empty()) GTEST_SKIP() << "the shared real hives are missing";
  const std::function<void(ListingOptions&)> optionSets[] = {
      [](ListingOptions& o) { o.includeSubkeys = true; },
      [](ListingOptions& o) { o.includeSubkeys = o.sortValueNames = o.omitExtraInfo = true; },
      [](ListingOptions& o) { o.includeSubkeys = o.keyNamesOnly = true; },
  };
  for (const auto& [name, path, bytes] : hives) {
    for (const auto& options : optionSets) {
      SCOPED_TRACE(name);
      Listing plain(bytes);
      if (plain.listing.source.kind != SourceKind::Hive) continue;  // not a hive: nothing to list either way
      options(plain.options);
      const std::string without = plain.list(u"");
      Listing recovering(bytes);
      options(recovering.options);
      recovering.options.includeDeleted = true;
      const std::string with = recovering.list(u"");
      EXPECT_EQ(recovering.options.keyNamesOnly ? withoutMarkedNames(with) : withoutMarked(with), without);
    }
  }
}

TEST(DeletedListing, ProgressCountsLiveKeysOnly) {
  BuiltHive built = sampleHive();
  deleteTreeA(built);
  Listing recovering(built.bytes);
  recovering.options.includeSubkeys = recovering.options.showProgress = true;
  recovering.options.includeDeleted = true;
  // Makes sure that the deleted tree was really walked, down to E; without that, a count of three
  // would prove nothing.
  EXPECT_NE(recovering.list(u"").find("[HKEY_HIVE\\A\\B\\E]"), std::string::npos);
  EXPECT_EQ(recovering.listing.progress.visitedKeys, 3);  // the root, C and D
}

namespace {

// reglookup-recover's KEY rows as "name|yyyy/mm/dd hh:mm:ss": it writes a name's stored bytes,
// printable ASCII as it is and any other byte as %XX; a name holding a zero byte is UTF-16LE.
std::vector<std::string> recoveredByReglookup(const std::filesystem::path& hive) {
  // A name of this process's own: the suites of several checkouts may run at once.
  const std::filesystem::path out =
      hostTempDirectory() / ("kestrun-reglookup-recover-" + std::to_string(std::random_device{}()) + ".csv");
  // The tool's rows go to the file and its messages are dropped; the quotes keep paths with spaces
  // in one piece.
  const std::string command = "reglookup-recover '" + hostPath(hive) + "' >'" + hostPath(out) + "' 2>/dev/null";
  // A failure is returned as a row of its own: an empty list would pass as agreement on a hive in
  // which the listing finds no deleted keys.
  if (runHostCommand(command) != 0) return {"reglookup-recover failed"};
  std::ifstream in(out);
  std::vector<std::string> keys;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    // Index 2 is the kind of record, 4 the name and 5 the time. Shorter rows are dropped here
    // because the code below reads up to index 5 unchecked.
    if (fields.size() < 6 || fields[2] != "KEY") continue;
    std::string bytes;
    for (std::size_t i = 0; i < fields[4].size(); ++i) {
      // An escape needs two characters after the percent sign: "%41" becomes the one byte 0x41,
      // while the percent sign in "a%4" is kept as it stands.
      if (fields[4][i] == '%' && i + 2 < fields[4].size()) {
        bytes += static_cast<char>(std::strtol(fields[4].substr(i + 1, 2).c_str(), nullptr, 16));
        i += 2;
      } else {
        bytes += fields[4][i];
      }
    }
    std::u16string name;
    // One zero byte decides for the whole name: 41 00 42 00 is read in pairs as AB, and 41 42 byte
    // by byte, also as AB.
    const bool wide = bytes.find('\0') != std::string::npos;
    for (std::size_t i = 0; i < bytes.size(); i += wide ? 2 : 1) {
      const auto low = static_cast<unsigned char>(bytes[i]);
      // An odd byte at the end of a wide name gets a zero high half instead of a read past the
      // end. In a narrow name the byte is the character, so E9 gives U+00E9.
      const auto high = wide && i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
      name += static_cast<char16_t>(low | high << 8);
    }
    std::string time = fields[5];
    // The tool separates the parts of a date with dashes, the listing with slashes.
    std::replace(time.begin(), time.end(), '-', '/');
    keys.push_back(toUtf8(name) + "|" + time);
  }
  in.close();  // Windows removes no file that is open
  std::filesystem::remove(out);
  // Both lists are sorted, so the order in which the two sides find the keys does not matter.
  // Duplicates stay in, so they must also agree on how often a name and time occur.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The deleted keys of a "/u /s" listing (times in UTC) in the same form.
std::vector<std::string> deletedKeysListed(const std::string& listing) {
  std::vector<std::string> keys;
  // The time has to follow the mark directly, which passes over the block of unassociated records:
  // it is marked as deleted but has no time.
  for (std::size_t at = listing.find("]\n<Deleted>\n<Modified> "); at != std::string::npos;
       at = listing.find("]\n<Deleted>\n<Modified> ", at + 1)) {
    // Only the last part of the path is kept, B for [HKEY_HIVE\A\B], so the comparison does not
    // cover where a key was placed.
    const std::size_t open = listing.rfind('\\', at);
    // 23 is the length of the text searched for, from the bracket to the space after <Modified>,
    // so this is where the date starts.
    const std::size_t time = at + 23;
    keys.push_back(listing.substr(open + 1, at - open - 1) + "|" + listing.substr(time, listing.find('\n', time) - time));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

TEST(DeletedListing, DeletedKeysAreTheOnesReglookupRecoverFinds) {
  if (!hostHasProgram("reglookup-recover")) {
    GTEST_SKIP() << "reglookup-recover not installed (apt-get install reglookup)";
  }
  // The fixture from the source tree is always compared; the shared hives only add to it when
  // their folder exists.
  std::vector<std::filesystem::path> hives = {std::filesystem::path(KESTRUN_SOURCE_DIR) / "tests/fixtures/deleted.hiv"};
  const std::filesystem::path shared = sharedHivesFolder();
  if (std::filesystem::is_directory(shared)) {
    for (const char* name : {"BadListHive", "BogusKeyNamesHive", "CompHive", "DuplicateSubkeysHive", "ManySubkeysHive",
                             "UnicodeHive", "WrongOrderHive", "dirty/transactions_NTUSER.DAT"}) {
      hives.push_back(shared / name);
    }
  } else {
    std::cout << "the shared real hives are missing (" << shared.string() << "): deleted.hiv alone\n";
  }
  for (const std::filesystem::path& hive : hives) {
    SCOPED_TRACE(hive.string());
    Listing listing(fileBytes(hive));
    listing.options.includeSubkeys = listing.options.includeDeleted = true;
    // Names and times are compared, not values. Both sides read the same hive file, the listing
    // from bytes loaded into memory and the tool from its path.
    EXPECT_EQ(deletedKeysListed(listing.list(u"")), recoveredByReglookup(hive));
  }
}
