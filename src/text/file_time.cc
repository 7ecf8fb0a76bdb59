/*
 * Turns calendar fields into a FILETIME: the fields are checked, the date becomes a day count from
 * 1601, and days and time of day become seconds, then ticks.
 */
#include "text/file_time.h"

namespace {

// Days since 1601-01-01 of a date from 1601 on (Hinnant's days_from_civil).
std::uint64_t daysFromCivil(std::uint64_t y, std::uint64_t m, std::uint64_t d) {
  // January and February close the previous March-based year: 1601-01-01 becomes year 1600, era 4,
  // doy 306, so 4 * 146097 + 306 - 584694 = 0.
  y -= m <= 2 ? 1 : 0;
  const std::uint64_t era = y / 400;
  const std::uint64_t yoe = y - era * 400;                                    // [0, 399]
  const std::uint64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const std::uint64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
  return era * 146'097 + doe - kDaysFrom0000March1To1601;
}

bool isLeap(std::uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint32_t daysInMonth(std::uint32_t year, std::uint32_t month) {
  static constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool fileTimeOf(const CalendarTime& t, std::uint64_t& fileTime) {
  // The month test must precede daysInMonth, which indexes its table with month - 1.
  if (t.year < 1601 || t.year > 30827 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > daysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return false;
  }
  // The year limit keeps the tick count within 64 bits.
  const std::uint64_t seconds = daysFromCivil(t.year, t.month, t.day) * kSecondsPerDay +
                                std::uint64_t{t.hour} * 3600 + t.minute * 60u + t.second;
  fileTime = seconds * kFileTimeTicksPerSecond;
  return true;
}
