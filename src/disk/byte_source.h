#pragma once
// Where the bytes of a hive, of its logs and of its file's tail come from. A file today; a file
// inside a disk image would be read through the same few functions, so that the reader above
// (hive_read.h, hive_logs.h) never asks what holds the bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/file.h"

struct ByteSource {
  OsFile file;
  std::uint64_t size = 0;  ///< when it was opened: what another process adds later is not read
};

/// Opens the plain file at `path` for reading. False (`out` untouched) when it cannot be opened or
/// is not a plain file. Close it with closeByteSource.
[[nodiscard]] bool openByteSource(std::u16string_view path, ByteSource& out);
/// Reads into `room` from `offset` on until it is full or the source ends; `done` gets the count
/// read. Threads may read one source at different offsets at once. Returns 0 or an OS error.
[[nodiscard]] std::uint32_t readSourceAt(const ByteSource& source, std::uint64_t offset, std::span<std::byte> room,
                                         std::size_t& done);
void closeByteSource(ByteSource& source);
