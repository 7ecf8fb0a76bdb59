/*
 * Runs the time formatter over a table of UTC times and offsets: leap days, dropped fractions of a
 * second, and both ends of the convertible range, past which the text falls back to zeros.
 */
#include "listing/modified_time.h"

#include <gtest/gtest.h>

#include "text/utf.h"

namespace {

// In FILETIME's 100-nanosecond units: 3,600 seconds times 10,000,000.
constexpr std::int64_t kHour = 36'000'000'000;
constexpr std::uint64_t kUnixEpoch = 116'444'736'000'000'000ull;  // 1970-01-01 as FILETIME

}  // namespace

TEST(ModifiedText, FormatsLocalTime) {
  struct Case {
    const char* what;
    std::uint64_t fileTime;
    // Added to the UTC time, so east is positive: 12:00 with 9 hours gives 21:00.
    std::int64_t offset;
    const char* expected;
  };
  const Case cases[] = {
      {"first instant", 0, 0, "1601/01/01 00:00:00"},
      {"unix epoch", kUnixEpoch, 0, "1970/01/01 00:00:00"},
      {"milliseconds dropped", 133'537'680'009'999'999ull, 0, "2024/03/01 12:00:00"},
      {"east of UTC", 133'537'680'000'000'000ull, 9 * kHour, "2024/03/01 21:00:00"},
      {"west of UTC crosses into a leap day", 133'537'680'000'000'000ull, -13 * kHour, "2024/02/29 23:00:00"},
      {"century not a leap year", 94'353'984'000'000'000ull, 0, "1899/12/31 00:00:00"},
      {"year 2000 is a leap year", kUnixEpoch + 951'782'400ull * 10'000'000, 0, "2000/02/29 00:00:00"},
      {"last convertible", 0x7FFF'FFFF'FFFF'FFFFull, 0, "30828/09/14 02:48:05"},
      {"at 2^63: cannot convert", 0x8000'0000'0000'0000ull, 0, "   0/00/00 00:00:00"},
      {"offset pushes past 2^63", 0x7FFF'FFFF'FFFF'FFFFull, kHour, "   0/00/00 00:00:00"},
      {"offset makes it negative", 1, -kHour, "   0/00/00 00:00:00"},
      {"all ones", ~0ull, -kHour, "   0/00/00 00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts non-empty because the formatter must append: the prefix has to survive, also when a
    // padded zero year goes into the string ahead of the rest.
    std::u16string out = u"<Modified> ";
    appendModifiedText(c.fileTime, c.offset, out);
    EXPECT_EQ(toUtf8(out), std::string("<Modified> ") + c.expected);
  }
}
