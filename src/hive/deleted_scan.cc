#include "hive/deleted_scan.h"

#include <algorithm>

#include "hive/big_data.h"
#include "hive/deleted_checks.h"
#include "hive/subkey_list.h"

namespace {

// No record fits in less: a value key's cell is at least 24 bytes.
constexpr std::size_t kMinRecordCell = 4 + kValueKeyFixedSize;
// The security record ("sk") has no reader of its own: only its length is needed here.
constexpr std::size_t kSecurityFixedSize = 20;
constexpr std::size_t kSecurityDescriptorSizeAt = 16;

std::size_t align8(std::size_t n) { return (n + kCellAlignment - 1) / kCellAlignment * kCellAlignment; }

// How many bytes of an allocated cell's payload its record uses, for records that say so
// themselves; 0 when the payload is raw data or a value list, whose ends only their owners know.
std::size_t usedPayload(Bytes payload) {
  if (payload.size() < 8) return 0;
  std::size_t used = 0;
  if (hasSignature(payload, "nk")) {
    if (payload.size() < kKeyNodeFixedSize) return 0;
    used = kKeyNodeFixedSize + loadU16(payload, kKeyNameLengthAt);
  } else if (hasSignature(payload, "vk")) {
    if (payload.size() < kValueKeyFixedSize) return 0;
    used = kValueKeyFixedSize + loadU16(payload, kValueNameLengthAt);
  } else if (hasSignature(payload, "sk")) {
    if (payload.size() < kSecurityFixedSize) return 0;
    used = kSecurityFixedSize + loadU32(payload, kSecurityDescriptorSizeAt);
  } else if (const std::size_t stride = listItemStride(payload); stride != 0) {
    used = kListHeaderSize + stride * loadU16(payload, kListCountAt);
  } else if (hasSignature(payload, "db")) {
    used = kBigDataHeaderSize;
  }
  return used <= payload.size() ? used : 0;
}

// Searches one run of unused space [begin, end): of the bins, or the tail after them.
void searchSpan(const HiveFile& hive, std::size_t begin, std::size_t end, DeletedRecords& out) {
  out.unused.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)});
  const bool inTail = begin >= hive.bins.size();
  const Bytes area = inTail ? hive.tail : hive.bins;
  const std::size_t base = inTail ? hive.bins.size() : 0;
  std::size_t at = begin;
  while (end - at >= kMinRecordCell) {
    const std::uint64_t size = cellMagnitude(loadU32(area, at - base));
    if (size >= kMinRecordCell && size % kCellAlignment == 0 && size <= end - at) {
      const Bytes payload = area.subspan(at - base + 4, static_cast<std::size_t>(size) - 4);
      const auto cell = static_cast<std::uint32_t>(at);
      if (hasSignature(payload, "nk")) {
        KeyNode node;
        if (readKeyNode(payload, node) == HiveStatus::Ok && plausibleDeletedKey(hive, cell, node)) {
          out.keys.push_back({cell, node, false});
          at += align8(4 + kKeyNodeFixedSize + node.name.bytes.size());
          continue;
        }
      } else if (hasSignature(payload, "vk")) {
        ValueKey value;
        if (readValueKey(payload, value) == HiveStatus::Ok && plausibleDeletedValue(hive, value)) {
          out.values.push_back({cell, value, false});
          at += align8(4 + kValueKeyFixedSize + value.name.bytes.size());
          continue;
        }
      }
    }
    at += kCellAlignment;
  }
}

// Searches [begin, end) of the hive's tail or of an unreadable range, where no cell can be trusted
// to start anywhere: a key node or value key is looked for by its signature at every even offset,
// and read at the length it declares itself. Its cell is where its size field stood, which may be
// just before `begin`: the range's first bytes can be a record's. What the bins hold here (an
// unreadable range, the rest of a bin past a broken cell), and what the tail holds short of the
// announced end, is damaged.
void searchWithoutCells(const HiveFile& hive, std::size_t begin, std::size_t end, DeletedRecords& out) {
  out.unused.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)});
  const bool inTail = begin >= hive.bins.size();
  const Bytes area = inTail ? hive.tail : hive.bins;
  const std::size_t base = inTail ? hive.bins.size() : 0;
  // A record is found at its signature, 4 bytes past where its cell starts.
  std::size_t at = std::max<std::size_t>(begin, 4);
  while (at < end && end - at >= kValueKeyFixedSize) {
    const Bytes rest = area.subspan(at - base, end - at);
    const auto cell = static_cast<std::uint32_t>(at - 4);
    const bool damaged = !inTail || at < hive.announcedEnd;
    std::size_t length = 0;
    if (hasSignature(rest, "nk") && rest.size() >= kKeyNodeFixedSize) {
      length = kKeyNodeFixedSize + loadU16(rest, kKeyNameLengthAt);
      KeyNode node;
      if (length <= rest.size() && readKeyNode(rest.first(length), node) == HiveStatus::Ok &&
          plausibleDeletedKey(hive, cell, node)) {
        out.keys.push_back({cell, node, damaged});
      } else {
        length = 0;
      }
    } else if (hasSignature(rest, "vk")) {
      length = kValueKeyFixedSize + loadU16(rest, kValueNameLengthAt);
      ValueKey value;
      if (length <= rest.size() && readValueKey(rest.first(length), value) == HiveStatus::Ok &&
          plausibleDeletedValue(hive, value)) {
        out.values.push_back({cell, value, damaged});
      } else {
        length = 0;
      }
    }
    at += length == 0 ? 2 : (length + 1) / 2 * 2;
  }
}

// The cells of the bin [begin, end), chained by their sizes as the bin map chains them. Where a
// size breaks the chain, the rest of the bin cannot be read: it is searched as an unreadable range.
void scanBin(const HiveFile& hive, std::size_t begin, std::size_t end, DeletedRecords& out) {
  const Bytes bins = hive.bins;
  std::size_t reached = begin + kBinHeaderSize;
  forEachCell(bins, begin, end, [&](std::size_t at, std::size_t size, bool allocated) {
    reached = at + size;
    if (!allocated) {
      searchSpan(hive, at, at + size, out);
      return;
    }
    const std::size_t used = usedPayload(bins.subspan(at + 4, size - 4));
    const std::size_t tail = at + align8(4 + used);
    if (used > 0 && at + size > tail && at + size - tail >= kCellAlignment) searchSpan(hive, tail, at + size, out);
  });
  if (reached < end) searchWithoutCells(hive, reached, end, out);
}

}  // namespace

std::size_t scanBoundaryFrom(const HiveFile& hive, std::size_t page) {
  while (page < hive.binOfPage.size() && hive.binOfPage[page] != page) ++page;
  return page;
}

void scanDeletedPages(const HiveFile& hive, std::size_t beginPage, std::size_t endPage, DeletedRecords& out) {
  endPage = std::min(endPage, hive.binOfPage.size());
  for (std::size_t page = beginPage; page < endPage; ++page) {
    if (hive.binOfPage[page] == kUnreadablePage) {
      // An unreadable range has no cells to chain either: it is searched as the tail is.
      std::size_t end = page + 1;
      while (end < endPage && hive.binOfPage[end] == kUnreadablePage) ++end;
      searchWithoutCells(hive, page * kBinAlignment, end * kBinAlignment, out);
      page = end - 1;
      continue;
    }
    if (hive.binOfPage[page] != page) continue;  // not the first page of its bin
    scanBin(hive, page * kBinAlignment, binEndOf(hive, page), out);
  }
}

void scanDeletedTail(const HiveFile& hive, DeletedRecords& out) {
  if (!hive.tail.empty()) searchWithoutCells(hive, hive.bins.size(), hive.bins.size() + hive.tail.size(), out);
}

void scanDeletedRecords(const HiveFile& hive, DeletedRecords& out) {
  out = {};
  scanDeletedPages(hive, 0, hive.binOfPage.size(), out);
  scanDeletedTail(hive, out);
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
