#include "front/date.h"

namespace {

// Reads 0 to `maxDigits` digits; an empty field reads as 0 (as the C runtime's wtoi does).
bool readField(std::u16string_view text, std::size_t maxDigits, unsigned& value) {
  if (text.size() > maxDigits) return false;
  value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + static_cast<unsigned>(c - u'0');
  }
  return true;
}

}  // namespace

bool parseDateText(std::u16string_view text, CalendarTime& fields) {
  for (char16_t c : text) {
    if (!((c >= u'0' && c <= u'9') || c == u'/' || c == u':' || c == u' ')) return false;
  }
  const std::size_t slash1 = text.find(u'/');
  if (slash1 == std::u16string_view::npos || slash1 != 4) return false;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readField(text.substr(0, 4), 4, year) || year < 1601) return false;
  const std::size_t slash2 = text.find(u'/', slash1 + 1);
  if (slash2 == std::u16string_view::npos) return false;
  if (!readField(text.substr(slash1 + 1, slash2 - slash1 - 1), 2, month) || month < 1 || month > 12) return false;
  const std::size_t space = text.find(u' ', slash2 + 1);
  const std::size_t dayEnd = space == std::u16string_view::npos ? text.size() : space;
  if (!readField(text.substr(slash2 + 1, dayEnd - slash2 - 1), 2, day) || day < 1 || day > 31) return false;
  if (space != std::u16string_view::npos) {
    std::size_t pos = space;
    while (pos < text.size() && text[pos] == u' ') ++pos;
    const std::size_t colon1 = text.find(u':', pos);
    if (colon1 == std::u16string_view::npos) return false;
    if (!readField(text.substr(pos, colon1 - pos), 2, hour) || hour > 23) return false;
    const std::size_t colon2 = text.find(u':', colon1 + 1);
    const std::size_t minuteEnd = colon2 == std::u16string_view::npos ? text.size() : colon2;
    if (!readField(text.substr(colon1 + 1, minuteEnd - colon1 - 1), 2, minute) || minute > 59) return false;
    if (colon2 != std::u16string_view::npos) {
      if (!readField(text.substr(colon2 + 1), 2, second) || second > 59) return false;
    }
  }
  fields = {year, month, day, hour, minute, second};
  return true;
}

bool convertDate(const CalendarTime& fields, std::int64_t localOffset, std::uint64_t& utc) {
  std::uint64_t local = 0;
  if (!fileTimeOf(fields, local)) return false;
  const std::int64_t result = static_cast<std::int64_t>(local) - localOffset;
  // Before 1601 (a date at the very start of 1601 east of UTC) there is no file time to compare.
  if (result < 0) return false;
  utc = static_cast<std::uint64_t>(result);
  return true;
}
