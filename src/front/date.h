#pragma once
// The "/d" argument: "yyyy/mm/dd [hh:mm[:ss]]" in local time, to a UTC file time.
#include <cstdint>
#include <string_view>

#include "text/file_time.h"

/// Checks the form of the date argument and fills `fields` (local time); false when the form is
/// invalid.
[[nodiscard]] bool parseDateText(std::u16string_view text, CalendarTime& fields);

/// Local calendar time to a UTC FILETIME with the offset in force now (local = utc + offset).
/// False for a day the month does not have, or a result before 1601.
[[nodiscard]] bool convertDate(const CalendarTime& fields, std::int64_t localOffset, std::uint64_t& utc);
