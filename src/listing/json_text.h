#pragma once
// The pieces of JSON text the machine-readable listing is made of, composed straight into UTF-8.
//
// Nothing is replaced on the way: a UTF-16 unit without its partner (a lone surrogate) is written
// as a "\udxxx" escape, which a JSON reader turns back into that very unit, so every name, string
// and path comes through unchanged.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

/// Appends `text` as a quoted JSON string: `"` and `\` escaped, U+0000 to U+001F as \b \f \n \r \t
/// or \u00xx, a lone surrogate as \udxxx, everything else as UTF-8.
void appendJsonString(std::u16string_view text, std::string& out);

/// As appendJsonString, for the little-endian code units of `data` from unit `first` on. An odd
/// final byte is a unit of its own with a zero high byte, as the listing reads it. With
/// `stopAtZero` the string ends before the first zero unit; returns the index of the unit after
/// the last one written (the zero unit's index, or the unit count).
std::size_t appendJsonStringFromData(std::span<const std::byte> data, std::size_t first, bool stopAtZero,
                                     std::string& out);

/// Appends `data` as a quoted string of lower-case hexadecimal digits, no separators.
void appendJsonHex(std::span<const std::byte> data, std::string& out);

/// Appends an unsigned decimal number.
void appendJsonNumber(std::uint64_t value, std::string& out);

/// Appends the FILETIME `fileTime` (100 ns units since 1601-01-01, UTC) as a quoted ISO 8601 UTC
/// time with seven fractional digits ("2024-03-01T11:00:00.1234567Z"). Every stored value has
/// its text: a year past 9999 takes as many digits as it needs.
void appendJsonTime(std::uint64_t fileTime, std::string& out);
