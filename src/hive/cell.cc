#include "hive/cell.h"

#include <algorithm>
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

HiveStatus unusedCellAt(const HiveFile& hive, std::span<const UnusedSpan> spans, std::uint32_t offset,
                        Bytes& payload) {
  if (offset % kCellAlignment != 0) return HiveStatus::BadCell;
  const auto after = std::upper_bound(spans.begin(), spans.end(), offset,
                                      [](std::uint32_t at, const UnusedSpan& span) { return at < span.begin; });
  if (after == spans.begin()) return HiveStatus::BadCell;
  const UnusedSpan& span = *(after - 1);
  if (offset >= span.end || span.end - offset < 8) return HiveStatus::BadCell;
  // A span lies in the bins or in the tail, never across the two.
  const bool inTail = span.begin >= hive.bins.size();
  const Bytes area = inTail ? hive.tail : hive.bins;
  const std::size_t base = inTail ? hive.bins.size() : 0;
  if (span.end - base > area.size()) return HiveStatus::BadCell;
  const std::size_t at = offset - base;
  const std::uint64_t size = cellMagnitude(loadU32(area, at));
  if (size < 8 || size % kCellAlignment != 0 || size > span.end - offset) return HiveStatus::BadCell;
  payload = area.subspan(at + 4, static_cast<std::size_t>(size) - 4);
  return HiveStatus::Ok;
}
