#include "listing/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>

namespace {

std::u16string grouped(std::uint64_t value) {
  char16_t buffer[kMaxGroupedDecimal];
  char16_t* const end = buffer + std::size(buffer);
  char16_t* const start = putGroupedDecimalBefore(value, end);
  return std::u16string(start, end);
}

std::u16string hex(std::uint64_t value, std::size_t minDigits) {
  std::u16string out;
  appendHex(value, minDigits, out);
  return out;
}

}  // namespace

// Every length of the leading group, at the edges where a group or a digit is added.
TEST(NumberText, GroupedDecimalAtEveryGroupEdge) {
  const struct {
    std::uint64_t value;
    std::u16string_view expected;
  } cases[] = {
      {0, u"0"},           {9, u"9"},
      {10, u"10"},         {99, u"99"},
      {100, u"100"},       {999, u"999"},
      {1000, u"1,000"},    {1001, u"1,001"},
      {10'010, u"10,010"}, {999'999, u"999,999"},
      {1'000'000, u"1,000,000"},
      {4'294'967'295, u"4,294,967,295"},
      {18'446'744'073'709'551'615ull, u"18,446,744,073,709,551,615"},
  };
  for (const auto& c : cases) EXPECT_EQ(grouped(c.value), c.expected) << c.value;
}

// Odd and even digit counts, values longer than the minimum, and no digit for zero at minimum 0.
TEST(NumberText, HexFillsToTheMinimumAndNeverCuts) {
  const struct {
    std::uint64_t value;
    std::size_t minDigits;
    std::u16string_view expected;
  } cases[] = {
      {0, 0, u""},
      {0, 1, u"0"},
      {0xA, 1, u"A"},
      {0x1F, 1, u"1F"},
      {0x1F2, 1, u"1F2"},
      {0x1F2, 4, u"01F2"},
      {0x7B, 8, u"0000007B"},
      {0xFFFFFFFF, 8, u"FFFFFFFF"},
      {0x1'0000'0000, 8, u"100000000"},
      {0xF4240, 16, u"00000000000F4240"},
      {~0ull, 16, u"FFFFFFFFFFFFFFFF"},
      {0xAB, 18, u"0000000000000000AB"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(c.value, c.minDigits), c.expected) << c.value << " " << c.minDigits;
}
