#pragma once
// The "/d" argument: "yyyy/mm/dd [hh:mm[:ss]]" in local time, or "yyyy-mm-ddThh:mm[:ss]Z" (the
// form "/j" writes, its fraction of a second too) in UTC, to a UTC file time.
#include <cstdint>
#include <string_view>

#include "text/file_time.h"

/// The date argument's fields: local time, or UTC for the form that ends in "Z".
struct DateFields {
  CalendarTime time;
  std::uint32_t ticks = 0;  ///< 100 ns units below the second (UTC form only)
  bool utc = false;
};

/// Checks the form of the date argument and fills `fields`; false when the form is invalid.
[[nodiscard]] bool parseDateText(std::u16string_view text, DateFields& fields);

/// The date's fields to a UTC FILETIME; local time with the offset in force now (local = utc +
/// offset). False for a day the month does not have, or a result before 1601.
[[nodiscard]] bool convertDate(const DateFields& fields, std::int64_t localOffset, std::uint64_t& utc);
