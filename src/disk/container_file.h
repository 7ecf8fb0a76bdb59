#pragma once
// One file a container is stored in (an E01 segment, a VHD, a parent disk), or its bytes in memory
// (tests, fuzzing), with the reads every container's reader makes of it: nothing outside the file
// is ever read, and a range past its end is damage, not a short read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_status.h"
#include "disk/le_bytes.h"
#include "platform/file.h"

struct ContainerFile {
  OsFile file;
  std::span<const std::byte> memory;  ///< used when `file` is not open; owned by the caller
  std::uint64_t size = 0;
  std::u16string path;  ///< as it was opened (empty in memory): its parents are looked for beside it
};

/// Opens the file at `path`. ReadFailed (`out` untouched) when it cannot be opened.
[[nodiscard]] DiskStatus openContainerFile(std::u16string_view path, ContainerFile& out);
[[nodiscard]] ContainerFile memoryContainerFile(std::span<const std::byte> bytes);
/// Fills all of `room` from `offset`. Damaged when the range passes the file's end, ReadFailed
/// when the OS fails or the file is shorter than when it was opened.
[[nodiscard]] DiskStatus readContainerFile(const ContainerFile& file, std::uint64_t offset, std::span<std::byte> room);
/// `count` bytes from `offset` into `out` (resized), with the checks of readContainerFile, and
/// Damaged for a count above `limit` (a table's size the file declares).
[[nodiscard]] DiskStatus readContainerBytes(const ContainerFile& file, std::uint64_t offset, std::uint64_t count,
                                            std::vector<std::byte>& out, std::uint64_t limit = 64u << 20);
void closeContainerFile(ContainerFile& file);

/// The path of `name` in the folder of `beside` (`name` itself when it is absolute, or when
/// `beside` has no folder part).
[[nodiscard]] std::u16string pathBeside(std::u16string_view beside, std::u16string_view name);

/// True when `offset` + `count` lies within `size`, without overflow.
[[nodiscard]] inline bool fitsIn(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
  return offset <= size && size - offset >= count;
}
