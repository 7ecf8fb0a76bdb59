#pragma once
// Finding one UTF-16 code unit eight units at a time. Bytes are read with memcpy, so any
// alignment will do, and as little-endian units, as stored in hives and written to files.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/simd_units.h"

/// Index (0 to 7) of the first of the eight units in `units` equal to `unit`, or 8.
[[nodiscard]] inline std::size_t firstMatchIn8(Units8 units, char16_t unit) {
  const Units8 wanted = {unit, unit, unit, unit, unit, unit, unit, unit};
  const auto found = (units == wanted);  // all ones in every unit that matches
  std::uint64_t bits[2];
  std::memcpy(bits, &found, sizeof bits);
  if (bits[0] != 0) return static_cast<std::size_t>(std::countr_zero(bits[0]) / 16);
  if (bits[1] != 0) return static_cast<std::size_t>(4 + std::countr_zero(bits[1]) / 16);
  return 8;
}

/// One bit for each of the sixteen units in `low` then `high` (bit 0: the first unit of `low`)
/// that equals `unit`.
[[nodiscard]] inline unsigned matchMask16(Units8 low, Units8 high, char16_t unit) {
  const Units8 wanted = {unit, unit, unit, unit, unit, unit, unit, unit};
  const auto a = low == wanted;  // all ones in every unit that matches
  const auto b = high == wanted;
#if defined(__SSE2__)
  // Narrowed to a byte a unit with signed saturation (all ones stay all ones), then one bit a byte.
  typedef short Shorts8 __attribute__((vector_size(16)));
  typedef char Chars16 __attribute__((vector_size(16)));
  return static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<Chars16>(
      __builtin_ia32_packsswb128(reinterpret_cast<Shorts8>(a), reinterpret_cast<Shorts8>(b)))));
#else
  unsigned mask = 0;
  for (unsigned k = 0; k < 8; ++k) mask |= (a[k] != 0 ? 1u : 0u) << k | (b[k] != 0 ? 1u : 0u) << (k + 8);
  return mask;
#endif
}

/// Index of the first little-endian unit equal to `unit` among the `count` units at `bytes`,
/// or `count`.
[[nodiscard]] inline std::size_t findUnitLe(const std::byte* bytes, std::size_t count, char16_t unit) {
  std::size_t i = 0;
  if constexpr (kLittleEndian) {
    for (; i + 8 <= count; i += 8) {
      Units8 units;
      std::memcpy(&units, bytes + 2 * i, sizeof units);
      const std::size_t at = firstMatchIn8(units, unit);
      if (at != 8) return i + at;
    }
    if (i != count && count >= 8) {
      // The last eight units as one step, overlapping units already found not to match.
      const std::size_t last = count - 8;
      Units8 units;
      std::memcpy(&units, bytes + 2 * last, sizeof units);
      const std::size_t at = firstMatchIn8(units, unit);
      return at != 8 ? last + at : count;
    }
  }
  for (; i < count; ++i) {
    const auto low = std::to_integer<unsigned>(bytes[2 * i]);
    const auto high = std::to_integer<unsigned>(bytes[2 * i + 1]);
    if (static_cast<char16_t>(low | high << 8) == unit) return i;
  }
  return count;
}
