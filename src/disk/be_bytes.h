#pragma once
// Big-endian loads over untrusted bytes (VHD and QCOW2 store their numbers so), with the range
// checks of le_bytes.h in the sanitizer and fuzz builds.
#include "disk/le_bytes.h"

[[nodiscard]] inline std::uint16_t be16(DiskBytes b, std::size_t at) {
  checkDiskLoad(b, at, 2);
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(b[at]) << 8 | std::to_integer<unsigned>(b[at + 1]));
}
[[nodiscard]] inline std::uint32_t be32(DiskBytes b, std::size_t at) {
  return static_cast<std::uint32_t>(be16(b, at)) << 16 | static_cast<std::uint32_t>(be16(b, at + 2));
}
[[nodiscard]] inline std::uint64_t be64(DiskBytes b, std::size_t at) {
  return static_cast<std::uint64_t>(be32(b, at)) << 32 | static_cast<std::uint64_t>(be32(b, at + 4));
}
