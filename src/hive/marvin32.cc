/*
 * Adds the input to the low lane one four-byte word at a time, mixing both lanes after each, then
 * adds a closing word and mixes twice, even for empty input.
 */
#include "hive/marvin32.h"

namespace {

// `n` must be 1 to 31; at 0 or 32 one shift would span the full width, which is undefined.
constexpr std::uint32_t rotl(std::uint32_t v, int n) { return v << n | v >> (32 - n); }

struct Lanes {
  std::uint32_t lo;
  std::uint32_t hi;
};

void mix(Lanes& s) {
  s.hi ^= s.lo;
  s.lo = rotl(s.lo, 20);
  s.lo += s.hi;
  s.hi = rotl(s.hi, 9);
  s.hi ^= s.lo;
  s.lo = rotl(s.lo, 27);
  s.lo += s.hi;
  s.hi = rotl(s.hi, 19);
}

// Assembled byte by byte, so neither alignment nor host byte order matters.
std::uint32_t load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::uint64_t marvin32(const std::uint8_t* data, std::size_t size, std::uint64_t seed) {
  Lanes s{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
  std::size_t at = 0;
  for (; size - at >= 4; at += 4) {
    s.lo += load32(data + at);
    mix(s);
  }
  // The 0-3 bytes left, closed by a single 0x80 byte, make the last word.
  std::uint32_t last = 0x80;
  // The bytes e7 0f, for example, give 0x800FE7, with the marker just above the data.
  switch (size - at) {
    case 3:
      last = 0x80000000u | static_cast<std::uint32_t>(data[at + 2]) << 16 |
             static_cast<std::uint32_t>(data[at + 1]) << 8 | data[at];
      break;
    case 2:
      last = 0x800000u | static_cast<std::uint32_t>(data[at + 1]) << 8 | data[at];
      break;
    case 1:
      last = 0x8000u | data[at];
      break;
    default:
      break;
  }
  s.lo += last;
  mix(s);
  mix(s);
  return static_cast<std::uint64_t>(s.hi) << 32 | s.lo;
}
