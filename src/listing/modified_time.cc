#include "listing/modified_time.h"

#include "listing/number_text.h"
#include "text/file_time.h"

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
