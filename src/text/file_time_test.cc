/*
 * Checks the FILETIME conversions in two ways. A sweep of dates compares each direction with
 * std::chrono, and a short list of edge dates goes to ticks and back through the code under test
 * alone. A second list holds fields that fileTimeOf must refuse.
 */
#include "text/file_time.h"

#include <gtest/gtest.h>

#include <chrono>

// Every 97 days from 1601 to 2400, at a varying time of day, against the standard calendar: both
// directions.
TEST(FileTime, AgreesWithTheStandardCalendarOverFourCenturiesBothWays) {
  // 292194 days are two full 400-year cycles of 146097, so the sweep meets each kind of century
  // year.
  for (std::int64_t day = 0; day < 292'194; day += 97) {
    // The multiplier scatters the times: day 97 gives 76943 seconds, or 21:22:23.
    const std::int64_t secondOfDay = (day * 7919) % 86'400;
    // 134774 days separate 1601-01-01 from 1970-01-01, so earlier days give negative Unix seconds.
    const std::int64_t unixSeconds = (day - 134'774) * 86'400 + secondOfDay;
    const std::chrono::sys_seconds t{std::chrono::seconds(unixSeconds)};
    // floor, not a cast that truncates toward zero, keeps the time of day non-negative before
    // 1970.
    const auto dayPoint = std::chrono::floor<std::chrono::days>(t);
    const std::chrono::year_month_day ymd{dayPoint};
    const std::chrono::hh_mm_ss hms{t - dayPoint};
    const CalendarTime expected{static_cast<std::uint32_t>(static_cast<int>(ymd.year())),
                                static_cast<unsigned>(ymd.month()),
                                static_cast<unsigned>(ymd.day()),
                                static_cast<std::uint32_t>(hms.hours().count()),
                                static_cast<std::uint32_t>(hms.minutes().count()),
                                static_cast<std::uint32_t>(hms.seconds().count())};
    const auto fileTime = static_cast<std::uint64_t>((day * 86'400 + secondOfDay) * 10'000'000);
    SCOPED_TRACE(day);
    CalendarTime got;
    ASSERT_TRUE(toCalendarTime(fileTime, 0, got));
    EXPECT_EQ(got.year, expected.year);
    EXPECT_EQ(got.month, expected.month);
    EXPECT_EQ(got.day, expected.day);
    EXPECT_EQ(got.hour, expected.hour);
    EXPECT_EQ(got.minute, expected.minute);
    EXPECT_EQ(got.second, expected.second);
    std::uint64_t back = 0;
    // Starts from the fields of std::chrono, not from `got`, so an error in one direction cannot
    // cancel one in the other.
    ASSERT_TRUE(fileTimeOf(expected, back));
    EXPECT_EQ(back, fileTime);
  }
}

TEST(FileTime, FromFieldsRoundTripsAtTheEdgesAndRejectsImpossibleDates) {
  // The first and last years accepted, and the days around February's end in common and leap
  // century years.
  for (const CalendarTime f : {CalendarTime{1601, 1, 1, 0, 0, 0}, CalendarTime{1900, 2, 28, 23, 59, 59},
                               CalendarTime{2000, 2, 29, 12, 0, 1}, CalendarTime{2100, 3, 1, 0, 0, 0},
                               CalendarTime{9999, 12, 31, 23, 59, 59}, CalendarTime{30827, 12, 31, 23, 59, 59}}) {
    std::uint64_t time = 0;
    ASSERT_TRUE(fileTimeOf(f, time));
    const CalendarTime back = calendarTimeOf(time);
    EXPECT_EQ(back.year, f.year);
    EXPECT_EQ(back.month, f.month);
    EXPECT_EQ(back.day, f.day);
    EXPECT_EQ(back.hour, f.hour);
    EXPECT_EQ(back.minute, f.minute);
    EXPECT_EQ(back.second, f.second);
  }
  // Each entry breaks one rule: leap day, month length, first year, last year, month zero, hour
  // 24.
  for (const CalendarTime f : {CalendarTime{1900, 2, 29, 0, 0, 0}, CalendarTime{2023, 4, 31, 0, 0, 0},
                               CalendarTime{1600, 12, 31, 23, 59, 59}, CalendarTime{30828, 1, 1, 0, 0, 0},
                               CalendarTime{2024, 0, 1, 0, 0, 0}, CalendarTime{2024, 1, 1, 24, 0, 0}}) {
    std::uint64_t unused = 0;
    EXPECT_FALSE(fileTimeOf(f, unused)) << f.year << "/" << f.month << "/" << f.day << " " << f.hour;
  }
}
