#pragma once
// A hive file read into private memory: the base block, then the hive bins one after another
// while each next page starts a valid bin (past the size the base block gives, only their headers
// are read until the run's end is known, then the run at once). Nothing another process does
// to the file afterwards can touch the copy, and recovery from transaction logs writes pages of
// it in place. A file that is not a hive is refused after its first 4096 bytes, whatever its size.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "hive/byte_cursor.h"
#include "hive/hive_status.h"
#include "platform/memory.h"

/// Owned bytes; the part past `size` up to `capacity` is allocated but holds nothing yet.
struct HiveImage {
  std::unique_ptr<std::byte[], BlockRelease> data;
  std::size_t size = 0;
  std::size_t capacity = 0;
};

inline Bytes imageBytes(const HiveImage& image) { return {image.data.get(), image.size}; }
inline std::span<std::byte> imageSpan(HiveImage& image) { return {image.data.get(), image.size}; }

/// Makes room for `capacity` bytes, keeping the content; false when the memory is not there.
[[nodiscard]] bool reserveImage(HiveImage& image, std::size_t capacity);
/// Sets the size; bytes added are zero. False (image untouched) when the memory is not there.
[[nodiscard]] bool resizeImage(HiveImage& image, std::size_t size);

/// What a hive file looked like when it was read: enough to tell, at a second opening, that it is
/// still the same file (every write to a hive changes its base block first).
struct HiveFileStamp {
  std::uint64_t size = 0;
  std::array<std::byte, 4096> head{};
};

/// Reads the hive file at `path` as described above. The bins of a dirty hive are read on, valid
/// or not, up to the size its base block gives, so that its logs find the pages they rewrite.
/// NotAHive when the file cannot be read or does not begin with "regf"; `out` is untouched then.
[[nodiscard]] HiveStatus readHiveImage(std::u16string_view path, HiveImage& out, HiveFileStamp& stamp);

/// True when the file at `path` still has the size and the first 4096 bytes of `stamp`.
[[nodiscard]] bool hiveFileUnchanged(std::u16string_view path, const HiveFileStamp& stamp);

/// The hive's tail for the search for deleted records ("/u" reads the whole file): the bytes of
/// `image` (the file at `path` as read, maybe recovered) from `tailStart` on, then the rest of the
/// file past the image, up to its size in `stamp` and no further than a hive offset can reach.
/// False (`out` untouched) when the file has nothing past the image, or is no longer the file
/// `stamp` describes, or cannot be read.
[[nodiscard]] bool readHiveTail(std::u16string_view path, const HiveFileStamp& stamp, Bytes image,
                                std::size_t tailStart, HiveImage& out);

/// Reads the whole file at `path`, at most `limit` bytes of it (a log); false when it cannot be read.
[[nodiscard]] bool readWholeFile(std::u16string_view path, std::size_t limit, HiveImage& out);
