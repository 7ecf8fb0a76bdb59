#pragma once
// A hive file read into private memory (hive/hive_image.h): the base block, then the hive bins one
// after another while each next page starts a valid bin (past the size the base block gives, only
// their headers are read until the run's end is known, then the run at once). A file that is not a
// hive is refused after its first 4096 bytes, whatever its size. Every read goes through a
// ByteSource.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hive/byte_cursor.h"
#include "hive/hive_image.h"
#include "hive/hive_status.h"

/// What a hive file looked like when it was read: enough to tell, at a second opening, that it is
/// still the same file (every write to a hive changes its base block first).
struct HiveFileStamp {
  std::uint64_t size = 0;
  std::array<std::byte, 4096> head{};
};

/// Reads the hive file at `path` as described above. Whole pages are kept, valid bins or not, up
/// to the size the base block gives: the bins may go on past a damaged bin header, and the logs of
/// a dirty hive find the pages they rewrite (a dirty hive's last page is kept even when cut short).
/// NotAHive when the file cannot be read or does not begin with "regf"; `out` is untouched then.
[[nodiscard]] HiveStatus readHiveImage(std::u16string_view path, HiveImage& out, HiveFileStamp& stamp);

/// True when the file at `path` still has the size and the first 4096 bytes of `stamp`.
[[nodiscard]] bool hiveFileUnchanged(std::u16string_view path, const HiveFileStamp& stamp);

/// The hive's tail for the search for deleted records ("/u" reads the whole file): the bytes of
/// `image` (the file at `path` as read, maybe replayed) from `tailStart` on, then the rest of the
/// file past the image, up to its size in `stamp` and no further than a hive offset can reach.
/// False (`out` untouched) when the file has nothing past the image, or is no longer the file
/// `stamp` describes, or cannot be read.
[[nodiscard]] bool readHiveTail(std::u16string_view path, const HiveFileStamp& stamp, Bytes image,
                                std::size_t tailStart, OwnedBytes& out);
