/*
 * Feeds built key records straight to readKeyNode, without a hive around them, and checks both the
 * parsed fields and the refusal of damaged records. The records come from keyNode, and the damage
 * cases patch bytes at the record's fixed offsets.
 */
#include "hive/key_node.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/hive_records.h"

using namespace hivebuild;
using namespace std::literals;

namespace {
std::u16string decoded(const HiveName& name) {
  std::u16string out;
  appendName(name, out);
  return out;
}
}  // namespace

TEST(ReadKeyNode, ReadsTheFieldsAndTheWholeName) {
  // The s suffix keeps the whole literal; a plain pointer would end the name at U+0000, after one
  // unit.
  const std::u16string awkward = u"a\u0000b\nc\u0416"s;
  ByteVec b = keyNode({.name = awkward, .compressed = false, .parent = 0x20, .subkeyCount = 3,
                       .subkeyList = 0x100, .valueCount = 2, .valueList = 0x200,
                       .classCell = 0x300, .classLength = 6});
  b.resize(b.size() + 5);  // cell padding is not part of the name
  KeyNode node;
  ASSERT_EQ(readKeyNode(b, node), HiveStatus::Ok);
  EXPECT_EQ(decoded(node.name), awkward);
  EXPECT_FALSE(node.name.compressed);
  EXPECT_EQ(node.lastWriteTime, kDefaultTime);
  EXPECT_EQ(node.parent, 0x20u);
  EXPECT_EQ(node.subkeyCount, 3u);
  EXPECT_EQ(node.subkeyList, 0x100u);
  EXPECT_EQ(node.valueCount, 2u);
  EXPECT_EQ(node.valueList, 0x200u);
  EXPECT_EQ(node.classCell, 0x300u);
  EXPECT_EQ(node.classLength, 6u);

  const ByteVec latin = keyNode({.name = u"\u009F\u00FF"});  // the name views these bytes
  ASSERT_EQ(readKeyNode(latin, node), HiveStatus::Ok);
  EXPECT_EQ(decoded(node.name), u"\u009F\u00FF");
  EXPECT_TRUE(node.name.compressed);

  // A predefined-handle key keeps a handle in its value count: it has no values.
  ASSERT_EQ(readKeyNode(keyNode({.name = u"p", .valueCount = 5, .extraFlags = 0x40}), node),
            HiveStatus::Ok);
  // The record was a temporary and is gone by now, so node.name must not be read here; the count
  // was copied by value.
  EXPECT_EQ(node.valueCount, 0u);
}

TEST(ReadKeyNode, RejectsDamagedRecords) {
  struct Case {
    const char* what;
    std::function<void(ByteVec&)> damage;
  };
  const Case cases[] = {
      {"fixed part short by one byte", [](ByteVec& b) { b.resize(75); }},
      {"name short by one byte", [](ByteVec& b) { b.pop_back(); }},
      {"name length one past the cell", [](ByteVec& b) { putU16(b, 72, static_cast<std::uint16_t>(b.size() - 75)); }},
      {"name length at its maximum", [](ByteVec& b) { putU16(b, 72, 0xFFFF); }},
      {"UTF-16 name of odd length", [](ByteVec& b) { putU16(b, 2, 0); putU16(b, 72, 3); }},
      {"wrong signature", [](ByteVec& b) { b[0] = std::byte{'v'}; }},
      {"empty", [](ByteVec& b) { b.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This record is 76 + 4 = 80 bytes, so a name length of 80 - 75 = 5 is one too many. A length
    // of 3 does fit, which leaves the odd UTF-16 length as the reason for refusal.
    ByteVec b = keyNode({.name = u"name"});
    c.damage(b);
    KeyNode node;
    // A marker that the record does not hold: if it survives, the failed read did not write to
    // `node`.
    node.subkeyCount = 77;
    EXPECT_EQ(readKeyNode(b, node), HiveStatus::BadRecord);
    EXPECT_EQ(node.subkeyCount, 77u);
  }
}
