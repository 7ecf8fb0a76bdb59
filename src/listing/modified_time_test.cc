#include "listing/modified_time.h"

#include <gtest/gtest.h>

#include <chrono>

#include <ctime>

#include "platform/utf.h"

namespace {

constexpr std::int64_t kHour = 36'000'000'000;
constexpr std::uint64_t kUnixEpoch = 116'444'736'000'000'000ull;  // 1970-01-01 as FILETIME

}  // namespace

TEST(ModifiedText, FormatsLocalTime) {
  struct Case {
    const char* what;
    std::uint64_t fileTime;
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
    std::u16string out = u"<Modified> ";
    appendModifiedText(c.fileTime, c.offset, out);
    EXPECT_EQ(toUtf8(out), std::string("<Modified> ") + c.expected);
  }
}

TEST(ModifiedText, AgreesWithTheCLibraryOverFourCenturies) {
  // Every 97 days from 1601 to 2400, at a varying time of day, against the standard calendar.
  for (std::int64_t day = 0; day < 292'194; day += 97) {
    const std::int64_t secondOfDay = (day * 7919) % 86'400;
    const std::int64_t unixSeconds = (day - 134'774) * 86'400 + secondOfDay;
    const std::chrono::sys_seconds t{std::chrono::seconds(unixSeconds)};
    const auto dayPoint = std::chrono::floor<std::chrono::days>(t);
    const std::chrono::year_month_day ymd{dayPoint};
    const std::chrono::hh_mm_ss hms{t - dayPoint};
    CalendarTime got;
    const auto fileTime = static_cast<std::uint64_t>((day * 86'400 + secondOfDay) * 10'000'000);
    ASSERT_TRUE(toCalendarTime(fileTime, 0, got));
    SCOPED_TRACE(day);
    EXPECT_EQ(got.year, static_cast<std::uint32_t>(static_cast<int>(ymd.year())));
    EXPECT_EQ(got.month, static_cast<unsigned>(ymd.month()));
    EXPECT_EQ(got.day, static_cast<unsigned>(ymd.day()));
    EXPECT_EQ(got.hour, static_cast<std::uint32_t>(hms.hours().count()));
    EXPECT_EQ(got.minute, static_cast<std::uint32_t>(hms.minutes().count()));
    EXPECT_EQ(got.second, static_cast<std::uint32_t>(hms.seconds().count()));
  }
}
