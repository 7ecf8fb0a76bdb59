/*
 * Computes a CRC-32 byte by byte from a table built at compile time.
 */
#include "disk/crc32.h"

#include <array>

namespace {

constexpr std::array<std::uint32_t, 256> kTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}();

}  // namespace

std::uint32_t crc32Of(DiskBytes bytes, std::uint32_t crc) {
  // Undoing the final inversion lets an earlier result be passed in to continue over the next
  // piece.
  crc = ~crc;
  for (const std::byte b : bytes) crc = kTable[(crc ^ std::to_integer<std::uint32_t>(b)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}
