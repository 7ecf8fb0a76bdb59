/*
 * Tests the parser and the conversion apart, then both together. A table drives parseDateText
 * through accepted and rejected texts of the two forms, and hand-built fields drive convertDate
 * with offsets and impossible days. The last test runs parsed UTC texts through the conversion to
 * show that the offset is ignored there.
 */
#include "front/date.h"

#include <gtest/gtest.h>

#include <string>

#include "text/file_time.h"

namespace {

// The expected fields count only when `valid` is true. The defaults of the last two suit the local
// form, so its rows leave them out.
struct DateRow {
  std::u16string text;
  bool valid;
  CalendarTime fields;
  std::uint32_t ticks = 0;
  bool utc = false;
};

}  // namespace

TEST(DateText, FormRules) {
  // Near pairs mark the limits of each form: "12:" passes because an empty minute reads as 0,
  // while "12" fails for want of a colon. One-digit fields pass in the local form and fail in the
  // UTC form.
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
      // The form "/j" writes, in UTC: two digits a field, seconds and their fraction optional.
      {u"2024-03-01T11:00Z", true, {2024, 3, 1, 11, 0, 0}, 0, true},
      {u"2024-03-01T11:00:59Z", true, {2024, 3, 1, 11, 0, 59}, 0, true},
      {u"2024-03-01T11:00:00.1234567Z", true, {2024, 3, 1, 11, 0, 0}, 1'234'567, true},
      {u"2024-03-01T11:00:00.5Z", true, {2024, 3, 1, 11, 0, 0}, 5'000'000, true},
      {u"2023-02-29T00:00Z", true, {2023, 2, 29, 0, 0, 0}, 0, true},  // the calendar check comes later
      {u"1601-01-01T00:00Z", true, {1601, 1, 1, 0, 0, 0}, 0, true},
      {u"2024-03-01T11:00:00.12345678Z", false, {}},
      {u"2024-03-01T11:00:00.Z", false, {}},
      {u"2024-03-01T11:00.5Z", false, {}},
      {u"2024-03-01T11:00", false, {}},
      {u"2024-03-01T11:00:00", false, {}},
      {u"2024-03-01T11Z", false, {}},
      {u"2024-03-01", false, {}},
      {u"2024-03-01 11:00Z", false, {}},
      {u"2024-03-01t11:00z", false, {}},
      {u"2024-3-01T11:00Z", false, {}},
      {u"2024-03-01T1:00Z", false, {}},
      {u"2024-13-01T11:00Z", false, {}},
      {u"2024-03-00T11:00Z", false, {}},
      {u"2024-03-32T11:00Z", false, {}},
      {u"2024-03-01T24:00Z", false, {}},
      {u"2024-03-01T23:60Z", false, {}},
      {u"2024-03-01T23:59:60Z", false, {}},
      {u"1600-12-31T23:59Z", false, {}},
      {u"2024-03-01T11:00Z ", false, {}},
      {u"2024-03-01T11:00+01:00", false, {}},
      {u"2024/03/01T11:00Z", false, {}},
  };
  for (const DateRow& row : rows) {
    // The texts are plain ASCII, so narrowing each unit to a char keeps the trace readable.
    SCOPED_TRACE(std::string(row.text.begin(), row.text.end()));
    // Made anew for each row, so no value is carried over from the row before.
    DateFields fields;
    // A mismatch ends the whole test here; the trace names the row that caused it.
    ASSERT_EQ(parseDateText(row.text, fields), row.valid);
    if (!row.valid) continue;
    EXPECT_EQ(fields.time.year, row.fields.year);
    EXPECT_EQ(fields.time.month, row.fields.month);
    EXPECT_EQ(fields.time.day, row.fields.day);
    EXPECT_EQ(fields.time.hour, row.fields.hour);
    EXPECT_EQ(fields.time.minute, row.fields.minute);
    EXPECT_EQ(fields.time.second, row.fields.second);
    // For local rows this also checks that the ticks stay 0.
    EXPECT_EQ(fields.ticks, row.ticks);
    EXPECT_EQ(fields.utc, row.utc);
  }
}

TEST(DateText, ConversionAppliesTheOffsetAndRejectsImpossibleDates) {
  // One hour in 100 ns units: 3,600 seconds times 10,000,000.
  constexpr std::int64_t kHour = 36'000'000'000;
  // Builds the fields without the parser, so the conversion is tested by itself.
  auto local = [](CalendarTime time) { return DateFields{time, 0, false}; };
  std::uint64_t utc = 0;
  // 14:00 at nine hours east of UTC must come out as 05:00 on the same day.
  ASSERT_TRUE(convertDate(local({2024, 3, 1, 14, 0, 0}), 9 * kHour, utc));
  CalendarTime back;
  // Read back with offset 0, so the calendar fields are those of UTC.
  ASSERT_TRUE(toCalendarTime(utc, 0, back));
  EXPECT_EQ(back.day, 1u);
  EXPECT_EQ(back.hour, 5u);
  EXPECT_EQ(utc, 133'537'428'000'000'000ull);  // 2024-03-01 05:00:00 UTC
  // 2023 is no leap year and April has 30 days; 29 February 2024 below shows that the leap day
  // itself is accepted.
  EXPECT_FALSE(convertDate(local({2023, 2, 29, 0, 0, 0}), 0, utc));
  EXPECT_FALSE(convertDate(local({2024, 4, 31, 0, 0, 0}), 0, utc));
  EXPECT_TRUE(convertDate(local({2024, 2, 29, 0, 0, 0}), 0, utc));
  // The very start of 1601 east of UTC has no file time.
  EXPECT_FALSE(convertDate(local({1601, 1, 1, 0, 0, 0}), kHour, utc));
  // West of UTC the offset is negative: time 0 minus minus one hour gives one hour.
  ASSERT_TRUE(convertDate(local({1601, 1, 1, 0, 0, 0}), -kHour, utc));
  EXPECT_EQ(utc, static_cast<std::uint64_t>(kHour));
}

TEST(DateText, TheUtcFormTakesNoOffset) {
  constexpr std::int64_t kHour = 36'000'000'000;
  DateFields fields;
  // The smallest fraction, one tick, must survive to the last digit of the file time.
  ASSERT_TRUE(parseDateText(u"2024-03-01T05:00:00.0000001Z", fields));
  std::uint64_t utc = 0;
  // The nine hours would move the result if the UTC form used them.
  ASSERT_TRUE(convertDate(fields, 9 * kHour, utc));
  EXPECT_EQ(utc, 133'537'428'000'000'001ull);  // 2024-03-01 05:00:00.0000001 UTC, whatever the zone
  ASSERT_TRUE(parseDateText(u"2023-02-29T00:00Z", fields));
  // The UTC form skips the offset but not the calendar check.
  EXPECT_FALSE(convertDate(fields, 0, utc));
  // At the very start of 1601 no offset applies to move it out of range.
  ASSERT_TRUE(parseDateText(u"1601-01-01T00:00Z", fields));
  // The same offset makes the local form of this date fail; here the result stays 0.
  ASSERT_TRUE(convertDate(fields, kHour, utc));
  EXPECT_EQ(utc, 0u);
}
