#pragma once
// Bytes held in private memory: a hive image (the base block, then the hive bins), a transaction
// log, the tail of a hive file. A hive image is a copy: nothing another process does to the file
// afterwards can touch it, and log replay writes pages of it in place. Reading them from a file is
// the registry layer's business; this layer only sees the bytes.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>

#include "hive/base_block.h"
#include "hive/bin.h"
#include "hive/byte_cursor.h"
#include "platform/memory.h"

/// Owned bytes; the part past `size` up to `capacity` is allocated but holds nothing yet.
struct OwnedBytes {
  std::unique_ptr<std::byte[], BlockRelease> data;
  std::size_t size = 0;
  std::size_t capacity = 0;
};

/// Owned bytes that hold a hive: its base block, then its bins.
using HiveImage = OwnedBytes;

inline Bytes bytesOf(const OwnedBytes& bytes) { return {bytes.data.get(), bytes.size}; }
inline std::span<std::byte> spanOf(OwnedBytes& bytes) { return {bytes.data.get(), bytes.size}; }

/// Makes room for `capacity` bytes, keeping the content; false when the memory is not there.
[[nodiscard]] bool reserveBytes(OwnedBytes& bytes, std::size_t capacity);
/// Sets the size; bytes added are zero. False (bytes untouched) when the memory is not there.
[[nodiscard]] bool resizeBytes(OwnedBytes& bytes, std::size_t size);

/// Cell offsets are 32-bit: bins past 4 GiB could never be referenced, so no image is larger.
inline constexpr std::uint64_t kMaxImage =
    kBaseBlockSize + (std::uint64_t{std::numeric_limits<std::uint32_t>::max()} / kBinAlignment) * kBinAlignment;

/// The end of the run of whole valid bins that `image` holds from `at` (within the bins) on.
[[nodiscard]] std::uint64_t heldBinsEnd(const HiveImage& image, std::uint64_t at);
