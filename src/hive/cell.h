#pragma once
// The one way from a cell offset to its bytes.
//
//   offset 0   size: int32, negative while allocated (|size| includes these 4 bytes)
//   offset 4   payload: a record (nk, vk, lf, db, ...) or raw data, maybe padded
#include <cstdint>

#include "hive/hive_file.h"

/// The payload of the allocated cell at `offset` (relative to the first bin). BadCell when the
/// offset is not the start of a cell of a valid bin (so also for kNoCell, a misaligned offset and
/// one into the middle of another cell) or the cell is free; `payload` is untouched then.
[[nodiscard]] HiveStatus cellAt(const HiveFile& hive, std::uint32_t offset, Bytes& payload);
