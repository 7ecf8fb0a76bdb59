#pragma once
// Little-endian loads over untrusted bytes of a disk image. A structure's reader checks its span
// against the structure's fixed size first; the loads then check their range again in the
// sanitizer and fuzz builds, where a size checked wrong by hand must stop the program.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

using DiskBytes = std::span<const std::byte>;

inline void checkDiskLoad(DiskBytes b, std::size_t at, std::size_t n) {
  if constexpr (KESTRUN_CHECKED_LOADS != 0) {
    if (at > b.size() || b.size() - at < n) std::abort();
  }
}

[[nodiscard]] inline std::uint8_t le8(DiskBytes b, std::size_t at) {
  checkDiskLoad(b, at, 1);
  return std::to_integer<std::uint8_t>(b[at]);
}
[[nodiscard]] inline std::uint16_t le16(DiskBytes b, std::size_t at) {
  checkDiskLoad(b, at, 2);
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(b[at]) | std::to_integer<unsigned>(b[at + 1]) << 8);
}
[[nodiscard]] inline std::uint32_t le32(DiskBytes b, std::size_t at) {
  return static_cast<std::uint32_t>(le16(b, at)) | static_cast<std::uint32_t>(le16(b, at + 2)) << 16;
}
[[nodiscard]] inline std::uint64_t le64(DiskBytes b, std::size_t at) {
  return static_cast<std::uint64_t>(le32(b, at)) | static_cast<std::uint64_t>(le32(b, at + 4)) << 32;
}

/// True when `b` holds the ASCII text `tag` at `at`.
[[nodiscard]] inline bool hasTag(DiskBytes b, std::string_view tag, std::size_t at = 0) {
  if (at > b.size() || b.size() - at < tag.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    if (b[at + i] != static_cast<std::byte>(tag[i])) return false;
  }
  return true;
}

/// `count` UTF-16LE units from `at`, which the caller has checked lie inside `b`.
[[nodiscard]] inline std::u16string utf16At(DiskBytes b, std::size_t at, std::size_t count) {
  std::u16string text(count, u'\0');
  for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(le16(b, at + 2 * i));
  return text;
}
