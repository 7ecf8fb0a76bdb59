#include "disk/gpt.h"

#include "disk/crc32.h"

// Header ("EFI PART"): revision u32 at 8, header size u32 at 12, header CRC32 at 16 (computed
// with itself zero), this header's LBA u64 at 24, the other copy's at 32, first and last usable
// LBA at 40 and 48, disk GUID at 56, entry array LBA u64 at 72, entry count u32 at 80, entry size
// u32 at 84, the array's CRC32 at 88. Entry: type GUID (16), unique GUID (16), first LBA u64 at
// 32, last LBA u64 at 40 (inclusive), attributes u64 at 48, name UTF-16 (72 bytes) at 56.

namespace {

constexpr std::size_t kHeaderSize = 92;
// Tables hold 128 entries of 128 bytes; one of 1 MiB is already far past anything a disk tool
// writes, and bounds what a hostile header makes us read.
constexpr std::uint64_t kMaxArrayBytes = 1u << 20;

struct GptHeader {
  std::uint64_t arrayLba = 0;
  std::uint32_t count = 0;
  std::uint32_t entrySize = 0;
  std::uint32_t arrayCrc = 0;
};

DiskStatus readHeader(const ImageSource& image, std::uint32_t sectorSize, std::uint64_t lba, GptHeader& out) {
  std::vector<std::byte> sector(sectorSize);
  if (lba > image.size / sectorSize - 1) return DiskStatus::Damaged;
  if (const DiskStatus s = readImageAt(image, lba * sectorSize, sector); s != DiskStatus::Ok) return s;
  const DiskBytes b(sector);
  if (!hasTag(b, "EFI PART")) return DiskStatus::Damaged;
  const std::uint32_t headerSize = le32(b, 12);
  if (headerSize < kHeaderSize || headerSize > sectorSize) return DiskStatus::Damaged;
  std::vector<std::byte> copy(sector.begin(), sector.begin() + headerSize);
  for (std::size_t i = 16; i < 20; ++i) copy[i] = std::byte{0};
  if (crc32Of(copy) != le32(b, 16) || le64(b, 24) != lba) return DiskStatus::Damaged;
  GptHeader h{le64(b, 72), le32(b, 80), le32(b, 84), le32(b, 88)};
  if (h.entrySize < 128 || h.entrySize % 8 != 0 || h.count > kMaxArrayBytes / h.entrySize) return DiskStatus::Damaged;
  out = h;
  return DiskStatus::Ok;
}

DiskStatus readEntries(const ImageSource& image, std::uint32_t sectorSize, const GptHeader& h, PartitionTable& table) {
  const std::uint64_t sectors = image.size / sectorSize;
  std::vector<std::byte> array(static_cast<std::size_t>(h.count) * h.entrySize);
  if (h.arrayLba >= sectors || (sectors - h.arrayLba) < (array.size() + sectorSize - 1) / sectorSize) {
    return DiskStatus::Damaged;
  }
  if (const DiskStatus s = readImageAt(image, h.arrayLba * sectorSize, array); s != DiskStatus::Ok) return s;
  if (crc32Of(array) != h.arrayCrc) return DiskStatus::Damaged;
  for (std::uint32_t i = 0; i < h.count; ++i) {
    const DiskBytes e = DiskBytes(array).subspan(static_cast<std::size_t>(i) * h.entrySize, 128);
    bool used = false;
    for (std::size_t k = 0; k < 16; ++k) used = used || e[k] != std::byte{0};
    if (!used) continue;
    const std::uint64_t first = le64(e, 32);
    const std::uint64_t last = le64(e, 40);
    if (last < first || last >= sectors) {
      table.damaged = true;
      continue;
    }
    Partition p;
    p.number = i + 1;
    p.offset = first * sectorSize;
    p.size = (last - first + 1) * sectorSize;
    for (std::size_t k = 0; k < 16; ++k) p.gptType[k] = e[k];
    table.partitions.push_back(p);
  }
  return DiskStatus::Ok;
}

}  // namespace

DiskStatus readGpt(const ImageSource& image, PartitionTable& table) {
  // 512-byte sectors first; a disk of 4096-byte sectors keeps its header at byte 4096.
  for (const std::uint32_t sectorSize : {512u, 4096u}) {
    if (image.size / sectorSize < 3) continue;
    PartitionTable found;
    found.scheme = PartitionScheme::Gpt;
    found.sectorSize = sectorSize;
    GptHeader h;
    DiskStatus s = readHeader(image, sectorSize, 1, h);
    if (s == DiskStatus::ReadFailed) return s;
    if (s == DiskStatus::Ok) s = readEntries(image, sectorSize, h, found);
    if (s != DiskStatus::Ok) {
      if (s == DiskStatus::ReadFailed) return s;
      // The backup copy, at the disk's last sector, with its array just before it.
      found = PartitionTable{};
      found.scheme = PartitionScheme::Gpt;
      found.sectorSize = sectorSize;
      found.damaged = true;
      s = readHeader(image, sectorSize, image.size / sectorSize - 1, h);
      if (s == DiskStatus::Ok) s = readEntries(image, sectorSize, h, found);
      if (s == DiskStatus::ReadFailed) return s;
      if (s != DiskStatus::Ok) continue;
    }
    table = std::move(found);
    return DiskStatus::Ok;
  }
  return DiskStatus::Damaged;
}
