/*
 * Expands a compression unit into a caller's buffer. decompressLznt1 walks the chunk headers and
 * gives each chunk its own 4096-byte window of the output; compressed data goes through chunk,
 * stored data is copied. Back references therefore count from the window's start and cannot reach
 * an earlier chunk.
 */
#include "disk/lznt1.h"

#include <algorithm>

namespace {

constexpr std::size_t kChunk = 4096;

DiskStatus chunk(DiskBytes in, std::span<std::byte> out) {
  std::size_t i = 0;
  std::size_t o = 0;
  while (i < in.size() && o < out.size()) {
    const std::uint8_t flags = le8(in, i++);
    for (int bit = 0; bit < 8 && i < in.size() && o < out.size(); ++bit) {
      if ((flags >> bit & 1) == 0) {
        out[o++] = in[i++];
        continue;
      }
      if (in.size() - i < 2) return DiskStatus::Damaged;
      const std::uint16_t token = le16(in, i);
      i += 2;
      // The further into the chunk, the more bits the distance takes from the length.
      std::uint32_t lengthMask = 0x0FFF;
      std::uint32_t distanceShift = 12;
      // At o = 17, p is 16 and one step leaves an 11-bit length and a 5-bit distance; at o = 16
      // the split is still 12 and 4. With o = 0, p wraps round, so the o test must end the loop.
      for (std::size_t p = o - 1; p >= 0x10 && o != 0; p >>= 1) {
        lengthMask >>= 1;
        --distanceShift;
      }
      if (o == 0) return DiskStatus::Damaged;
      const std::size_t length = (token & lengthMask) + 3;
      const std::size_t distance = (static_cast<std::size_t>(token) >> distanceShift) + 1;
      // A distance equal to o is the furthest allowed: it names the window's first byte.
      if (distance > o) return DiskStatus::Damaged;
      // Byte by byte: a reference may overlap what it writes.
      for (std::size_t k = 0; k < length && o < out.size(); ++k, ++o) out[o] = out[o - distance];
    }
  }
  return DiskStatus::Ok;
}

}  // namespace

DiskStatus decompressLznt1(DiskBytes in, std::span<std::byte> out) {
  std::fill(out.begin(), out.end(), std::byte{0});
  std::size_t i = 0;
  // The output moves on by 4096 however little the chunk yielded, while the input moves by the
  // stored size.
  for (std::size_t o = 0; o < out.size(); o += kChunk) {
    if (in.size() - i < 2) return DiskStatus::Ok;  // the unit's data ends: zeros from here
    const std::uint16_t header = le16(in, i);
    if (header == 0) return DiskStatus::Ok;
    // The header does not count itself here: 0xB005 is followed by 6 bytes of data.
    const std::size_t stored = (header & 0x0FFFu) + 1;
    i += 2;
    if (in.size() - i < stored) return DiskStatus::Damaged;
    const DiskBytes data = in.subspan(i, stored);
    const std::span<std::byte> room = out.subspan(o, std::min(kChunk, out.size() - o));
    if ((header & 0x8000) != 0) {
      if (const DiskStatus s = chunk(data, room); s != DiskStatus::Ok) return s;
    } else {
      std::copy_n(data.begin(), std::min(data.size(), room.size()), room.begin());
    }
    i += stored;
  }
  return DiskStatus::Ok;
}
