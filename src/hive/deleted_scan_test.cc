#include "hive/deleted_scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hive/damaged_references.h"
#include "support/fixture_hives.h"
#include "support/hive_builder.h"
#include "support/hive_deletion.h"
#include "support/hive_records.h"

namespace {

using hivebuild::BuiltHive;
using hivebuild::Key;

std::u16string nameText(const HiveName& name) {
  std::u16string text;
  appendName(name, text);
  return text;
}

// Root with keys A (value a1, subkey B with values b1, b2) and C (values c1, c2, c3).
BuiltHive sampleHive() {
  Key b{u"B", {}, hivebuild::kDefaultTime, {{u"b1", 1, hivebuild::sz(u"one")}, {u"b2", 4, hivebuild::dword(2)}}, {}};
  Key a{u"A", {}, hivebuild::kDefaultTime, {{u"a1", 1, hivebuild::sz(u"x")}}, {b}};
  Key c{u"C", {}, hivebuild::kDefaultTime,
        {{u"c1", 1, hivebuild::sz(u"1")}, {u"c2", 1, hivebuild::sz(u"22")}, {u"c3", 3, hivebuild::bytesOf({1, 2})}}, {}};
  Key root;
  root.subkeys = {a, c};
  return hivebuild::buildHive(root);
}

struct Found {
  std::vector<std::u16string> keys;    // "name<parent cell>"
  std::vector<std::u16string> values;  // names
};

Found scan(const BuiltHive& built, DeletedRecords& records, HiveFile& hive) {
  EXPECT_EQ(openHiveFile(built.bytes, hive), HiveStatus::Ok);
  scanDeletedRecords(hive, records);
  Found found;
  for (const DeletedKey& key : records.keys) found.keys.push_back(nameText(key.node.name));
  for (const DeletedValue& value : records.values) found.values.push_back(nameText(value.value.name));
  return found;
}

}  // namespace

TEST(DeletedScan, FindsWhatDeletionLeavesAndNothingLive) {
  struct Case {
    const char* what;
    std::function<void(BuiltHive&)> change;
    std::vector<std::u16string> keys;
    std::vector<std::u16string> values;
  };
  const Case cases[] = {
      {"nothing deleted", [](BuiltHive&) {}, {}, {}},
      {"a value", [](BuiltHive& h) { hivebuild::deleteValue(h, u"C", u"c2"); }, {}, {u"c2"}},
      {"a subtree, merged into one free cell", [](BuiltHive& h) { hivebuild::deleteKey(h, u"A"); },
       {u"A", u"B"}, {u"a1", u"b1", u"b2"}},
      {"a value whose cell was handed out again",
       [](BuiltHive& h) {
         const std::uint32_t cell = h.layout.valueCells.at(u"C|c2");
         const std::uint32_t size = hivebuild::cellSizeAt(h.bytes, cell);
         hivebuild::deleteValue(h, u"C", u"c2");
         hivebuild::reuseCell(h.bytes, cell, size, std::byte{0});
       },
       {}, {}},
      {"a value in the tail of an allocated cell",
       [](BuiltHive& h) {
         // c1's value key (its data is resident) comes right after C's key node, whose cell then
         // takes the freed cell over.
         hivebuild::deleteValue(h, u"C", u"c1");
         hivebuild::growOverNextCell(h.bytes, h.layout.keyCells.at(u"C"));
       },
       {}, {u"c1"}},
  };
  const auto append = [](BuiltHive& h, const hivebuild::ByteVec& bytes) {
    h.bytes.insert(h.bytes.end(), bytes.begin(), bytes.end());
  };
  // After the last bin no cell can be trusted to start anywhere: records are found by their
  // signature at any even offset, without a size field, at the length they declare.
  const Case withoutCells[] = {
      {"a key and a value after the last bin, without size fields",
       [&](BuiltHive& h) {
         append(h, hivebuild::ByteVec(6));
         append(h, hivebuild::keyNode({.name = u"Bare", .parent = h.layout.keyCells.at(u"")}));
         append(h, hivebuild::ByteVec(2, std::byte{0xEE}));
         append(h, hivebuild::valueKey(u"Naked", 4, 0x80000004u, 7));
       },
       {u"Bare"}, {u"Naked"}},
      // Its size field would be the last bin's last bytes.
      {"a value at the very first bytes after the last bin",
       [&](BuiltHive& h) { append(h, hivebuild::valueKey(u"First", 4, 0x80000004u, 7)); }, {}, {u"First"}},
      {"a key there", [&](BuiltHive& h) { append(h, hivebuild::keyNode({.name = u"First", .parent = 0x20})); },
       {u"First"}, {}},
      {"a record cut off at the end of the file",
       [&](BuiltHive& h) {
         append(h, hivebuild::ByteVec(2));
         append(h, hivebuild::valueKey(u"Cut", 4, 0x80000004u, 7));
         h.bytes.pop_back();
       },
       {}, {}},
      {"a signature inside the data of a live value",
       [](BuiltHive& h) {
         Key root;
         hivebuild::ByteVec inner(2);
         const hivebuild::ByteVec record = hivebuild::valueKey(u"Inside", 4, 0x80000004u, 7);
         inner.insert(inner.end(), record.begin(), record.end());
         root.values = {{u"Outer", 3, inner}};
         h = hivebuild::buildHive(root);
       },
       {}, {}},
  };
  std::vector<const Case*> all;
  for (const Case& c : cases) all.push_back(&c);
  for (const Case& c : withoutCells) all.push_back(&c);
  for (const Case* each : all) {
    const Case& c = *each;
    SCOPED_TRACE(c.what);
    BuiltHive built = sampleHive();
    c.change(built);
    DeletedRecords records;
    HiveFile hive;
    const Found found = scan(built, records, hive);
    EXPECT_EQ(found.keys, c.keys);
    EXPECT_EQ(found.values, c.values);
  }
}

TEST(DeletedScan, TurnsDownRecordsNoWindowsWriterMade) {
  struct Case {
    const char* what;
    std::size_t field;  // offset in the payload of B's key node, or of b2's value key
    std::uint32_t value;
    bool onValue = false;
  };
  const Case cases[] = {
      {"a last-write time before 1980", 8, 0},
      {"a last-write time after 2100", 8, 0x03000000u},
      {"the root's flag", 2, 0x0024},
      {"itself as its parent", 16, 0},  // set to B's own cell below
      {"more values than the bins could hold", 36, 0x10000000u},
      {"an empty name", 72, 0},
      {"a name with a backslash", 76, 0x0000005Cu},
      {"a name of more zeros than a name holds", 72, 4},  // "B" and three U+0000 of padding
      {"value flags Windows never sets", 16, 0x0005, true},
      {"resident data over 4 bytes", 4, 0x80000005u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BuiltHive built = sampleHive();
    const std::uint32_t b = built.layout.keyCells.at(u"A\\B");
    const std::uint32_t b2 = built.layout.valueCells.at(u"A\\B|b2");
    hivebuild::deleteKey(built, u"A");
    const std::size_t at = hivebuild::payloadAt(c.onValue ? b2 : b) + c.field;
    if (!c.onValue && c.field == 16) {
      hivebuild::putU32(built.bytes, at, b);
    } else if (c.field == 2 || (c.onValue && c.field == 16)) {
      hivebuild::putU16(built.bytes, at, static_cast<std::uint16_t>(c.value));
    } else {
      hivebuild::putU32(built.bytes, at, c.value);
    }
    DeletedRecords records;
    HiveFile hive;
    const Found found = scan(built, records, hive);
    const std::vector<std::u16string> keys = c.onValue ? std::vector<std::u16string>{u"A", u"B"} : std::vector<std::u16string>{u"A"};
    const std::vector<std::u16string> values = c.onValue ? std::vector<std::u16string>{u"a1", u"b1"}
                                                         : std::vector<std::u16string>{u"a1", u"b1", u"b2"};
    EXPECT_EQ(found.keys, keys);
    EXPECT_EQ(found.values, values);
  }
}

// What the scan finds where the hive could not be read is damaged, never deleted: an unreadable
// range of the bins, a bin past a cell whose size breaks the chain, the part of a cut file short of
// where the base block says the bins end, and a record past that end that a live list still names. The hive of four bins, one key each (A to D,
// with values a to d), Stray free in C's bin and Gone free in D's (fixture_hives.h).
TEST(DeletedScan, WhatLiesWhereTheHiveCannotBeReadIsDamagedNotDeleted) {
  using hivebuild::ByteVec;
  const hivebuild::BinnedHive sound = hivebuild::binnedHive();
  struct Case {
    const char* what;
    std::function<void(ByteVec&)> damage;
    std::vector<std::u16string> keys;    // a damaged one's name is followed by " !"
    std::vector<std::u16string> values;
  };
  const auto breakBin = [&sound](ByteVec& b, std::size_t i) {
    b[sound.binAt[i]] = std::byte{'g'};
    hivebuild::putU32(b, hivebuild::kBinsStart + sound.keyCells[i], 0);
  };
  const Case cases[] = {
      {"a sound hive", [](ByteVec&) {}, {u"Gone"}, {u"Stray"}},
      {"a bin's header and its first cell's size", [&](ByteVec& b) { breakBin(b, 2); }, {u"C !", u"Gone"},
       {u"c !", u"Stray !"}},
      // The header is sound, but nothing past the broken size can be trusted to start a cell.
      {"a cell's size alone", [&](ByteVec& b) { hivebuild::putU32(b, hivebuild::kBinsStart + sound.keyCells[2], 0); },
       {u"C !", u"Gone"}, {u"c !", u"Stray !"}},
      // The bins end where C's bin starts, but the base block still counts D's.
      {"two bins, no sound bin after them", [&](ByteVec& b) { breakBin(b, 2); breakBin(b, 3); },
       {u"C !", u"D !", u"Gone !"}, {u"c !", u"Stray !", u"d !"}},
      {"a file cut short within the last bin", [&](ByteVec& b) { b.resize(sound.binAt[3] + 2048); },
       {u"D !", u"Gone !"}, {u"Stray", u"d !"}},
      // Past the announced end: Far, which the root's list names in place of D, and its value are
      // damaged; Loose, named by nothing, is deleted.
      {"a tail record a live list names",
       [](ByteVec& b) {
         const std::uint32_t root = hivebuild::getU32(b, 36);
         const std::uint32_t list = hivebuild::getU32(b, hivebuild::kBinsStart + root + 4 + 28);
         const std::uint32_t value = hivebuild::appendTailCell(b, hivebuild::valueKey(u"far", 4, 0x80000004u, 1));
         const std::uint32_t values = hivebuild::appendTailCell(b, hivebuild::u32List({value}));
         const std::uint32_t far = hivebuild::appendTailCell(
             b, hivebuild::keyNode({.name = u"Far", .parent = root, .valueCount = 1, .valueList = values}));
         hivebuild::appendTailCell(b, hivebuild::valueKey(u"Loose", 4, 0x80000004u, 2));
         hivebuild::putU32(b, hivebuild::kBinsStart + list + 8 + 3 * 8, far);
       },
       {u"Gone", u"Far !"}, {u"Stray", u"far !", u"Loose"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteVec bytes = sound.bytes;
    c.damage(bytes);
    HiveFile hive;
    ASSERT_EQ(openHiveFile(bytes, hive), HiveStatus::Ok);
    DeletedRecords records;
    scanDeletedRecords(hive, records);
    markDamagedReferences(hive, records);
    std::vector<std::u16string> keys;
    std::vector<std::u16string> values;
    for (const DeletedKey& key : records.keys) keys.push_back(nameText(key.node.name) + (key.damaged ? u" !" : u""));
    for (const DeletedValue& value : records.values) {
      values.push_back(nameText(value.value.name) + (value.damaged ? u" !" : u""));
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(values, c.values);
  }
}
