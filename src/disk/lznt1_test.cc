/*
 * Runs decompressLznt1 over small units built by hand, byte by byte: overlapping and far
 * references, stored chunks, the step to a second chunk, and damaged input. Headers are
 * little-endian, so 0x05, 0xB0 reads as 0xB005, a compressed chunk with 6 bytes of data.
 */
#include "disk/lznt1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::byte> bytes(std::initializer_list<int> list) {
  std::vector<std::byte> out;
  for (const int b : list) out.push_back(static_cast<std::byte>(b));
  return out;
}

std::string text(std::span<const std::byte> b, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data()), n);
}

TEST(Lznt1, BackReferencesOverlapAndSplitByPosition) {
  // Filled with 0x55 so that the zeros expected below can only come from the decompressor.
  std::vector<std::byte> out(4096 * 2, std::byte{0x55});
  // "abc", then a reference 3 back for 6 bytes: it copies what it writes.
  ASSERT_EQ(decompressLznt1(bytes({0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x03, 0x20}), out), DiskStatus::Ok);
  // The token 0x2003 is split 4 and 12 bits: distance 2 + 1 = 3, length 3 + 3 = 6.
  EXPECT_EQ(text(out, 9), "abcabcabc");
  EXPECT_EQ(out[9], std::byte{0});  // the rest of the unit is zeros, not what the buffer held
  EXPECT_EQ(out[5000], std::byte{0});

  // 17 literals, then a reference at position 17: the distance takes 5 bits from here on.
  std::vector<std::byte> in = bytes({0x00, 0xB0, 0x00});
  for (int i = 0; i < 8; ++i) in.push_back(static_cast<std::byte>('A' + i));
  in.push_back(std::byte{0x00});
  for (int i = 8; i < 16; ++i) in.push_back(static_cast<std::byte>('A' + i));
  // Flag 0x02 makes Q a literal and the next token a reference. 0x8000 shifted by 11 is 16, so the
  // distance is 17, back to A, and the length is 3.
  for (const int b : {0x02, int{'Q'}, 0x00, 0x80}) in.push_back(static_cast<std::byte>(b));
  // The size field is the data size less one: 24 bytes in all, less the 2 of the header, less 1,
  // gives 21.
  in[0] = static_cast<std::byte>(in.size() - 3);
  ASSERT_EQ(decompressLznt1(in, out), DiskStatus::Ok);
  EXPECT_EQ(text(out, 20), "ABCDEFGHIJKLMNOPQABC");
}

TEST(Lznt1, StoredChunksAndChunkBoundaries) {
  std::vector<std::byte> in = bytes({0xFF, 0x3F});  // a stored chunk of 4096 bytes
  for (int i = 0; i < 4096; ++i) in.push_back(static_cast<std::byte>(i & 0x7F));
  // The second header follows the 4096 stored bytes directly, and its output must start at 4096.
  for (const int b : {0x01, 0xB0, 0x00, int{'z'}}) in.push_back(static_cast<std::byte>(b));  // then "z"
  std::vector<std::byte> out(8192);
  ASSERT_EQ(decompressLznt1(in, out), DiskStatus::Ok);
  EXPECT_EQ(out[4095], std::byte{0x7F});
  EXPECT_EQ(out[4096], std::byte{'z'});
}

TEST(Lznt1, DamageEndsWithAStatus) {
  struct Case {
    const char* name;
    std::vector<std::byte> in;
  };
  // In the first case one byte is out when a distance of 3 is asked for; in the third the header
  // promises 65 bytes and 2 follow; in the last a single byte is left for a 2-byte token.
  const std::vector<Case> cases = {
      {"a reference before the chunk's start", bytes({0x03, 0xB0, 0x02, 'a', 0x00, 0x20})},
      {"a reference at the chunk's start", bytes({0x02, 0xB0, 0x01, 0x00, 0x00})},
      {"a chunk longer than the data", bytes({0x40, 0xB0, 0x00, 'a'})},
      {"a reference cut short", bytes({0x02, 0xB0, 0x02, 'a', 0x00})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::byte> out(4096);
    EXPECT_EQ(decompressLznt1(c.in, out), DiskStatus::Damaged);
  }
}

}  // namespace
