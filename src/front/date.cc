#include "front/date.h"

namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kTicksPerDay = kTicksPerSecond * 86'400;
// Days from 0000-03-01 (proleptic Gregorian) to 1601-01-01.
constexpr std::int64_t kDaysTo1601 = 584'694;

bool isLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned daysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Days since 0000-03-01 of a civil date (Howard Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = y / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe);
}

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

bool parseDateText(std::u16string_view text, DateFields& fields) {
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
  fields = {static_cast<std::uint16_t>(year), static_cast<std::uint16_t>(month), static_cast<std::uint16_t>(day),
            static_cast<std::uint16_t>(hour), static_cast<std::uint16_t>(minute),
            static_cast<std::uint16_t>(second)};
  return true;
}

bool fileTimeFromFields(const DateFields& f, std::uint64_t& fileTime) {
  if (f.year < 1601 || f.year > 30827 || f.month < 1 || f.month > 12 || f.day < 1 ||
      f.day > daysInMonth(f.year, f.month) || f.hour > 23 || f.minute > 59 || f.second > 59) {
    return false;
  }
  const auto days = static_cast<std::uint64_t>(daysFromCivil(f.year, f.month, f.day) - kDaysTo1601);
  fileTime = days * kTicksPerDay +
             (static_cast<std::uint64_t>(f.hour) * 3600 + f.minute * 60u + f.second) * kTicksPerSecond;
  return true;
}

bool convertDate(const DateFields& fields, std::int64_t localOffset, std::uint64_t& utc) {
  std::uint64_t local = 0;
  if (!fileTimeFromFields(fields, local)) return false;
  const std::int64_t result = static_cast<std::int64_t>(local) - localOffset;
  // Before 1601 (a date at the very start of 1601 east of UTC) there is no file time to compare.
  if (result < 0) return false;
  utc = static_cast<std::uint64_t>(result);
  return true;
}
