#pragma once
// The "/d" argument: "yyyy/mm/dd [hh:mm[:ss]]" in local time, to a UTC file time.
#include <cstdint>
#include <string_view>

/// Calendar fields of a date argument, as parsed (local time).
struct DateFields {
  std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

/// Checks the form of the date argument and fills `fields`; false when the form is invalid.
[[nodiscard]] bool parseDateText(std::u16string_view text, DateFields& fields);

/// Local calendar time to a UTC FILETIME with the offset in force now (local = utc + offset).
/// False for a day the month does not have, or a result before 1601.
[[nodiscard]] bool convertDate(const DateFields& fields, std::int64_t localOffset, std::uint64_t& utc);

/// FILETIME of a calendar time (no offset); false for an impossible date.
[[nodiscard]] bool fileTimeFromFields(const DateFields& fields, std::uint64_t& fileTime);
