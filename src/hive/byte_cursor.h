#pragma once
// Reading untrusted bytes. A record's fixed part is read with loads at fixed offsets, after its
// reader has checked the payload against the fixed size; what follows (names, lists) is taken
// through the bounded cursor, which checks what is left before it takes anything. All numbers are
// little-endian whatever the host; nothing here does arithmetic on a length read from the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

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

/// On in the sanitizer and fuzz builds (set by CMake): each fixed-offset load below checks its
/// range and stops the program when it would read past its span. The loads rely on each record
/// reader checking the payload against the record's fixed size first; a size kept wrong by hand
/// shows up there, not as a read of a neighbouring cell.
inline constexpr bool kCheckedLoads = KESTRUN_CHECKED_LOADS != 0;

inline void checkLoad(Bytes b, std::size_t at, std::size_t n) {
  if constexpr (kCheckedLoads) {
    if (at > b.size() || b.size() - at < n) std::abort();
  }
}

/// Little-endian loads at a position the caller has already checked against the span's size.
[[nodiscard]] inline std::uint16_t loadU16(Bytes b, std::size_t at) {
  checkLoad(b, at, 2);
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(b[at]) |
                                    std::to_integer<unsigned>(b[at + 1]) << 8);
}
[[nodiscard]] inline std::uint32_t loadU32(Bytes b, std::size_t at) {
  checkLoad(b, at, 4);
  return std::to_integer<std::uint32_t>(b[at]) | std::to_integer<std::uint32_t>(b[at + 1]) << 8 |
         std::to_integer<std::uint32_t>(b[at + 2]) << 16 |
         std::to_integer<std::uint32_t>(b[at + 3]) << 24;
}
[[nodiscard]] inline std::uint64_t loadU64(Bytes b, std::size_t at) {
  return static_cast<std::uint64_t>(loadU32(b, at)) |
         static_cast<std::uint64_t>(loadU32(b, at + 4)) << 32;
}

/// True when `b` holds the ASCII letters of `signature` ("nk", "hbin", "regf", ...) at `at`.
[[nodiscard]] inline bool hasSignature(Bytes b, std::string_view signature, std::size_t at = 0) {
  if (at > b.size() || b.size() - at < signature.size()) return false;
  for (std::size_t i = 0; i < signature.size(); ++i) {
    if (b[at + i] != static_cast<std::byte>(signature[i])) return false;
  }
  return true;
}
