/*
 * Checks that loads reaching past a six-byte span abort when range checks are on.
 */
#include "hive/byte_cursor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

TEST(ByteCursorDeathTest, FixedOffsetLoadsPastTheSpanStopTheCheckedBuilds) {
  if (!kCheckedLoads) GTEST_SKIP() << "range checks are on in the sanitizer and fuzz builds only";
  const std::array<std::byte, 6> bytes{std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
  const Bytes b(bytes);
  EXPECT_EQ(loadU32(b, 0), 0x04030201u);
  EXPECT_EQ(loadU32(b, 2), 0x0403u);
  EXPECT_DEATH((void)loadU32(b, 3), "");
  EXPECT_DEATH((void)loadU16(b, 5), "");
  EXPECT_DEATH((void)loadU64(b, 0), "");
  // Adding 4 to this offset would wrap to 3, so a check on the sum would pass.
  EXPECT_DEATH((void)loadU32(b, SIZE_MAX), "");
}
