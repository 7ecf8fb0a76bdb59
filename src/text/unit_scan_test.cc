#include "text/unit_scan.h"

#include <gtest/gtest.h>

#include <vector>

// Every length up to three steps, with the unit at every place (and twice), in units stored
// little-endian: the first match is found, and no unit past `count` is ever taken for one.
TEST(UnitScan, FindsTheFirstMatchAtEveryPlaceAndLength) {
  for (std::size_t count = 0; count <= 24; ++count) {
    for (std::size_t at = 0; at <= count; ++at) {
      std::vector<std::byte> bytes;
      for (std::size_t i = 0; i < count + 8; ++i) {
        // 0x0A00 shares its high byte with the unit sought; past `count`, matches that must not count.
        const char16_t c = i >= count ? u'\n' : i == at || (at + 5 < count && i == at + 5) ? u'\n' : u'\u0A00';
        bytes.push_back(static_cast<std::byte>(c & 0xFF));
        bytes.push_back(static_cast<std::byte>(c >> 8));
      }
      EXPECT_EQ(findUnitLe(bytes.data(), count, u'\n'), at) << "count " << count << " at " << at;
    }
  }
}

// Every pattern of matches over the sixteen units of a step, among units that share a byte with
// the one sought: each match, and only a match, sets the bit of its place.
TEST(UnitScan, MatchMaskHasTheBitOfEveryMatchingUnit) {
  for (unsigned pattern = 0; pattern < (1u << 16); ++pattern) {
    Units8 low;
    Units8 high;
    for (unsigned k = 0; k < 8; ++k) {
      low[k] = (pattern >> k & 1u) != 0 ? u'\n' : (k % 2 == 0 ? u'\u0A00' : u'\u0A0B');
      high[k] = (pattern >> (k + 8) & 1u) != 0 ? u'\n' : u'\u0A0A';
    }
    ASSERT_EQ(matchMask16(low, high, u'\n'), pattern);
  }
}
