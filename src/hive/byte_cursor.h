#pragma once
// A bounded reader over untrusted bytes: every read checks what is left before it takes anything,
// and all numbers are little-endian whatever the host. Nothing here does arithmetic on a length
// read from the file.
#include <cstddef>
#include <cstdint>
#include <span>

using Bytes = std::span<const std::byte>;

struct ByteCursor {
  Bytes rest;
};

/// Takes the next `n` bytes into `out`; false (cursor untouched) when fewer are left.
[[nodiscard]] inline bool take(ByteCursor& c, std::size_t n, Bytes& out) {
  if (c.rest.size() < n) return false;
  out = c.rest.first(n);
  c.rest = c.rest.subspan(n);
  return true;
}

/// Skips `n` bytes; false (cursor untouched) when fewer are left.
[[nodiscard]] inline bool skip(ByteCursor& c, std::size_t n) {
  if (c.rest.size() < n) return false;
  c.rest = c.rest.subspan(n);
  return true;
}

/// Little-endian loads at a position the caller has already checked against the span's size.
[[nodiscard]] inline std::uint16_t loadU16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(b[at]) |
                                    std::to_integer<unsigned>(b[at + 1]) << 8);
}
[[nodiscard]] inline std::uint32_t loadU32(Bytes b, std::size_t at) {
  return std::to_integer<std::uint32_t>(b[at]) | std::to_integer<std::uint32_t>(b[at + 1]) << 8 |
         std::to_integer<std::uint32_t>(b[at + 2]) << 16 |
         std::to_integer<std::uint32_t>(b[at + 3]) << 24;
}
[[nodiscard]] inline std::uint64_t loadU64(Bytes b, std::size_t at) {
  return static_cast<std::uint64_t>(loadU32(b, at)) |
         static_cast<std::uint64_t>(loadU32(b, at + 4)) << 32;
}

/// Reads a little-endian number; false (cursor and `out` untouched) when too few bytes are left.
[[nodiscard]] inline bool readU16(ByteCursor& c, std::uint16_t& out) {
  if (c.rest.size() < 2) return false;
  out = loadU16(c.rest, 0);
  c.rest = c.rest.subspan(2);
  return true;
}
[[nodiscard]] inline bool readU32(ByteCursor& c, std::uint32_t& out) {
  if (c.rest.size() < 4) return false;
  out = loadU32(c.rest, 0);
  c.rest = c.rest.subspan(4);
  return true;
}
[[nodiscard]] inline bool readU64(ByteCursor& c, std::uint64_t& out) {
  if (c.rest.size() < 8) return false;
  out = loadU64(c.rest, 0);
  c.rest = c.rest.subspan(8);
  return true;
}

/// True when `b` begins with the two ASCII letters of a record signature.
[[nodiscard]] inline bool hasSignature(Bytes b, char first, char second) {
  return b.size() >= 2 && b[0] == static_cast<std::byte>(first) &&
         b[1] == static_cast<std::byte>(second);
}
