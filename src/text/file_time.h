#pragma once
// The FILETIME calendar both ways: 100 ns units since 1601-01-01 (UTC or local) to and from the
// fields of the proleptic Gregorian calendar.
#include <cstdint>

/// Calendar fields of a time; all zero for a time that cannot be converted.
struct CalendarTime {
  std::uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

inline constexpr std::uint64_t kFileTimeTicksPerSecond = 10'000'000;
inline constexpr std::uint64_t kSecondsPerDay = 86'400;
// Days from 0000-03-01 to 1601-01-01: H. Hinnant's civil-days algorithms count from 0000-03-01,
// so that a leap day is the last day of its year and everything stays unsigned.
inline constexpr std::uint64_t kDaysFrom0000March1To1601 = 584'694;

/// Calendar fields of a FILETIME taken as it is, for every value (no range is refused). Inline:
/// every key block of a listing shows one.
inline CalendarTime calendarTimeOf(std::uint64_t fileTime) {
  const std::uint64_t seconds = fileTime / kFileTimeTicksPerSecond;
  const std::uint64_t secondOfDay = seconds % kSecondsPerDay;
  // Days since 1601-01-01 to year, month and day (Hinnant's civil_from_days).
  const std::uint64_t z = seconds / kSecondsPerDay + kDaysFrom0000March1To1601;
  const std::uint64_t era = z / 146'097;
  const std::uint64_t doe = z - era * 146'097;                                     // [0, 146096]
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;  // [0, 399]
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                  // [0, 365]
  const std::uint64_t mp = (5 * doy + 2) / 153;                                       // [0, 11]
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  CalendarTime time;
  time.year = static_cast<std::uint32_t>(year);
  time.month = static_cast<std::uint32_t>(month);
  time.day = static_cast<std::uint32_t>(day);
  time.hour = static_cast<std::uint32_t>(secondOfDay / 3600);
  time.minute = static_cast<std::uint32_t>(secondOfDay / 60 % 60);
  time.second = static_cast<std::uint32_t>(secondOfDay % 60);
  return time;
}

/// Converts a FILETIME shifted by `localOffset` to calendar fields. Returns false, leaving `out`
/// untouched, when the shifted time is negative or at or above 0x8000000000000000 (the range the
/// system's own conversion refuses).
[[nodiscard]] inline bool toCalendarTime(std::uint64_t fileTime, std::int64_t localOffset, CalendarTime& out) {
  constexpr std::uint64_t kLastConvertible = 0x7FFF'FFFF'FFFF'FFFFull;
  if (fileTime > kLastConvertible) return false;
  const std::int64_t local = static_cast<std::int64_t>(fileTime);
  // Overflow-free range checks before adding.
  if (localOffset < 0 && local < -localOffset) return false;
  if (localOffset > 0 && local > static_cast<std::int64_t>(kLastConvertible) - localOffset) return false;
  out = calendarTimeOf(static_cast<std::uint64_t>(local + localOffset));
  return true;
}

/// FILETIME of calendar fields (no offset); false for a field out of range, a day the month does
/// not have, or a year outside 1601 to 30827.
[[nodiscard]] bool fileTimeOf(const CalendarTime& time, std::uint64_t& fileTime);
