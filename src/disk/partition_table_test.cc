/*
 * Runs readPartitionTable on disks built in memory: MBR slots with a logical chain, unsound
 * entries and chains, a GPT with its backup, and a bare volume. Disk starts as 1 MiB of zeros, and
 * its helpers write entries by sector number; the tests then compare partition numbers, places and
 * the damaged flag. Order matters for a GPT: its entries go in before gptHeader, whose checksum
 * covers them. The GPT test spoils one disk step by step, so each stage builds on the one before.
 */
#include "disk/partition_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "disk/crc32.h"

namespace {

constexpr std::size_t kSector = 512;

struct Disk {
  std::vector<std::byte> bytes = std::vector<std::byte>(1 << 20);  // 2048 sectors

  void u8(std::size_t at, std::uint8_t v) { bytes[at] = static_cast<std::byte>(v); }
  void u32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(at + i, static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::size_t at, std::uint64_t v) {
    u32(at, static_cast<std::uint32_t>(v));
    u32(at + 4, static_cast<std::uint32_t>(v >> 32));
  }
  // An MBR-style entry `index` in the sector at `lba`, and its 55 AA.
  void entry(std::size_t lba, int index, std::uint8_t type, std::uint32_t first, std::uint32_t count) {
    // Entry 1 of sector 512 lands at 262144 + 446 + 16 = 262606. The same layout serves the MBR
    // and the extended boot records.
    const std::size_t at = lba * kSector + 0x1BE + 16 * static_cast<std::size_t>(index);
    u8(at + 4, type);
    u32(at + 8, first);
    u32(at + 12, count);
    u8(lba * kSector + 0x1FE, 0x55);
    u8(lba * kSector + 0x1FF, 0xAA);
  }
  // A GPT header at `lba` naming `count` entries of 128 bytes at `arrayLba`, with both CRCs.
  void gptHeader(std::size_t lba, std::size_t arrayLba, std::uint32_t count) {
    const std::size_t at = lba * kSector;
    std::memcpy(&bytes[at], "EFI PART", 8);
    u32(at + 8, 0x00010000);
    u32(at + 12, 92);
    u64(at + 24, lba);
    u64(at + 72, arrayLba);
    u32(at + 80, count);
    u32(at + 84, 128);
    // The array's CRC lies within the header's 92 bytes, so it is written first; the header's own
    // CRC field is zeroed while the header is summed.
    u32(at + 88, crc32Of(std::span(bytes).subspan(arrayLba * kSector, count * 128)));
    u32(at + 16, 0);
    u32(at + 16, crc32Of(std::span(bytes).subspan(at, 92)));
  }
  void gptEntry(std::size_t arrayLba, std::size_t index, std::uint64_t first, std::uint64_t last) {
    const std::size_t at = arrayLba * kSector + 128 * index;
    u8(at, 0xA2);  // any type GUID that is not zero
    u64(at + 32, first);
    u64(at + 40, last);
  }
};

std::vector<std::uint32_t> numbers(const PartitionTable& t) {
  std::vector<std::uint32_t> out;
  for (const Partition& p : t.partitions) out.push_back(p.number);
  return out;
}

TEST(PartitionTable, MbrWithLogicalPartitionsNumberedFromFive) {
  Disk d;
  d.entry(0, 0, 0x07, 64, 100);
  d.entry(0, 2, 0x0F, 512, 1024);   // slot 3, extended: its chain follows
  d.entry(512, 0, 0x07, 8, 100);    // logical 5 at 520
  d.entry(512, 1, 0x05, 200, 300);  // next record at 512 + 200
  d.entry(712, 0, 0x83, 8, 50);     // logical 6 at 720
  PartitionTable t;
  ASSERT_EQ(readPartitionTable(memoryImage(d.bytes), t), DiskStatus::Ok);
  EXPECT_EQ(t.scheme, PartitionScheme::Mbr);
  EXPECT_FALSE(t.damaged);
  // The slots come first and the chain after them: the extended partition keeps its slot number 3,
  // and logical numbers start at 5 although only two slots are used.
  EXPECT_EQ(numbers(t), (std::vector<std::uint32_t>{1, 3, 5, 6}));
  EXPECT_TRUE(t.partitions[1].extended);
  EXPECT_EQ(t.partitions[2].offset, 520 * kSector);
  EXPECT_EQ(t.partitions[3].offset, 720 * kSector);
  EXPECT_EQ(t.partitions[3].size, 50 * kSector);
}

TEST(PartitionTable, UnsoundEntriesAreLeftOutAndTold) {
  struct Case {
    const char* name;
    void (*build)(Disk&);
    std::vector<std::uint32_t> want;
  };
  const std::vector<Case> cases = {
      {"a primary past the image", [](Disk& d) { d.entry(0, 0, 0x07, 2000, 100); d.entry(0, 1, 0x07, 64, 10); }, {2}},
      {"an extended boot record naming itself",
       [](Disk& d) { d.entry(0, 0, 0x05, 100, 500); d.entry(100, 0, 0x07, 8, 10); d.entry(100, 1, 0x05, 0, 500); },
       {1, 5}},
      {"a chain of records in a ring",
       [](Disk& d) {
         d.entry(0, 0, 0x05, 100, 500);
         // Sector 100 links to 100 + 50 = 150, and sector 150 links back to 100 + 0, which the
         // reader has already seen.
         d.entry(100, 1, 0x05, 50, 10);
         d.entry(150, 1, 0x05, 0, 10);
       },
       {1}},
      {"a logical partition past its extended one",
       [](Disk& d) { d.entry(0, 0, 0x05, 100, 50); d.entry(100, 0, 0x07, 8, 100); }, {1}},
      {"a record without 55 AA", [](Disk& d) { d.entry(0, 0, 0x05, 100, 50); }, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Disk d;
    c.build(d);
    if (std::string_view(c.name) == "a record without 55 AA") d.u8(0, 0);  // the MBR's own stays
    PartitionTable t;
    // Damage inside a table does not fail the read; the sound partitions are still returned with
    // the flag set.
    ASSERT_EQ(readPartitionTable(memoryImage(d.bytes), t), DiskStatus::Ok);
    EXPECT_TRUE(t.damaged);
    EXPECT_EQ(numbers(t), c.want);
  }
}

TEST(PartitionTable, GptAndItsBackup) {
  Disk d;
  d.entry(0, 0, 0xEE, 1, 2047);
  d.gptEntry(2, 0, 34, 99);
  d.gptEntry(2, 3, 100, 199);  // numbered by its index
  d.gptEntry(2, 5, 300, 5000);  // past the disk
  d.gptHeader(1, 2, 128);
  PartitionTable t;
  ASSERT_EQ(readPartitionTable(memoryImage(d.bytes), t), DiskStatus::Ok);
  EXPECT_EQ(t.scheme, PartitionScheme::Gpt);
  EXPECT_TRUE(t.damaged);
  EXPECT_EQ(numbers(t), (std::vector<std::uint32_t>{1, 4}));
  // A GPT entry's last sector is inclusive, so 100 to 199 makes 100 sectors.
  EXPECT_EQ(t.partitions[1].size, 100 * kSector);

  // The primary header torn: the backup at the last sector, with its array before it, is read.
  d.gptEntry(2, 5, 0, 0);
  // gptEntry always writes a nonzero type byte, so it is cleared again to leave slot 5 unused.
  // Damage reported from here on no longer comes from that entry.
  d.u8(2 * kSector + 128 * 5, 0);
  // The array takes 128 * 128 = 16384 bytes, or 32 sectors, so it fills 2015 to 2046, just before
  // the backup header at 2047.
  for (std::size_t i = 0; i < 128 * 128; ++i) d.bytes[2015 * kSector + i] = d.bytes[2 * kSector + i];
  d.gptHeader(2047, 2015, 128);
  // Byte 30 is inside the 92 bytes that the header's CRC covers, so the stored sum no longer
  // matches.
  d.u8(kSector + 30, 0x77);
  ASSERT_EQ(readPartitionTable(memoryImage(d.bytes), t), DiskStatus::Ok);
  EXPECT_TRUE(t.damaged);
  EXPECT_EQ(numbers(t), (std::vector<std::uint32_t>{1, 4}));

  // Neither copy sound: the protective MBR's one entry is all there is.
  d.u8(2047 * kSector + 30, 0x77);
  ASSERT_EQ(readPartitionTable(memoryImage(d.bytes), t), DiskStatus::Ok);
  EXPECT_TRUE(t.damaged);
  // The reader starts over from an empty table and lists the 0xEE slot itself, whose 1 + 2047
  // sectors just fit the disk.
  EXPECT_EQ(t.scheme, PartitionScheme::Mbr);
  EXPECT_EQ(numbers(t), (std::vector<std::uint32_t>{1}));
}

TEST(PartitionTable, AVolumeImageAndNoTable) {
  Disk d;
  std::memcpy(&d.bytes[3], "NTFS    ", 8);
  d.u8(0x1FE, 0x55);
  d.u8(0x1FF, 0xAA);
  PartitionTable t;
  ASSERT_EQ(readPartitionTable(memoryImage(d.bytes), t), DiskStatus::Ok);
  EXPECT_EQ(t.scheme, PartitionScheme::Volume);
  ASSERT_EQ(numbers(t), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(t.partitions[0].size, d.bytes.size());

  Disk empty;
  // A sector of zeros has neither a volume's signature nor 55 AA; the next image is shorter than
  // one sector.
  EXPECT_EQ(readPartitionTable(memoryImage(empty.bytes), t), DiskStatus::NotFound);
  EXPECT_EQ(readPartitionTable(memoryImage(std::span(empty.bytes).first(100)), t), DiskStatus::NotFound);
}

}  // namespace
