#include "front/date.h"

#include <gtest/gtest.h>

#include <string>

#include "text/file_time.h"

namespace {

struct DateRow {
  std::u16string text;
  bool valid;
  CalendarTime fields;
};

}  // namespace

TEST(DateText, FormRules) {
  const DateRow rows[] = {
      {u"2024/02/29", true, {2024, 2, 29, 0, 0, 0}},
      {u"2023/02/29", true, {2023, 2, 29, 0, 0, 0}},  // passes the form; the calendar check comes later
      {u"2024/1/5 7:05", true, {2024, 1, 5, 7, 5, 0}},
      {u"2024/01/01 12:30", true, {2024, 1, 1, 12, 30, 0}},
      {u"2024/01/01 12:", true, {2024, 1, 1, 12, 0, 0}},
      {u"2024/01/01 :", true, {2024, 1, 1, 0, 0, 0}},
      {u"2024/01/01   23:59:59", true, {2024, 1, 1, 23, 59, 59}},
      {u"1601/01/01", true, {1601, 1, 1, 0, 0, 0}},
      {u"9999/12/31", true, {9999, 12, 31, 0, 0, 0}},
      {u"1600/12/31", false, {}},
      {u"24/01/01", false, {}},
      {u" 2024/01/01", false, {}},
      {u"2024-01-01", false, {}},
      {u"2024/13/01", false, {}},
      {u"2024//01", false, {}},
      {u"2024/01/", false, {}},
      {u"2024/01/32", false, {}},
      {u"2024/01/01 ", false, {}},
      {u"2024/01/01 12", false, {}},
      {u"2024/01/01 24:00", false, {}},
      {u"2024/01/01 23:60", false, {}},
      {u"2024/01/01 23:59:60", false, {}},
      {u"2024/01/01 12:30 ", false, {}},
      {u"2024/001/01", false, {}},
      {u"", false, {}},
  };
  for (const DateRow& row : rows) {
    SCOPED_TRACE(std::string(row.text.begin(), row.text.end()));
    CalendarTime fields;
    ASSERT_EQ(parseDateText(row.text, fields), row.valid);
    if (!row.valid) continue;
    EXPECT_EQ(fields.year, row.fields.year);
    EXPECT_EQ(fields.month, row.fields.month);
    EXPECT_EQ(fields.day, row.fields.day);
    EXPECT_EQ(fields.hour, row.fields.hour);
    EXPECT_EQ(fields.minute, row.fields.minute);
    EXPECT_EQ(fields.second, row.fields.second);
  }
}

TEST(DateText, ConversionAppliesTheOffsetAndRejectsImpossibleDates) {
  constexpr std::int64_t kHour = 36'000'000'000;
  std::uint64_t utc = 0;
  ASSERT_TRUE(convertDate({2024, 3, 1, 14, 0, 0}, 9 * kHour, utc));
  CalendarTime back;
  ASSERT_TRUE(toCalendarTime(utc, 0, back));
  EXPECT_EQ(back.day, 1u);
  EXPECT_EQ(back.hour, 5u);
  EXPECT_EQ(utc, 133'537'428'000'000'000ull);  // 2024-03-01 05:00:00 UTC
  EXPECT_FALSE(convertDate({2023, 2, 29, 0, 0, 0}, 0, utc));
  EXPECT_FALSE(convertDate({2024, 4, 31, 0, 0, 0}, 0, utc));
  EXPECT_TRUE(convertDate({2024, 2, 29, 0, 0, 0}, 0, utc));
  // The very start of 1601 east of UTC has no file time.
  EXPECT_FALSE(convertDate({1601, 1, 1, 0, 0, 0}, kHour, utc));
  ASSERT_TRUE(convertDate({1601, 1, 1, 0, 0, 0}, -kHour, utc));
  EXPECT_EQ(utc, static_cast<std::uint64_t>(kHour));
}
