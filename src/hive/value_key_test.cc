/*
 * Checks the reading of value keys and of their data, on records and hives built in memory. The
 * first test damages a good record one way at a time; the second builds a small hive per case,
 * opens it, and takes the value through cellAt, readValueKey, locateValueData and copyValueData.
 * Both put a marker in the output first, so that a failure that writes to it shows.
 */
#include "hive/value_key.h"

#include <gtest/gtest.h>

#include <functional>

#include "hive/big_data.h"
#include "hive/cell.h"
#include "support/hive_records.h"

using namespace hivebuild;

TEST(ReadValueKey, RejectsDamagedRecords) {
  struct Case {
    const char* what;
    std::function<void(ByteVec&)> damage;
  };
  // The fixed part is 20 bytes, so 19 is one short, and a name length of size - 19 asks for one
  // byte more than the size - 20 left for the name.
  const Case cases[] = {
      {"fixed part short by one byte", [](ByteVec& b) { b.resize(19); }},
      {"name short by one byte", [](ByteVec& b) { b.pop_back(); }},
      {"name length one past the cell", [](ByteVec& b) { putU16(b, 2, static_cast<std::uint16_t>(b.size() - 19)); }},
      {"UTF-16 name of odd length", [](ByteVec& b) { putU16(b, 16, 0); putU16(b, 2, 3); }},
      {"wrong signature", [](ByteVec& b) { b[1] = std::byte{'x'}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteVec b = valueKey(u"name", 1, 0, kNone);
    c.damage(b);
    ValueKey value;
    value.type = 77;
    EXPECT_EQ(readValueKey(b, value), HiveStatus::BadRecord);
    EXPECT_EQ(value.type, 77u);
  }
  ValueKey value;
  // The length of 2 is given because the string ends in a NUL, which a plain literal would lose;
  // U+0416 does not fit in one byte.
  const ByteVec record = valueKey(std::u16string(u"\u0416\u0000", 2), 0x12345678, 3, 9, false);
  ASSERT_EQ(readValueKey(record, value), HiveStatus::Ok);
  std::u16string name;
  appendName(value.name, name);
  EXPECT_EQ(name, std::u16string(u"\u0416\u0000", 2));
  EXPECT_EQ(value.type, 0x12345678u);
}

namespace {

// The pattern repeats every 7 bytes from `first`: 1 gives 1 to 7, then 1 again. The segments below
// use different starts and so differ at every position, which makes a wrong order show.
ByteVec filled(std::size_t size, int first) {
  ByteVec out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::byte>(first + static_cast<int>(i % 7));
  return out;
}

// A hive whose root's one value has the given size field and data field; `build` may add cells
// first and returns the data field to use.
struct DataCase {
  const char* what;
  std::uint32_t size;
  std::function<std::uint32_t(CellWriter&)> build;
  HiveStatus status;
  ByteVec expected;  // when Ok
  // At 5 large data may be in a big-data record; the last case sets 3, below the 4 where that form
  // begins.
  std::uint32_t minorVersion = 5;
};

}  // namespace

TEST(LocateValueData, FindsResidentCellAndBigDataAndChecksAllOfIt) {
  constexpr std::uint32_t kSeg = kBigDataSegmentSize;
  const std::uint32_t big = 2 * kSeg + 100;
  ByteVec bigData = filled(kSeg, 1);
  const ByteVec seg2 = filled(kSeg, 2), seg3 = filled(100, 3);
  bigData.insert(bigData.end(), seg2.begin(), seg2.end());
  bigData.insert(bigData.end(), seg3.begin(), seg3.end());
  // The count is passed apart from the list, so a case can make the two disagree.
  auto db = [](CellWriter& w, std::uint16_t count, std::uint32_t list) {
    ByteVec r;
    appendAscii(r, "db");
    appendU16(r, count);
    appendU32(r, list);
    return w.add(r);
  };
  auto threeSegments = [=](CellWriter& w, std::size_t lastSize) {
    return u32List({w.add(filled(kSeg, 1)), w.add(filled(kSeg, 2)), w.add(filled(lastSize, 3))});
  };
  // The resident field 0x44332211 is stored low byte first, so three bytes of it are 11 22 33. A
  // 12-byte payload and the 4-byte cell header fill 16 bytes with no padding, which is why size 13
  // already fails.
  const DataCase cases[] = {
      {"resident, empty", 0x80000000u, [](CellWriter&) { return 0x44332211u; }, HiveStatus::Ok, {}},
      {"resident, three bytes", 0x80000003u, [](CellWriter&) { return 0x44332211u; }, HiveStatus::Ok,
       bytesOf({0x11, 0x22, 0x33})},
      {"resident, four bytes", 0x80000004u, [](CellWriter&) { return 0x44332211u; }, HiveStatus::Ok,
       bytesOf({0x11, 0x22, 0x33, 0x44})},
      {"resident, five bytes", 0x80000005u, [](CellWriter&) { return 0x44332211u; }, HiveStatus::BadData, {}},
      {"no data, cell field ignored", 0, [](CellWriter&) { return kNone; }, HiveStatus::Ok, {}},
      {"in a cell", 12, [](CellWriter& w) { return w.add(filled(12, 5)); }, HiveStatus::Ok, filled(12, 5)},
      {"one byte past the cell", 13, [](CellWriter& w) { return w.add(filled(12, 5)); }, HiveStatus::BadData, {}},
      {"cell nowhere", 12, [](CellWriter&) { return kNone; }, HiveStatus::BadData, {}},
      {"into the middle of a cell", 8, [](CellWriter& w) { return w.add(filled(40, 5)) + 8; }, HiveStatus::BadData, {}},
      {"big data", big, [&](CellWriter& w) { return db(w, 3, w.add(threeSegments(w, 100))); }, HiveStatus::Ok, bigData},
      {"big data, too few segments", big, [&](CellWriter& w) { return db(w, 2, w.add(threeSegments(w, 100))); },
       HiveStatus::BadData, {}},
      {"big data, last segment short by one byte", big + 1,  // 100 bytes fill that cell exactly
       [&](CellWriter& w) { return db(w, 3, w.add(threeSegments(w, 100))); }, HiveStatus::BadData, {}},
      {"big data, segment list past its cell", big,
       [&](CellWriter& w) { ByteVec l = threeSegments(w, 100); l.resize(4); return db(w, 3, w.add(l)); },
       HiveStatus::BadData, {}},
      {"big data, segment into the middle of a cell", big,
       [&](CellWriter& w) {
         ByteVec l = threeSegments(w, 100);
         // Offset 4 is the second list entry; moved by 8, it points inside that segment's cell
         // instead of at its start.
         putU32(l, 4, loadU32(l, 4) + 8);
         return db(w, 3, w.add(l));
       },
       HiveStatus::BadData, {}},
      {"big data larger than the whole hive", 40 * kSeg,
       [&](CellWriter& w) {
         // All 40 entries name this one cell, so the list is long enough and its entries are real
         // cells, yet the claimed size exceeds what the hive holds.
         const auto seg = w.add(filled(kSeg, 1));
         return db(w, 40, w.add(u32List(std::vector<std::uint32_t>(40, seg))));
       },
       HiveStatus::BadData, {}},
      {"large data in a plain cell", kSeg + 1, [=](CellWriter& w) { return w.add(filled(kSeg + 1, 4)); },
       HiveStatus::Ok, filled(kSeg + 1, 4)},
      {"large data before minor version 4", kSeg + 1, [=](CellWriter& w) { return w.add(filled(kSeg + 1, 4)); },
       HiveStatus::Ok, filled(kSeg + 1, 4), 3},
  };
  for (const DataCase& c : cases) {
    SCOPED_TRACE(c.what);
    CellWriter w;
    const std::uint32_t root = w.add(keyNode({.name = u"r"}));
    const std::uint32_t field = c.build(w);
    const std::uint32_t vk = w.add(valueKey(u"v", 3, c.size, field));
    const ByteVec bytes = w.finish(root, c.minorVersion);
    HiveFile hive;
    ASSERT_EQ(openHiveFile(bytes, hive), HiveStatus::Ok);
    Bytes payload;
    ASSERT_EQ(cellAt(hive, vk, payload), HiveStatus::Ok);
    ValueKey value;
    ASSERT_EQ(readValueKey(payload, value), HiveStatus::Ok);
    ValueData data;
    data.size = 99;
    ASSERT_EQ(locateValueData(hive, value, data), c.status);
    if (c.status != HiveStatus::Ok) {
      EXPECT_EQ(data.size, 99u);
      continue;
    }
    ASSERT_EQ(data.size, c.expected.size());
    // One byte more than the data, to show that the copy stops at data.size.
    ByteVec out(data.size + 1, std::byte{0xEE});
    copyValueData(hive, data, out);
    EXPECT_EQ(ByteVec(out.begin(), out.end() - 1), c.expected);
    EXPECT_EQ(out.back(), std::byte{0xEE});
  }
}
