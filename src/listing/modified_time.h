#pragma once
// The "<Modified> " text of a key: its UTC last-write time shown in local time.
#include <cstdint>
#include <string>

/// Calendar fields of a time; all zero for a time that cannot be converted.
struct CalendarTime {
  std::uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

/// Converts a FILETIME (100 ns units since 1601-01-01) shifted by `localOffset` to calendar fields.
/// Returns false, leaving `out` untouched, when the shifted time is negative or at or above
/// 0x8000000000000000 (the range the system's own conversion refuses).
[[nodiscard]] bool toCalendarTime(std::uint64_t fileTime, std::int64_t localOffset, CalendarTime& out);

/// Calendar fields of a FILETIME taken as it is, for every value (no range is refused).
CalendarTime calendarTimeOf(std::uint64_t fileTime);

/// Appends "%4u/%02u/%02u %02u:%02u:%02u" of the local time; "   0/00/00 00:00:00" for a time
/// that cannot be converted.
void appendModifiedText(std::uint64_t fileTime, std::int64_t localOffset, std::u16string& out);
