#pragma once
// The one way from a cell offset to its bytes.
//
//   offset 0   size: int32, negative while allocated (|size| includes these 4 bytes)
//   offset 4   payload: a record (nk, vk, lf, db, ...) or raw data, maybe padded
#include <cstdint>
#include <span>

#include "hive/hive_file.h"

/// The payload of the allocated cell at `offset` (relative to the first bin). BadCell when the
/// offset is not the start of a cell of a valid bin (so also for kNoCell, a misaligned offset and
/// one into the middle of another cell) or the cell is free; `payload` is untouched then.
[[nodiscard]] HiveStatus cellAt(const HiveFile& hive, std::uint32_t offset, Bytes& payload);

/// A run of unused space in the bins: a free cell, or the tail of an allocated cell past the end
/// of the record it holds. Records that were deleted survive there until the space is reused. The
/// hive's tail, past the bins, is one more run.
struct UnusedSpan {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

/// The payload of a former cell at `offset` that lies wholly inside one of `spans` (sorted by
/// begin): its size field, read as a magnitude, must be a multiple of 8, at least 8, and end
/// inside the span. BadCell (`payload` untouched) otherwise: the cell was reused or cut short.
[[nodiscard]] HiveStatus unusedCellAt(const HiveFile& hive, std::span<const UnusedSpan> spans,
                                      std::uint32_t offset, Bytes& payload);

/// Where a chain of records is read from: the allocated cells (a live record and what it names),
/// or, when `deleted`, the former cells left in unused space (a deleted record and what it names).
struct CellReader {
  const HiveFile* hive = nullptr;
  std::span<const UnusedSpan> unused;
  bool deleted = false;
};

/// cellAt, or unusedCellAt for a reader of deleted records.
[[nodiscard]] inline HiveStatus readCell(const CellReader& reader, std::uint32_t offset, Bytes& payload) {
  return reader.deleted ? unusedCellAt(*reader.hive, reader.unused, offset, payload)
                        : cellAt(*reader.hive, offset, payload);
}
