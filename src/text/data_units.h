#pragma once
// Value data read as the little-endian UTF-16 code units of a string. An odd final byte becomes a
// unit of its own with a zero high byte, so nothing past the data is ever read and no byte of the
// data is lost.
#include <cstddef>
#include <span>

/// Number of code units in `data` (an odd final byte counts as one).
inline std::size_t dataUnitCount(std::span<const std::byte> data) { return (data.size() + 1) / 2; }

/// The code unit at `index` (below dataUnitCount) of `data`.
inline char16_t dataUnitAt(std::span<const std::byte> data, std::size_t index) {
  const auto low = std::to_integer<unsigned>(data[2 * index]);
  const unsigned high = 2 * index + 1 < data.size() ? std::to_integer<unsigned>(data[2 * index + 1]) : 0u;
  return static_cast<char16_t>(low | high << 8);
}
