#pragma once
// Marvin32, the keyed 64-bit hash that guards each new-format transaction log entry (HvLE):
// Hash-1 covers the entry from its first page reference to its end, Hash-2 its first 32 bytes.
#include <cstddef>
#include <cstdint>

/// The seed of the log entry hashes: the bytes 82 EF 4D 88 7A 4E 55 C5 as one number, most
/// significant first (the hashes stored in real Windows logs match only this reading).
inline constexpr std::uint64_t kLogEntrySeed = 0x82EF4D887A4E55C5ull;

/// The hash of `size` bytes at `data` (which may be null when `size` is 0). The low half of the
/// seed starts the first lane, the high half the second; the result is the second lane in the
/// high 32 bits and the first in the low 32, as a log entry stores it (little-endian).
[[nodiscard]] std::uint64_t marvin32(const std::uint8_t* data, std::size_t size, std::uint64_t seed);
