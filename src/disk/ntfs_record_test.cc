/*
 * Tests the record checks on small byte vectors built by hand: a two-block record for the fixups,
 * and one resident attribute followed by an end marker for the attribute walk. The refusal cases
 * also check that nothing moved: the record's bytes stay the same, and so does the walk's offset.
 */
#include "disk/ntfs_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

void put16(std::vector<std::byte>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::byte>(v);
  b[at + 1] = static_cast<std::byte>(v >> 8);
}
void put32(std::vector<std::byte>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// A FILE record of two blocks as it lies on disk: each block's last two bytes moved into the
// update sequence array and replaced by the sequence number 0x0007.
std::vector<std::byte> storedRecord() {
  std::vector<std::byte> r(1024);
  std::memcpy(r.data(), "FILE", 4);
  put16(r, 4, 0x30);  // the array at 0x30: the number, then one entry a block
  put16(r, 6, 3);
  put16(r, 0x30, 0x0007);
  put16(r, 0x32, 0xAAAA);
  put16(r, 0x34, 0xBBBB);
  // 510 and 1022 are where the two blocks' last two bytes start. Both hold the number stored at
  // 0x30, so the record is sound until a case edits it.
  put16(r, 510, 0x0007);
  put16(r, 1022, 0x0007);
  return r;
}

TEST(NtfsRecord, FixupsPutBackEachBlocksEnd) {
  std::vector<std::byte> r = storedRecord();
  ASSERT_EQ(applyFixups(r, "FILE"), DiskStatus::Ok);
  EXPECT_EQ(le16(r, 510), 0xAAAA);
  EXPECT_EQ(le16(r, 1022), 0xBBBB);
}

TEST(NtfsRecord, FixupsRefuseATornOrUnsoundRecord) {
  struct Case {
    const char* name;
    void (*edit)(std::vector<std::byte>&);
  };
  // Two blocks need a count of 3, so 2 fails. The array's 6 bytes fit up to offset 1018, so 1020
  // fails, and offset 2 is below the lowest one accepted, 8.
  const Case cases[] = {
      {"a torn second block", [](std::vector<std::byte>& r) { put16(r, 1022, 0x0008); }},
      {"another signature", [](std::vector<std::byte>& r) { std::memcpy(r.data(), "BAAD", 4); }},
      {"a count not of the record's blocks", [](std::vector<std::byte>& r) { put16(r, 6, 2); }},
      {"an array past the record", [](std::vector<std::byte>& r) { put16(r, 4, 1020); }},
      {"an array over the header", [](std::vector<std::byte>& r) { put16(r, 4, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::byte> r = storedRecord();
    c.edit(r);
    const std::vector<std::byte> before = r;
    EXPECT_EQ(applyFixups(r, "FILE"), DiskStatus::Damaged);
    EXPECT_EQ(r, before);  // nothing is put back in a record that is refused
  }
}

// A record's bytes in use with one resident attribute of `length` bytes at 0x38.
std::vector<std::byte> withAttribute(std::uint32_t length, std::uint32_t valueLength, std::uint16_t valueOffset,
                                     std::uint8_t nameLength = 0, std::uint16_t nameOffset = 0) {
  // 0x38 bytes before the attribute, 0x40 for it and 8 for the end marker make 0x80. The marker
  // stays at 0x78 whatever `length` says.
  std::vector<std::byte> r(0x38 + 0x40 + 8);
  put32(r, 0x38, 0x80);
  put32(r, 0x38 + 4, length);
  r[0x38 + 9] = static_cast<std::byte>(nameLength);
  put16(r, 0x38 + 0x0A, nameOffset);
  put32(r, 0x38 + 0x10, valueLength);
  put16(r, 0x38 + 0x14, valueOffset);
  put32(r, 0x38 + 0x40, 0xFFFFFFFF);
  return r;
}

TEST(NtfsRecord, AttributesEndAtTheirLengthAndTheRecord) {
  // The value takes 0x18 to 0x20 of the attribute and the two-unit name 0x20 to 0x24. The next
  // offset is 0x38 + 0x40 = 0x78, the end marker.
  std::vector<std::byte> ok = withAttribute(0x40, 8, 0x18, 2, 0x20);
  put16(ok, 0x38 + 0x20, u'x');
  put16(ok, 0x38 + 0x22, u'y');
  std::uint32_t at = 0x38;
  NtfsAttribute a;
  ASSERT_EQ(nextAttribute(ok, at, a), AttributeStep::Found);
  EXPECT_EQ(a.name, u"xy");
  EXPECT_EQ(a.value.size(), 8u);
  EXPECT_EQ(at, 0x78u);
  EXPECT_EQ(nextAttribute(ok, at, a), AttributeStep::End);

  struct Case {
    const char* name;
    std::vector<std::byte> record;
  };
  // From 0x38 on, 0x48 bytes are left, so a length of 0x50 fails. A value at 0x18 has 0x28 bytes
  // of room, less than 0x30, and a name of 0x20 units needs 0x40 bytes where 0x20 are left.
  const Case cases[] = {
      {"a length past the record", withAttribute(0x50, 8, 0x18)},
      {"a length below the header", withAttribute(0x10, 0, 0x18)},
      {"a length not of whole 8 bytes", withAttribute(0x3C, 0, 0x18)},
      {"a value past the attribute", withAttribute(0x40, 0x30, 0x18)},
      {"a value offset past the attribute", withAttribute(0x40, 0, 0x48)},
      {"a name past the attribute", withAttribute(0x40, 0, 0x18, 0x20, 0x20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint32_t pos = 0x38;
    EXPECT_EQ(nextAttribute(c.record, pos, a), AttributeStep::Damaged);
    EXPECT_EQ(pos, 0x38u);
  }
}

}  // namespace
