#pragma once
// Names of keys, values and classes as stored: either "compressed" (one byte per character, the byte being
// the code point, so 0x9F is U+009F) or UTF-16LE. A name may hold any code unit, U+0000 and line
// feeds included, and is always taken whole.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hive/byte_cursor.h"
#include "text/upcase.h"

struct HiveName {
  Bytes bytes;
  bool compressed = false;
};

/// False for a UTF-16 name of an odd number of bytes (its last character would be cut).
[[nodiscard]] inline bool isWholeName(const HiveName& name) {
  return name.compressed || name.bytes.size() % 2 == 0;
}

/// Length in UTF-16 code units.
[[nodiscard]] inline std::size_t nameLength(const HiveName& name) {
  return name.compressed ? name.bytes.size() : name.bytes.size() / 2;
}

/// Writes the name's nameLength(name) code units to the front of `out`; false (nothing written)
/// when `out` is shorter.
[[nodiscard]] bool decodeName(const HiveName& name, std::span<char16_t> out);
/// Appends the name to `out`.
void appendName(const HiveName& name, std::u16string& out);

/// True when the name is exactly `text`.
[[nodiscard]] bool nameEquals(const HiveName& name, std::u16string_view text);
/// True when the name equals `text` with letter case ignored as the registry ignores it
/// (simple upper-case mapping of the Basic Multilingual Plane).
[[nodiscard]] bool nameEqualsIgnoreCase(const HiveName& name, std::u16string_view text);
