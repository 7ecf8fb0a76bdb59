/*
 * Checks the hash against fixed vectors under their own seed, then against the hashes stored in
 * real logs under the log seed. The second test walks each log from entry to entry by the size
 * field, so a wrong size would misplace what follows; it is skipped when the folder of shared
 * hives is absent.
 */
#include "hive/marvin32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/shared_hives.h"

namespace {

// Takes two digits per byte; an odd last digit is dropped, and `std::stoi` throws on a pair that
// starts with no hex digit.
std::vector<std::uint8_t> fromHex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Reads little-endian; the caller must make sure that eight bytes exist at `at`.
std::uint64_t stored64(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
  return v;
}

}  // namespace

// Published Marvin32 vectors: every tail length (0-3 bytes after whole words) and both lanes.
TEST(Marvin32, PublishedVectors) {
  struct Case {
    std::string_view hex;
    std::uint64_t hash;
  };
  constexpr std::uint64_t seed = 0x004FB61A001BDBCCull;
  const Case cases[] = {
      {"", 0x30ED35C100CD3C7Dull},
      {"af", 0x48E73FC77D75DDC1ull},
      {"e70f", 0xB5F6E1FC485DBFF8ull},
      {"37f495", 0xF0B07C789B8CF7E8ull},
      {"8642dc59", 0x7008F2E87E9CF556ull},
      {"153fb79826", 0xE6C08C6DA2AFA997ull},
      {"0932e6246c47", 0x6F04BF1A5EA24060ull},
      {"ab427ea8d10fc7", 0xE11847E4F0678C41ull},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> data = fromHex(c.hex);
    EXPECT_EQ(marvin32(data.data(), data.size(), seed), c.hash) << c.hex;
  }
}

// Every entry of the real Windows logs carries Hash-1 (page references and pages) and Hash-2
// (the entry's first 32 bytes) under the log seed.
TEST(Marvin32, MatchesTheHashesOfRealLogEntries) {
  const std::filesystem::path dir = sharedHivesFolder() / "dirty";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << dir.string() << " is missing (shared test hives)";
  std::size_t entries = 0;
  // A log that cannot be opened reads as empty and adds no entries, so the final count fails.
  for (const char* name : {"transactions_ntuser.dat.log1", "transactions_ntuser.dat.log2"}) {
    std::ifstream in(dir / name, std::ios::binary);
    const std::vector<std::uint8_t> log{std::istreambuf_iterator<char>(in), {}};
    std::size_t at = 512;
    while (at + 40 <= log.size() && std::memcmp(log.data() + at, "HvLE", 4) == 0) {
      const std::uint32_t size = static_cast<std::uint32_t>(log[at + 4] | log[at + 5] << 8 |
                                                            log[at + 6] << 16 | log[at + 7] << 24);
      // The lower bound keeps `size - 40` from wrapping and the walk moving forward; the upper one
      // keeps the hashed range inside the log.
      ASSERT_TRUE(size >= 40 && size <= log.size() - at) << name << " at " << at;
      EXPECT_EQ(marvin32(log.data() + at + 40, size - 40, kLogEntrySeed), stored64(log, at + 24))
          << name << " Hash-1 at " << at;
      // These 32 bytes include the stored Hash-1 at 24 to 31 but end just before Hash-2 itself.
      EXPECT_EQ(marvin32(log.data() + at, 32, kLogEntrySeed), stored64(log, at + 32))
          << name << " Hash-2 at " << at;
      at += size;
      ++entries;
    }
  }
  EXPECT_EQ(entries, 24u);  // 23 in LOG1, 1 in LOG2: a parse that stops early fails here
}
