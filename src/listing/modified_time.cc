#include "listing/modified_time.h"

#include "listing/number_text.h"

namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kSecondsPerDay = 86'400;
constexpr std::uint64_t kLastConvertible = 0x7FFF'FFFF'FFFF'FFFFull;

// Days since 1601-01-01 to year, month and day in the proleptic Gregorian calendar
// (H. Hinnant's civil_from_days, counted from 0000-03-01 so everything stays unsigned).
void civilFromDays(std::uint64_t days, CalendarTime& out) {
  constexpr std::uint64_t kDaysFrom0000March1To1601 = 584'694;
  const std::uint64_t z = days + kDaysFrom0000March1To1601;
  const std::uint64_t era = z / 146'097;
  const std::uint64_t doe = z - era * 146'097;                                     // [0, 146096]
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;  // [0, 399]
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                  // [0, 365]
  const std::uint64_t mp = (5 * doy + 2) / 153;                                       // [0, 11]
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  out.year = static_cast<std::uint32_t>(year);
  out.month = static_cast<std::uint32_t>(month);
  out.day = static_cast<std::uint32_t>(day);
}

}  // namespace

bool toCalendarTime(std::uint64_t fileTime, std::int64_t localOffset, CalendarTime& out) {
  if (fileTime > kLastConvertible) return false;
  const std::int64_t local = static_cast<std::int64_t>(fileTime);
  // Overflow-free range checks before adding.
  if (localOffset < 0 && local < -localOffset) return false;
  if (localOffset > 0 && local > static_cast<std::int64_t>(kLastConvertible) - localOffset) return false;
  out = calendarTimeOf(static_cast<std::uint64_t>(local + localOffset));
  return true;
}

CalendarTime calendarTimeOf(std::uint64_t fileTime) {
  const std::uint64_t seconds = fileTime / kTicksPerSecond;
  const std::uint64_t secondOfDay = seconds % kSecondsPerDay;
  CalendarTime time;
  civilFromDays(seconds / kSecondsPerDay, time);
  time.hour = static_cast<std::uint32_t>(secondOfDay / 3600);
  time.minute = static_cast<std::uint32_t>(secondOfDay / 60 % 60);
  time.second = static_cast<std::uint32_t>(secondOfDay % 60);
  return time;
}

void appendModifiedText(std::uint64_t fileTime, std::int64_t localOffset, std::u16string& out) {
  CalendarTime time;
  if (!toCalendarTime(fileTime, localOffset, time)) time = CalendarTime{};
  // "%4u/%02u/%02u %02u:%02u:%02u", made in one piece: this is on every key block. A year has
  // four digits except for the zero time (right-aligned) and after 9999 (five digits).
  char16_t text[20];
  char16_t* p = text;
  if (time.year >= 1000 && time.year <= 9999) {
    p = putTwoDigits(p, time.year / 100);
    p = putTwoDigits(p, time.year % 100);
  } else {
    appendPaddedDecimal(time.year, 4, u' ', out);
  }
  *p++ = u'/';
  p = putTwoDigits(p, time.month);
  *p++ = u'/';
  p = putTwoDigits(p, time.day);
  *p++ = u' ';
  p = putTwoDigits(p, time.hour);
  *p++ = u':';
  p = putTwoDigits(p, time.minute);
  *p++ = u':';
  p = putTwoDigits(p, time.second);
  out.append(text, static_cast<std::size_t>(p - text));
}
