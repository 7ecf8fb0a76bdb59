#pragma once
// Number formatting for listing text. Appends into the caller's buffer; no printf, no allocation
// beyond the buffer's own growth.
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

/// Room that putGroupedDecimalBefore needs: 20 digits and 6 commas.
inline constexpr std::size_t kMaxGroupedDecimal = 26;

/// Writes the unsigned decimal with a "," before every group of three digits that has a digit to
/// its left, so that it ends just before `end`; returns its start.
char16_t* putGroupedDecimalBefore(std::uint64_t value, char16_t* end);

/// Writes what appendHex appends (`minDigits` at most 16) so that it ends just before `end`;
/// returns its start.
char16_t* putHexBefore(std::uint64_t value, std::size_t minDigits, char16_t* end);
