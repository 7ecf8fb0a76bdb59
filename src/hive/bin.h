#pragma once
// Hive bins and the cells in them: the one place that knows how they are laid out.
//
//   bin header, 32 bytes:  0 "hbin"   4 offset of this bin (from the first bin)   8 size of this bin
//                          20 last written (FILETIME; the first bin's copies the base block's)
//   then cells to the end of the bin, each:  size (int32, negative while allocated; its magnitude,
//   a multiple of 8, includes these 4 bytes) | payload
#include <cstddef>
#include <cstdint>

#include "hive/byte_cursor.h"

inline constexpr std::size_t kBinHeaderSize = 32;
inline constexpr std::size_t kBinAlignment = 4096;
inline constexpr std::size_t kCellAlignment = 8;
inline constexpr std::size_t kBinOffsetAt = 4;
inline constexpr std::size_t kBinSizeAt = 8;
inline constexpr std::size_t kBinLastWrittenAt = 20;

/// True when the bytes at `at` of `bins` (32 of them at least) are the header of a bin that starts
/// there: "hbin", `at` as its own offset, and a size that is a non-zero multiple of 4096 and at
/// most `room`.
[[nodiscard]] bool isBinHeader(Bytes bins, std::size_t at, std::uint64_t room);
/// The same test for a header read apart from its bins: `header` (32 bytes at least) holds what
/// stands at `at` within them.
[[nodiscard]] bool isBinHeaderFor(Bytes header, std::uint64_t at, std::uint64_t room);

/// The size a bin header at `at` gives.
[[nodiscard]] inline std::uint32_t binSizeAt(Bytes bins, std::size_t at) { return loadU32(bins, at + kBinSizeAt); }

/// The size a cell's size field gives, whether the cell is allocated or free.
[[nodiscard]] constexpr std::uint64_t cellMagnitude(std::uint32_t field) {
  const auto raw = static_cast<std::int32_t>(field);
  return raw < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(raw))
                 : static_cast<std::uint64_t>(raw);
}

/// Calls `visit(at, size, allocated)` for the cells of the bin [begin, end) of `bins` in order,
/// while their sizes chain up to its end. A size of 0 or INT32_MIN, one that is not a multiple of 8
/// or one past the end of the bin breaks the chain: nothing after it can be trusted to start a
/// cell, but the cells before it are sound.
template <typename Visit>
void forEachCell(Bytes bins, std::size_t begin, std::size_t end, Visit&& visit) {
  std::size_t at = begin + kBinHeaderSize;
  while (at < end) {  // `at` and `end` are multiples of 8, so 4 bytes are always there
    const std::uint32_t field = loadU32(bins, at);
    if (field == 0 || field == 0x80000000u) return;
    const std::uint64_t size = cellMagnitude(field);
    if (size % kCellAlignment != 0 || size > end - at) return;
    visit(at, static_cast<std::size_t>(size), static_cast<std::int32_t>(field) < 0);
    at += static_cast<std::size_t>(size);
  }
}

/// Where the chain of cells of [begin, end) of `bins`, read as a bin whatever its header holds,
/// ends: `end` when their sizes chain exactly up to it, else the start of the first cell that
/// breaks the chain.
[[nodiscard]] inline std::size_t cellChainEnd(Bytes bins, std::size_t begin, std::size_t end) {
  std::size_t reached = begin + kBinHeaderSize;
  forEachCell(bins, begin, end, [&reached](std::size_t at, std::size_t size, bool) { reached = at + size; });
  return reached;
}
