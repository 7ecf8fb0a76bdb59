#pragma once
// Number formatting for listing text. Appends into the caller's buffer; no printf, no allocation
// beyond the buffer's own growth.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

/// Unsigned decimal without leading zeros ("%u").
void appendDecimal(std::uint64_t value, std::u16string& out);

/// Signed decimal with a leading minus sign when negative ("%d").
void appendSignedDecimal(std::int64_t value, std::u16string& out);

/// Decimal right-aligned in at least `width` places, filled with `fill` ("%4u", "%02u").
void appendPaddedDecimal(std::uint64_t value, std::size_t width, char16_t fill, std::u16string& out);

/// Upper-case hexadecimal with at least `minDigits` digits, zero-filled ("%04X", "%08X").
void appendHex(std::uint64_t value, std::size_t minDigits, std::u16string& out);

inline constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

/// The two upper-case hex digits of every byte, copied two units at a time.
struct HexPair {
  char16_t digits[2];
};
inline constexpr auto kHexPairs = [] {
  std::array<HexPair, 256> pairs{};
  for (std::size_t b = 0; b < 256; ++b) pairs[b] = HexPair{{kHexDigits[b >> 4], kHexDigits[b & 0xF]}};
  return pairs;
}();

/// The three decimal digits of every number below 1000, zero-filled ("007").
struct DecimalTriple {
  char16_t digits[3];
};
inline constexpr auto kDecimalTriples = [] {
  std::array<DecimalTriple, 1000> triples{};
  for (std::size_t n = 0; n < 1000; ++n) {
    triples[n] = DecimalTriple{{static_cast<char16_t>(u'0' + n / 100), static_cast<char16_t>(u'0' + n / 10 % 10),
                                static_cast<char16_t>(u'0' + n % 10)}};
  }
  return triples;
}();

/// Writes the two decimal digits of `value` (below 100, zero-filled) at `p`; returns their end.
inline char16_t* putTwoDigits(char16_t* p, std::uint32_t value) {
  p[0] = kDecimalTriples[value].digits[1];
  p[1] = kDecimalTriples[value].digits[2];
  return p + 2;
}

/// Room that putGroupedDecimalBefore needs: 20 digits and 6 commas.
inline constexpr std::size_t kMaxGroupedDecimal = 26;

/// Writes the unsigned decimal with a "," before every group of three digits that has a digit to
/// its left, so that it ends just before `end`; returns its start.
char16_t* putGroupedDecimalBefore(std::uint64_t value, char16_t* end);

/// Writes what appendHex appends (`minDigits` at most 16) so that it ends just before `end`;
/// returns its start.
char16_t* putHexBefore(std::uint64_t value, std::size_t minDigits, char16_t* end);
