#include "listing/number_text.h"

#include <cstring>

namespace {

constexpr std::size_t kMaxDigits = 20;  // 2^64 - 1 has 20 decimal digits

// Writes the decimal digits of `value` backwards ending at `end`; returns the first digit.
char16_t* decimalDigits(std::uint64_t value, char16_t* end) {
  do {
    *--end = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  return end;
}

}  // namespace

void appendDecimal(std::uint64_t value, std::u16string& out) {
  char16_t buffer[kMaxDigits];
  char16_t* const end = buffer + kMaxDigits;
  const char16_t* first = decimalDigits(value, end);
  out.append(first, static_cast<std::size_t>(end - first));
}

void appendSignedDecimal(std::int64_t value, std::u16string& out) {
  if (value < 0) {
    out.push_back(u'-');
    // Negate in unsigned arithmetic so that INT64_MIN does not overflow.
    appendDecimal(~static_cast<std::uint64_t>(value) + 1, out);
  } else {
    appendDecimal(static_cast<std::uint64_t>(value), out);
  }
}

char16_t* putGroupedDecimalBefore(std::uint64_t value, char16_t* end) {
  // Whole groups of three from the right, one table copy each, then the leading one to three.
  char16_t* p = end;
  while (value >= 1000) {
    p -= 3;
    std::memcpy(p, kDecimalTriples[static_cast<std::size_t>(value % 1000)].digits, sizeof(DecimalTriple));
    *--p = u',';
    value /= 1000;
  }
  const std::size_t digits = value >= 100 ? 3 : value >= 10 ? 2 : 1;
  p -= digits;
  std::memcpy(p, kDecimalTriples[static_cast<std::size_t>(value)].digits + (3 - digits), digits * sizeof(char16_t));
  return p;
}

char16_t* putHexBefore(std::uint64_t value, std::size_t minDigits, char16_t* end) {
  // Two digits a byte while more than one digit is left to write, then the last one if needed.
  char16_t* p = end;
  std::size_t digits = 0;
  while (value > 0xF || digits + 1 < minDigits) {
    p -= 2;
    std::memcpy(p, kHexPairs[value & 0xFF].digits, sizeof(HexPair));
    value >>= 8;
    digits += 2;
  }
  if (value != 0 || digits < minDigits) *--p = kHexDigits[value];
  return p;
}

void appendPaddedDecimal(std::uint64_t value, std::size_t width, char16_t fill, std::u16string& out) {
  char16_t buffer[kMaxDigits];
  char16_t* const end = buffer + kMaxDigits;
  const char16_t* first = decimalDigits(value, end);
  const auto length = static_cast<std::size_t>(end - first);
  if (length < width) out.append(width - length, fill);
  out.append(first, static_cast<std::size_t>(end - first));
}

void appendHex(std::uint64_t value, std::size_t minDigits, std::u16string& out) {
  if (minDigits > 16) out.append(minDigits - 16, u'0');
  char16_t buffer[16];
  char16_t* const end = buffer + 16;
  const char16_t* first = putHexBefore(value, minDigits < 16 ? minDigits : 16, end);
  out.append(first, static_cast<std::size_t>(end - first));
}
