/*
 * Appends JSON strings, hex, numbers and times to a string the caller owns. Text from a UTF-16
 * view and text from stored bytes take the same path through one escaping template, which differs
 * only in how it fetches a unit. Hex, numbers and times hold no character that needs escaping, so
 * they are written digit by digit. No state is kept between calls, and commas and brackets are the
 * caller's task.
 */
#include "listing/json_text.h"

#include <array>
#include <charconv>
#include <cstring>

#include "text/data_units.h"
#include "text/file_time.h"
#include "text/utf.h"

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// What a unit below 0x80 becomes inside a JSON string: 0 for itself, 'u' for a \u00xx escape,
// or the letter of its short escape.
constexpr auto kAsciiEscape = [] {
  // Starts as all zeros, so a unit not set below, DEL included, stands for itself.
  std::array<char, 128> table{};
  // Must come before the short escapes, which overwrite some of these entries.
  for (std::size_t c = 0; c < 0x20; ++c) table[c] = 'u';
  table['\b'] = 'b';
  table['\f'] = 'f';
  table['\n'] = 'n';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

void putUnitEscape(char16_t c, std::string& out) {
  const char escape[6] = {
      '\\', 'u', kLowerHex[c >> 12], kLowerHex[(c >> 8) & 0xF], kLowerHex[(c >> 4) & 0xF], kLowerHex[c & 0xF]};
  out.append(escape, sizeof escape);
}

// Escapes the units `unitAt(first)` up to `end`, or to the first zero unit with `stopAtZero`;
// returns where it stopped. Runs of plain ASCII are appended in one piece.
template <typename UnitAt>
std::size_t escapeUnits(const UnitAt& unitAt, std::size_t first, std::size_t end, bool stopAtZero, std::string& out) {
  // Collects plain ASCII so that the output string is not grown for each character.
  char run[64];
  std::size_t used = 0;
  // Has to run before anything else is appended, or the held characters would land after it.
  const auto flushRun = [&] {
    out.append(run, used);
    used = 0;
  };
  std::size_t i = first;
  for (; i < end; ++i) {
    const char16_t c = unitAt(i);
    if (c < 0x80) {
      if (c == 0 && stopAtZero) break;
      const char escape = kAsciiEscape[c];
      if (escape == 0) {
        run[used++] = static_cast<char>(c);
        // Emptying a full buffer here keeps the next write in bounds: 150 letters go out as 64, 64
        // and 22.
        if (used == sizeof run) flushRun();
        continue;
      }
      flushRun();
      if (escape == 'u') {
        putUnitEscape(c, out);
      } else {
        const char pair[2] = {'\\', escape};
        out.append(pair, 2);
      }
      continue;
    }
    flushRun();
    char bytes[4];
    const char* bytesEnd = nullptr;
    // The bound is checked before the partner is read. In d83d d83d de00 the first unit has no low
    // partner and is escaped; the second forms the pair.
    if (isHighSurrogate(c) && i + 1 < end && isLowSurrogate(unitAt(i + 1))) {
      bytesEnd = putUtf8CodePoint(bytes, codePointOfPair(c, unitAt(i + 1)));
      ++i;
    } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
      putUnitEscape(c, out);  // a lone surrogate, kept as the unit it is
      continue;
    } else {
      bytesEnd = putUtf8CodePoint(bytes, c);
    }
    out.append(bytes, static_cast<std::size_t>(bytesEnd - bytes));
  }
  flushRun();
  return i;
}

// Fills from the right, so short values get leading zeros: 5 with a count of 2 gives "05".
inline char* putDigits(char* p, std::uint32_t value, int count) {
  for (int d = count; d-- > 0;) {
    p[d] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p + count;
}

}  // namespace

void appendJsonString(std::u16string_view text, std::string& out) {
  out.push_back('"');
  (void)escapeUnits([text](std::size_t i) { return text[i]; }, 0, text.size(), false, out);
  out.push_back('"');
}

std::size_t appendJsonStringFromData(std::span<const std::byte> data, std::size_t first, bool stopAtZero,
                                     std::string& out) {
  const auto unitAt = [data](std::size_t i) { return dataUnitAt(data, i); };
  out.push_back('"');
  const std::size_t end = escapeUnits(unitAt, first, dataUnitCount(data), stopAtZero, out);
  out.push_back('"');
  return end;
}

void appendJsonHex(std::span<const std::byte> data, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + data.size() * 2 + 2);
  // Taken after the resize, which may move the buffer.
  char* p = out.data() + start;
  *p++ = '"';
  for (const std::byte b : data) {
    const auto v = std::to_integer<unsigned>(b);
    *p++ = kLowerHex[v >> 4];
    *p++ = kLowerHex[v & 0xF];
  }
  *p = '"';
}

void appendJsonNumber(std::uint64_t value, std::string& out) {
  // Twenty characters hold the largest 64-bit value, so the conversion cannot fail.
  char buffer[20];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void appendJsonTime(std::uint64_t fileTime, std::string& out) {
  const CalendarTime time = calendarTimeOf(fileTime);
  out.push_back('"');
  int yearDigits = 4;
  // Year 30828 leaves 3 after the division, which adds one digit and makes five.
  for (std::uint32_t rest = time.year / 10000; rest != 0; rest /= 10) ++yearDigits;
  // "-mm-ddThh:mm:ss.fffffffZ\"": 25 characters after the year.
  char text[5 + 25 + 1];
  char* p = putDigits(text, time.year, yearDigits);
  *p++ = '-';
  p = putDigits(p, time.month, 2);
  *p++ = '-';
  p = putDigits(p, time.day, 2);
  *p++ = 'T';
  p = putDigits(p, time.hour, 2);
  *p++ = ':';
  p = putDigits(p, time.minute, 2);
  *p++ = ':';
  p = putDigits(p, time.second, 2);
  *p++ = '.';
  p = putDigits(p, static_cast<std::uint32_t>(fileTime % 10'000'000), 7);
  *p++ = 'Z';
  *p++ = '"';
  out.append(text, static_cast<std::size_t>(p - text));
}
