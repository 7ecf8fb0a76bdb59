/*
 * Turns the date argument into a UTC file time in two steps: parseDateText checks the form and
 * fills the fields, then convertDate applies the calendar and the offset. A text with a "-" goes
 * to the strict UTC reader, any other to the looser local one, where fields may be short. The
 * fields are written only on success, so convertDate may follow only a parse that returned true.
 */
#include "front/date.h"

namespace {

// Reads 0 to `maxDigits` digits; an empty field reads as 0 (as the C runtime's wtoi does).
bool readField(std::u16string_view text, std::size_t maxDigits, unsigned& value) {
  // The limit also keeps `value` from overflowing: callers allow at most 4 digits, so it ends at
  // 9999 or less.
  if (text.size() > maxDigits) return false;
  value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + static_cast<unsigned>(c - u'0');
  }
  return true;
}

// Exactly `digits` digits at `pos`, then `pos` past them.
bool readFixed(std::u16string_view text, std::size_t& pos, std::size_t digits, unsigned& value) {
  // `pos` only moves past characters that were found, so it stays within the text and the
  // subtraction cannot wrap.
  if (text.size() - pos < digits || !readField(text.substr(pos, digits), digits, value)) return false;
  pos += digits;
  return true;
}

// A missing mark leaves `pos` where it was, which lets a caller try an optional mark and go on.
bool readMark(std::u16string_view text, std::size_t& pos, char16_t mark) {
  if (pos >= text.size() || text[pos] != mark) return false;
  ++pos;
  return true;
}

// "yyyy-mm-ddThh:mm[:ss[.fffffff]]Z", two digits a field as "/j" writes them.
bool parseUtcText(std::u16string_view text, DateFields& fields) {
  std::size_t pos = 0;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ticks = 0;
  if (!readFixed(text, pos, 4, year) || year < 1601 || !readMark(text, pos, u'-')) return false;
  if (!readFixed(text, pos, 2, month) || month < 1 || month > 12 || !readMark(text, pos, u'-')) return false;
  if (!readFixed(text, pos, 2, day) || day < 1 || day > 31 || !readMark(text, pos, u'T')) return false;
  if (!readFixed(text, pos, 2, hour) || hour > 23 || !readMark(text, pos, u':')) return false;
  if (!readFixed(text, pos, 2, minute) || minute > 59) return false;
  // A fraction is looked for only after seconds, so "11:00.5Z" stops at the "." and fails the
  // check for "Z".
  if (readMark(text, pos, u':')) {
    if (!readFixed(text, pos, 2, second) || second > 59) return false;
    if (readMark(text, pos, u'.')) {
      // One to seven digits of a second, in 100 ns units.
      std::size_t digits = 0;
      // An eighth digit is left unread and then fails the check for "Z".
      while (pos < text.size() && digits < 7 && text[pos] >= u'0' && text[pos] <= u'9') {
        ticks = ticks * 10 + static_cast<unsigned>(text[pos++] - u'0');
        ++digits;
      }
      if (digits == 0) return false;
      // Scales a short fraction to seven digits: ".5" reads as 5 and is multiplied by ten six
      // times, giving 5,000,000.
      for (; digits < 7; ++digits) ticks *= 10;
    }
  }
  if (!readMark(text, pos, u'Z') || pos != text.size()) return false;
  fields = {{year, month, day, hour, minute, second}, ticks, true};
  return true;
}

}  // namespace

bool parseDateText(std::u16string_view text, DateFields& fields) {
  // No local form holds a "-": the text is the UTC form or nothing.
  if (text.find(u'-') != std::u16string_view::npos) return parseUtcText(text, fields);
  for (char16_t c : text) {
    if (!((c >= u'0' && c <= u'9') || c == u'/' || c == u':' || c == u' ')) return false;
  }
  const std::size_t slash1 = text.find(u'/');
  if (slash1 == std::u16string_view::npos || slash1 != 4) return false;
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!readField(text.substr(0, 4), 4, year) || year < 1601) return false;
  const std::size_t slash2 = text.find(u'/', slash1 + 1);
  if (slash2 == std::u16string_view::npos) return false;
  // An empty month reads as 0 and fails the range check, while an empty hour or minute passes as
  // 0.
  if (!readField(text.substr(slash1 + 1, slash2 - slash1 - 1), 2, month) || month < 1 || month > 12) return false;
  const std::size_t space = text.find(u' ', slash2 + 1);
  const std::size_t dayEnd = space == std::u16string_view::npos ? text.size() : space;
  if (!readField(text.substr(slash2 + 1, dayEnd - slash2 - 1), 2, day) || day < 1 || day > 31) return false;
  if (space != std::u16string_view::npos) {
    std::size_t pos = space;
    while (pos < text.size() && text[pos] == u' ') ++pos;
    const std::size_t colon1 = text.find(u':', pos);
    // Once there is a space a time must follow: "2024/01/01 " and "2024/01/01 12" both end here.
    if (colon1 == std::u16string_view::npos) return false;
    if (!readField(text.substr(pos, colon1 - pos), 2, hour) || hour > 23) return false;
    const std::size_t colon2 = text.find(u':', colon1 + 1);
    const std::size_t minuteEnd = colon2 == std::u16string_view::npos ? text.size() : colon2;
    if (!readField(text.substr(colon1 + 1, minuteEnd - colon1 - 1), 2, minute) || minute > 59) return false;
    if (colon2 != std::u16string_view::npos) {
      if (!readField(text.substr(colon2 + 1), 2, second) || second > 59) return false;
    }
  }
  fields = {{year, month, day, hour, minute, second}, 0, false};
  return true;
}

bool convertDate(const DateFields& fields, std::int64_t localOffset, std::uint64_t& utc) {
  std::uint64_t time = 0;
  if (!fileTimeOf(fields.time, time)) return false;
  if (fields.utc) {
    utc = time + fields.ticks;
    return true;
  }
  // 14:00 local at an offset of +9 hours becomes 05:00 UTC. Signed arithmetic lets a result before
  // 1601 show as negative.
  const std::int64_t result = static_cast<std::int64_t>(time) - localOffset;
  // Before 1601 (a date at the very start of 1601 east of UTC) there is no file time to compare.
  if (result < 0) return false;
  utc = static_cast<std::uint64_t>(result);
  return true;
}
