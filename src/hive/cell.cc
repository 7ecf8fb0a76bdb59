#include "hive/cell.h"

#include <cstddef>

HiveStatus cellAt(const HiveFile& hive, std::uint32_t offset, Bytes& payload) {
  // The bin scan recorded only cells whose size chains exactly to the end of their bin, with
  // sizes that are non-zero, not INT32_MIN and multiples of 8; so the size is sound here.
  if (!isCellStartFillingIndex(hive, offset)) return HiveStatus::BadCell;
  const auto raw = static_cast<std::int32_t>(loadU32(hive.bins, offset));
  if (raw >= 0) return HiveStatus::BadCell;  // a free cell holds no live record
  const auto size = static_cast<std::size_t>(-static_cast<std::int64_t>(raw));
  payload = hive.bins.subspan(std::size_t{offset} + 4, size - 4);
  return HiveStatus::Ok;
}
