#include "disk/partition_table.h"

#include <algorithm>
#include <set>

#include "disk/boot_sector.h"
#include "disk/gpt.h"

// MBR (sector 0): four 16-byte entries from 0x1BE (status u8 0x00/0x80, CHS start, type u8, CHS
// end, first sector u32, sector count u32), 55 AA at 0x1FE. An extended partition (type 05, 0F,
// 85) holds a chain of extended boot records of the same layout: entry 0 a logical partition from
// that record's sector, entry 1 the next record from the extended partition's start.

namespace {

constexpr std::size_t kSector = 512;
// Linux stops a chain of logical partitions well below this; a chain longer than it is a loop
// through sectors not yet seen or plain damage.
constexpr std::size_t kMaxLogical = 256;

bool isExtendedType(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

struct MbrEntry {
  std::uint8_t status = 0;
  std::uint8_t type = 0;
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

MbrEntry entryAt(DiskBytes sector, std::size_t index) {
  const std::size_t at = 0x1BE + 16 * index;
  return {le8(sector, at), le8(sector, at + 4), le32(sector, at + 8), le32(sector, at + 12)};
}

bool fits(const ImageSource& image, std::uint64_t firstSector, std::uint64_t sectors) {
  const std::uint64_t sectorsInImage = image.size / kSector;
  return sectors != 0 && firstSector < sectorsInImage && sectors <= sectorsInImage - firstSector;
}

void readLogical(const ImageSource& image, const Partition& extended, PartitionTable& table) {
  const std::uint64_t extFirst = extended.offset / kSector;
  const std::uint64_t extSectors = extended.size / kSector;
  std::set<std::uint64_t> seen;
  std::uint64_t ebr = extFirst;
  std::array<std::byte, kSector> sector{};
  for (std::uint32_t number = 5; table.partitions.size() < kMaxLogical + 4; ++number) {
    if (!seen.insert(ebr).second || readImageAt(image, ebr * kSector, sector) != DiskStatus::Ok ||
        le16(sector, 0x1FE) != 0xAA55) {
      table.damaged = true;
      return;
    }
    const MbrEntry logical = entryAt(sector, 0);
    const MbrEntry next = entryAt(sector, 1);
    if (logical.type != 0 && logical.count != 0) {
      const std::uint64_t first = ebr + logical.first;
      if (first + logical.count > extFirst + extSectors || !fits(image, first, logical.count)) {
        table.damaged = true;
      } else {
        Partition p;
        p.number = number;
        p.offset = first * kSector;
        p.size = logical.count * kSector;
        p.mbrType = logical.type;
        table.partitions.push_back(p);
      }
    }
    if (next.type == 0 || next.count == 0) return;
    if (!isExtendedType(next.type) || next.first >= extSectors) {
      table.damaged = true;
      return;
    }
    ebr = extFirst + next.first;
  }
  table.damaged = true;
}

bool readMbr(const ImageSource& image, DiskBytes sector, PartitionTable& table) {
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint8_t status = entryAt(sector, i).status;
    if (status != 0x00 && status != 0x80) return false;
  }
  table.scheme = PartitionScheme::Mbr;
  std::vector<Partition> extended;
  for (std::size_t i = 0; i < 4; ++i) {
    const MbrEntry e = entryAt(sector, i);
    if (e.type == 0 || e.count == 0) continue;
    // The slot's own sector count is kept even when it runs past the image's end: such a
    // partition is left out and the table called damaged.
    if (!fits(image, e.first, e.count)) {
      table.damaged = true;
      continue;
    }
    Partition p;
    p.number = static_cast<std::uint32_t>(i + 1);
    p.offset = e.first * kSector;
    p.size = e.count * kSector;
    p.mbrType = e.type;
    p.extended = isExtendedType(e.type);
    table.partitions.push_back(p);
    if (p.extended) extended.push_back(p);
  }
  // Linux reads the first extended partition's chain only; a second one is left as it is.
  if (!extended.empty()) readLogical(image, extended.front(), table);
  return true;
}

}  // namespace

DiskStatus readPartitionTable(const ImageSource& image, PartitionTable& out) {
  std::array<std::byte, kSector> sector{};
  if (image.size < kSector) return DiskStatus::NotFound;
  if (const DiskStatus s = readImageAt(image, 0, sector); s != DiskStatus::Ok) return s;
  PartitionTable table;
  if (volumeKindOf(sector) != VolumeKind::Unknown) {
    Partition whole;
    whole.size = image.size;
    table.partitions.push_back(whole);
    out = std::move(table);
    return DiskStatus::Ok;
  }
  if (le16(sector, 0x1FE) != 0xAA55) return DiskStatus::NotFound;
  bool protective = false;
  for (std::size_t i = 0; i < 4; ++i) protective = protective || entryAt(sector, i).type == 0xEE;
  if (protective) {
    const DiskStatus s = readGpt(image, table);
    if (s == DiskStatus::Ok) {
      out = std::move(table);
      return s;
    }
    if (s == DiskStatus::ReadFailed) return s;
    // No sound GPT copy: what the protective MBR says is all there is, and it is named damaged.
    table = PartitionTable{};
    table.damaged = true;
  }
  if (!readMbr(image, sector, table)) return DiskStatus::NotFound;
  out = std::move(table);
  return DiskStatus::Ok;
}
