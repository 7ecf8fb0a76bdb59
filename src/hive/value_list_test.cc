/*
 * Checks readValueList against list cells of known size, with counts below, at and past what the
 * cell holds, and with list offsets that name no cell. The KeyNode is filled in by hand, so a case
 * can pair any count with any offset.
 */
#include "hive/value_list.h"

#include <gtest/gtest.h>

#include "support/hive_records.h"

using namespace hivebuild;

TEST(ReadValueList, TakesTheEntriesTheListCellHolds) {
  CellWriter w;
  const auto root = w.add(keyNode({.name = u"r"}));
  const auto three = w.add(u32List({0x100, 0x200, 0x300}));  // 16-byte cell: room for three
  const auto other = w.add(u32List({1, 2, 3, 4, 5}));
  const ByteVec bytes = w.finish(root);
  HiveFile hive;
  ASSERT_EQ(openHiveFile(bytes, hive), HiveStatus::Ok);

  struct Case {
    const char* what;
    std::uint32_t count;
    std::uint32_t cell;
    HiveStatus status;
    std::uint32_t listed;
  };
  const Case cases[] = {
      {"all", 3, three, HiveStatus::Ok, 3},
      {"fewer than the cell holds", 2, three, HiveStatus::Ok, 2},
      {"count one past the cell", 4, three, HiveStatus::Ok, 3},
      {"count far past the cell", 0xFFFFFFFFu, three, HiveStatus::Ok, 3},
      {"no values, list cell ignored", 0, kNone, HiveStatus::Ok, 0},
      {"list cell nowhere", 1, kNone, HiveStatus::BadCell, 0},
      {"list cell inside another cell", 1, other + 8, HiveStatus::BadCell, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyNode key;
    key.valueCount = c.count;
    key.valueList = c.cell;
    ValueList list;
    ASSERT_EQ(readValueList(hive, key, list), c.status);
    // A failed read must leave the fresh list's count at 0.
    EXPECT_EQ(list.count, c.listed);
    if (c.listed > 0) {
      // Entry i is 0x100 * (i + 1), so the last of 2 listed is 0x200.
      EXPECT_EQ(valueCellAt(list, c.listed - 1), 0x100u * c.listed);
    }
  }
}
