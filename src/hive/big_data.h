#pragma once
// Big data ("db"), for value data longer than one segment in hives of minor version 4 or later:
//
//   0  "db"   2  segment count   4  segment list cell
//
// The segment list holds the segment cells, 4 bytes each; every segment carries 16344 bytes of
// the data except the last, which carries the rest.
#include <cstdint>
#include <span>

#include "hive/cell.h"
#include "hive/hive_file.h"

inline constexpr std::size_t kBigDataHeaderSize = 8;
inline constexpr std::uint32_t kBigDataSegmentSize = 16344;
inline constexpr std::uint32_t kBigDataMinorVersion = 4;

/// True when data of `size` bytes is stored as big data in this hive.
[[nodiscard]] inline bool usesBigData(const HiveFile& hive, std::uint32_t size) {
  return size > kBigDataSegmentSize && hive.minorVersion >= kBigDataMinorVersion;
}

/// True when the payload is a big-data record.
[[nodiscard]] bool isBigDataRecord(Bytes payload);

/// Checks that the big-data record `payload` holds `size` bytes: enough segments, each a readable
/// cell large enough for its share. Sets `segments` to the used part of the segment list. BadData
/// (`segments` untouched) otherwise, and for a size larger than the hive's bins (with the tail, for
/// a reader of deleted records), which no sound hive can hold.
[[nodiscard]] HiveStatus locateBigData(const CellReader& reader, Bytes payload, std::uint32_t size,
                                       Bytes& segments);

/// Copies `size` bytes from checked segments into `out`.
void copyBigData(const CellReader& reader, Bytes segments, std::uint32_t size,
                 std::span<std::byte> out);
