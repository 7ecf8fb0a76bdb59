/*
 * Builds small hive images in memory, damages or extends copies of them, and checks which images
 * openHiveFile accepts and which offsets cellAt turns into a payload. smallHive supplies a good
 * image of one bin with the offsets of its two cells, and appendBin puts further bins behind it. A
 * HiveFile views the bytes it was opened on, so the byte vector is declared before the hive and
 * left unchanged while the hive is read.
 */
#include "hive/hive_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "hive/cell.h"
#include "hive/key_node.h"
#include "support/hive_records.h"

using namespace hivebuild;

namespace {

// A hive whose root key is the first cell, with one value key cell after it.
struct Small {
  ByteVec bytes;
  // Both offsets count from the first bin, so a cell's place in `bytes` is 4096 more.
  std::uint32_t root = 0;
  std::uint32_t value = 0;
};

Small smallHive() {
  CellWriter w;
  Small s;
  s.root = w.add(keyNode({.name = u"root"}));
  s.value = w.add(valueKey(u"v", 4, 0x80000004u, 7));
  s.bytes = w.finish(s.root);
  return s;
}

// Appends a bin of `size` bytes holding one free cell; returns its offset relative to the bins.
std::uint32_t appendBin(ByteVec& file, std::size_t size) {
  // The new bin starts where the file ends, so the file must end on a 4096-byte boundary here.
  // Behind the 8192 bytes of smallHive the bin gets hive offset 4096.
  const std::size_t start = file.size();
  file.resize(start + kBinHeaderSize);
  putBinHeader(file, start, start - kBinsStart, size);
  closeBin(file, start + size);
  return static_cast<std::uint32_t>(start - kBinsStart);
}

}  // namespace

TEST(OpenHiveFile, RejectsWhatIsNotAHive) {
  struct Case {
    const char* what;
    std::function<void(ByteVec&)> damage;
  };
  const Small base = smallHive();
  const Case cases[] = {
      {"base block cut short", [](ByteVec& b) { b.resize(4095); }},
      {"no bins at all", [](ByteVec& b) { b.resize(4096); }},
      {"no regf signature", [](ByteVec& b) { b[3] = std::byte{'x'}; }},
      {"unknown major version", [](ByteVec& b) { putU32(b, 20, 2); }},
      {"root is a value key", [&](ByteVec& b) { putU32(b, 36, base.value); }},
      {"root inside another cell", [](ByteVec& b) { putU32(b, 36, 32 + 8); }},
      {"root offset nowhere", [](ByteVec& b) { putU32(b, 36, kNone); }},
      {"root cell free", [&](ByteVec& b) { putU32(b, 4096 + base.root, 88); }},  // its own size
  };
  // The reader of the hive refuses it when either step fails: the base block and bins, or the root
  // key read from them.
  const auto opensWithRoot = [](Bytes bytes, HiveFile& hive) {
    KeyNode root;
    // The root is read only after a successful open: the order of the && keeps a refused hive's
    // unset rootCell from being looked up.
    return openHiveFile(bytes, hive) == HiveStatus::Ok && readKeyNodeAt(hive, hive.rootCell, root) == HiveStatus::Ok;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteVec bytes = base.bytes;
    c.damage(bytes);
    HiveFile hive;
    EXPECT_FALSE(opensWithRoot(bytes, hive));
  }
  for (const ByteVec& notAHive : {ByteVec(4095), ByteVec(4096)}) {
    HiveFile hive;
    EXPECT_EQ(openHiveFile(notAHive, hive), HiveStatus::NotAHive);
    // A refusal must leave `hive` as it was constructed, which the still empty image shows.
    EXPECT_TRUE(hive.image.empty());
  }
  HiveFile hive;
  ASSERT_TRUE(opensWithRoot(base.bytes, hive));
  EXPECT_EQ(hive.rootCell, base.root);
  EXPECT_EQ(hive.minorVersion, 5u);
}

TEST(OpenHiveFile, KeepsTheValidBinsOfACutOrPaddedFile) {
  const Small base = smallHive();
  struct Case {
    const char* what;
    std::function<void(ByteVec&)> change;
    std::size_t binsSize;
  };
  // The numbers in the changes are file offsets. In the last case the bins before the third take
  // 4096 + 8192 = 12288 bytes, so its header starts at 4096 + 12288, and clearing the first
  // signature byte ends the run at 12288.
  const Case cases[] = {
      {"second bin cut short", [](ByteVec& b) { appendBin(b, 8192); b.erase(b.end() - 100, b.end()); }, 4096},
      {"garbage after the last bin", [](ByteVec& b) { b.insert(b.end(), 7, std::byte{0xAB}); }, 4096},
      {"zeros after the last bin", [](ByteVec& b) { b.insert(b.end(), 8192, std::byte{0}); }, 4096},
      {"second bin misplaced", [](ByteVec& b) { appendBin(b, 4096); putU32(b, 8192 + 4, 0); }, 4096},
      {"third bin bad, second kept",
       [](ByteVec& b) { appendBin(b, 8192); appendBin(b, 4096); b[4096 + 12288] = std::byte{0}; },
       12288},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteVec bytes = base.bytes;
    c.change(bytes);
    HiveFile hive;
    // Bytes that form no whole valid bin do not fail the open here; they stay outside `bins`, and
    // cells of the first bin still read.
    ASSERT_EQ(openHiveFile(bytes, hive), HiveStatus::Ok);
    EXPECT_EQ(hive.bins.size(), c.binsSize);
    Bytes payload;
    EXPECT_EQ(cellAt(hive, base.value, payload), HiveStatus::Ok);
  }
}

TEST(CellAt, TakesOnlyTheStartOfAnAllocatedCellInAValidBin) {
  const Small base = smallHive();
  ByteVec bytes = base.bytes;
  const std::uint32_t second = appendBin(bytes, 4096);
  HiveFile hive;
  ASSERT_EQ(openHiveFile(bytes, hive), HiveStatus::Ok);

  Bytes payload;
  ASSERT_EQ(cellAt(hive, base.value, payload), HiveStatus::Ok);
  EXPECT_EQ(payload.size(), 28u);  // 4 + 20 + one name byte, rounded up to 32, less the size field
  // The payload is a view into `bytes`, not a copy: it starts after the base block, the cell's
  // offset and the 4-byte size field.
  EXPECT_EQ(payload.data(), bytes.data() + 4096 + base.value + 4);

  // The root cell takes offsets 32 to 120 and the value key cell 120 to 152. So 124 fails on
  // alignment, while 128 is aligned and can be refused only because no cell starts there. `second`
  // is 4096 and the bins end at 8192, the first offset past them.
  const std::pair<const char*, std::uint32_t> bad[] = {
      {"nowhere", kNone},
      {"misaligned", base.value + 4},
      {"middle of another cell", base.value + 8},
      {"bin header", 0},
      {"free cell", second + 32},
      {"past the bins", second + 4096},
      {"far past the bins", 0x7FFFFFF8u},
  };
  for (const auto& [what, offset] : bad) {
    SCOPED_TRACE(what);
    // Starts as a copy of the good view, so the pointer check below notices a failed lookup that
    // writes its output.
    Bytes untouched = payload;
    EXPECT_EQ(cellAt(hive, offset, untouched), HiveStatus::BadCell);
    EXPECT_EQ(untouched.data(), payload.data());
  }
}

TEST(CellAt, ABrokenSizeChainLosesTheRestOfItsBinOnly) {
  const Small base = smallHive();
  // A negative size marks an allocated cell. Zero would never advance the walk, 0x80000000 has no
  // positive counterpart in 32 bits, -8192 asks for twice the bin, and -0x54 means 84 bytes, 4
  // more than a multiple of 8.
  const std::pair<const char*, std::uint32_t> sizes[] = {
      {"size zero", 0},
      {"size INT32_MIN", 0x80000000u},
      {"size past the end of the bin", static_cast<std::uint32_t>(-8192)},
      {"size not a multiple of 8", static_cast<std::uint32_t>(-0x54)},
  };
  for (const auto& [what, size] : sizes) {
    SCOPED_TRACE(what);
    ByteVec bytes = base.bytes;
    const std::uint32_t second = appendBin(bytes, 4096);
    // A cell in the second bin, to show that the next bin still reads.
    putU32(bytes, 4096 + second + 32, static_cast<std::uint32_t>(-16));
    // The free cell must fill the bin exactly: 32 + 16 = 48, and 48 + 4048 = 4096. Otherwise the
    // second bin's own chain would be broken too.
    putU32(bytes, 4096 + second + 48, 4096 - 48);
    putU32(bytes, 4096 + base.value, size);
    HiveFile hive;
    ASSERT_EQ(openHiveFile(bytes, hive), HiveStatus::Ok);
    Bytes payload;
    // The root cell comes before the broken size, so the walk has already reached it.
    EXPECT_EQ(cellAt(hive, base.root, payload), HiveStatus::Ok);
    EXPECT_EQ(cellAt(hive, base.value, payload), HiveStatus::BadCell);
    EXPECT_EQ(cellAt(hive, second + 32, payload), HiveStatus::Ok);
  }
}
