#include "hive/recovery_scan.h"

#include <algorithm>
#include <limits>

#include "hive/recovery_checks.h"

namespace {

constexpr std::size_t kKeyNodeFixedSize = 76;
constexpr std::size_t kValueKeyFixedSize = 20;
// No record fits in less: a value key's cell is at least 24 bytes.
constexpr std::size_t kMinRecordCell = 24;

std::size_t align8(std::size_t n) { return (n + kCellAlignment - 1) / kCellAlignment * kCellAlignment; }

// How many bytes of an allocated cell's payload its record uses, for records that say so
// themselves; 0 when the payload is raw data or a value list, whose ends only their owners know.
std::size_t usedPayload(Bytes payload) {
  if (payload.size() < 8) return 0;
  std::size_t used = 0;
  if (hasSignature(payload, 'n', 'k')) {
    if (payload.size() < kKeyNodeFixedSize) return 0;
    used = kKeyNodeFixedSize + loadU16(payload, 72);
  } else if (hasSignature(payload, 'v', 'k')) {
    if (payload.size() < kValueKeyFixedSize) return 0;
    used = kValueKeyFixedSize + loadU16(payload, 2);
  } else if (hasSignature(payload, 's', 'k')) {
    if (payload.size() < 20) return 0;
    used = std::size_t{20} + loadU32(payload, 16);
  } else if (hasSignature(payload, 'l', 'f') || hasSignature(payload, 'l', 'h')) {
    used = 4 + std::size_t{8} * loadU16(payload, 2);
  } else if (hasSignature(payload, 'l', 'i') || hasSignature(payload, 'r', 'i')) {
    used = 4 + std::size_t{4} * loadU16(payload, 2);
  } else if (hasSignature(payload, 'd', 'b')) {
    used = 8;
  }
  return used <= payload.size() ? used : 0;
}

// Searches one run of unused space [begin, end) of the bins.
void searchSpan(const HiveFile& hive, std::size_t begin, std::size_t end, DeletedRecords& out) {
  out.unused.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)});
  const Bytes bins = hive.bins;
  std::size_t at = begin;
  while (end - at >= kMinRecordCell) {
    const auto raw = static_cast<std::int32_t>(loadU32(bins, at));
    const std::int64_t signedSize = raw;
    const auto size = static_cast<std::size_t>(signedSize < 0 ? -signedSize : signedSize);
    if (size >= kMinRecordCell && size % kCellAlignment == 0 && size <= end - at) {
      const Bytes payload = bins.subspan(at + 4, size - 4);
      const auto cell = static_cast<std::uint32_t>(at);
      if (hasSignature(payload, 'n', 'k')) {
        KeyNode node;
        if (readKeyNode(payload, node) == HiveStatus::Ok && plausibleDeletedKey(hive, cell, node)) {
          out.keys.push_back({cell, node});
          at += align8(4 + kKeyNodeFixedSize + node.name.bytes.size());
          continue;
        }
      } else if (hasSignature(payload, 'v', 'k')) {
        ValueKey value;
        if (readValueKey(payload, value) == HiveStatus::Ok && plausibleDeletedValue(hive, value)) {
          out.values.push_back({cell, value});
          at += align8(4 + kValueKeyFixedSize + value.name.bytes.size());
          continue;
        }
      }
    }
    at += kCellAlignment;
  }
}

// The cells of the bin [begin, end), chained by their sizes as the bin map chains them; a break
// in the chain ends the bin here too.
void scanBin(const HiveFile& hive, std::size_t begin, std::size_t end, DeletedRecords& out) {
  const Bytes bins = hive.bins;
  std::size_t at = begin + kBinHeaderSize;
  while (at < end) {
    const auto raw = static_cast<std::int32_t>(loadU32(bins, at));
    if (raw == 0 || raw == std::numeric_limits<std::int32_t>::min()) return;
    const std::int64_t signedSize = raw;
    const auto size = static_cast<std::size_t>(signedSize < 0 ? -signedSize : signedSize);
    if (size % kCellAlignment != 0 || size > end - at) return;
    if (raw > 0) {
      searchSpan(hive, at, at + size, out);
    } else {
      const std::size_t used = usedPayload(bins.subspan(at + 4, size - 4));
      const std::size_t tail = at + align8(4 + used);
      if (used > 0 && at + size > tail && at + size - tail >= kCellAlignment) searchSpan(hive, tail, at + size, out);
    }
    at += size;
  }
}

}  // namespace

void scanDeletedRecords(const HiveFile& hive, DeletedRecords& out) {
  out = {};
  for (std::size_t page = 0; page < hive.binOfPage.size(); ++page) {
    if (hive.binOfPage[page] != page) continue;  // not the first page of its bin
    const std::size_t begin = page * kBinAlignment;
    scanBin(hive, begin, begin + loadU32(hive.bins, begin + 8), out);
  }
}

std::size_t deletedKeyAt(const DeletedRecords& records, std::uint32_t cell) {
  const auto it = std::lower_bound(records.keys.begin(), records.keys.end(), cell,
                                   [](const DeletedKey& key, std::uint32_t at) { return key.cell < at; });
  return it != records.keys.end() && it->cell == cell ? static_cast<std::size_t>(it - records.keys.begin()) : kNotFound;
}

std::size_t deletedValueAt(const DeletedRecords& records, std::uint32_t cell) {
  const auto it = std::lower_bound(records.values.begin(), records.values.end(), cell,
                                   [](const DeletedValue& value, std::uint32_t at) { return value.cell < at; });
  return it != records.values.end() && it->cell == cell ? static_cast<std::size_t>(it - records.values.begin())
                                                        : kNotFound;
}
