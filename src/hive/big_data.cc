/*
 * Reads value data that is split over several cells. locateBigData checks the record, its list and
 * each needed segment, then hands back just the list of cell offsets. copyBigData walks that list
 * again and relies on those checks, so it needs the same reader and size after an Ok.
 */
#include "hive/big_data.h"

#include <cstring>

#include "hive/cell.h"

namespace {

// `index` must be below the needed segment count, or `size - done` wraps. For 40000 bytes the
// shares are 16344, 16344 and 7312.
std::size_t segmentShare(std::uint32_t size, std::size_t index) {
  const std::size_t done = index * kBigDataSegmentSize;
  const std::size_t left = size - done;
  return left < kBigDataSegmentSize ? left : kBigDataSegmentSize;
}
}  // namespace

bool isBigDataRecord(Bytes payload) {
  return payload.size() >= kBigDataHeaderSize && hasSignature(payload, "db");
}

HiveStatus locateBigData(const CellReader& reader, Bytes payload, std::uint32_t size,
                         Bytes& segments) {
  const HiveFile& hive = *reader.hive;
  if (!isBigDataRecord(payload)) return HiveStatus::BadData;
  // Segments may repeat a cell, so without this cap a small file could claim a gigabyte of data.
  if (size > (reader.deleted ? searchedSize(hive) : hive.bins.size())) return HiveStatus::BadData;
  const std::size_t count = loadU16(payload, 2);
  const std::size_t needed = (std::size_t{size} + kBigDataSegmentSize - 1) / kBigDataSegmentSize;
  if (count < needed) return HiveStatus::BadData;
  Bytes list;
  if (readCell(reader, loadU32(payload, 4), list) != HiveStatus::Ok) return HiveStatus::BadData;
  if (needed > list.size() / 4) return HiveStatus::BadData;
  for (std::size_t i = 0; i < needed; ++i) {
    Bytes segment;
    if (readCell(reader, loadU32(list, i * 4), segment) != HiveStatus::Ok) return HiveStatus::BadData;
    if (segment.size() < segmentShare(size, i)) return HiveStatus::BadData;
  }
  // Entries past the needed ones are cut off, because copyBigData takes its number of segments
  // from this length.
  segments = list.first(needed * 4);
  return HiveStatus::Ok;
}

void copyBigData(const CellReader& reader, Bytes segments, std::uint32_t size,
                 std::span<std::byte> out) {
  std::size_t done = 0;
  for (std::size_t i = 0; i < segments.size() / 4; ++i) {
    Bytes segment;
    if (readCell(reader, loadU32(segments, i * 4), segment) != HiveStatus::Ok) return;  // checked
    const std::size_t share = segmentShare(size, i);
    // A segment's cell may be longer than its share; the excess is not data.
    std::memcpy(out.data() + done, segment.data(), share);
    done += share;
  }
}
