#pragma once
// Value key ("vk"), one value of a key:
//
//   0  "vk"     2  name length (bytes)   4  data size   8  data cell, or the data itself
//   12 type     16 flags                 18 spare       20 name (compressed when flag 0x0001)
//
// Data size with its high bit set: the data (at most 4 bytes) is resident in the data-cell field.
// Otherwise it lives in the cell named there, or, when it is longer than 16344 bytes in a hive of
// minor version 4 or later, in the segments of a big-data record (big_data.h).
#include <cstdint>
#include <span>

#include "hive/cell.h"
#include "hive/hive_file.h"
#include "hive/hive_name.h"

inline constexpr std::size_t kValueKeyFixedSize = 20;
inline constexpr std::size_t kValueNameLengthAt = 2;
inline constexpr std::uint16_t kValueCompressedName = 0x0001;
inline constexpr std::uint32_t kDataResident = 0x80000000u;
inline constexpr std::uint32_t kMaxResidentData = 4;

struct ValueKey {
  HiveName name;
  std::uint32_t type = 0;
  std::uint16_t flags = 0;
  std::uint32_t rawSize = 0;    ///< as stored, high bit included
  std::uint32_t dataCell = 0;   ///< or the resident data
  Bytes residentField;          ///< the 4 bytes of the data-cell field
};

/// Where a value's data is: one run of bytes, or the segments of a big-data record.
struct ValueData {
  std::uint32_t size = 0;
  Bytes direct;                 ///< the data, when not big
  bool big = false;
  Bytes segments;               ///< big: the segment cells, 4 bytes each, enough for `size`
};

/// Parses a value key from a cell payload. BadRecord (`out` untouched) for another signature, a
/// payload too short for the fixed part or for the name, or a UTF-16 name of odd length.
[[nodiscard]] HiveStatus readValueKey(Bytes payload, ValueKey& out);

/// Finds the data of `value` and checks that all of it can be read. BadData (`out` untouched)
/// when a resident size exceeds 4 bytes, the data cell is missing or shorter than the size, or a
/// big-data record is damaged.
[[nodiscard]] HiveStatus locateValueData(const CellReader& reader, const ValueKey& value,
                                         ValueData& out);
[[nodiscard]] inline HiveStatus locateValueData(const HiveFile& hive, const ValueKey& value, ValueData& out) {
  return locateValueData(CellReader{&hive, {}, false}, value, out);
}

/// The value key in the cell at `cell` and where its data is: cellAt, readValueKey and
/// locateValueData in turn, failing with the first that fails (`value` and `data` may then be
/// partly filled).
[[nodiscard]] HiveStatus readValueAt(const HiveFile& hive, std::uint32_t cell, ValueKey& value, ValueData& data);

/// Copies located data into `out` (at least data.size bytes).
void copyValueData(const CellReader& reader, const ValueData& data, std::span<std::byte> out);
inline void copyValueData(const HiveFile& hive, const ValueData& data, std::span<std::byte> out) {
  copyValueData(CellReader{&hive, {}, false}, data, out);
}
