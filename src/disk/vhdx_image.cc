/*
 * Opens a VHDX disk and serves reads from the BAT it keeps in memory. The region table places the
 * metadata and the BAT, and the sizes in the metadata say how many BAT entries to load, so
 * openVhdx has to take them in that order. readVhdxAt splits a read at block boundaries and turns
 * each block's entry into zeros, a file read or an error. The image holds the file only after an
 * Ok result; after any other the caller still has to close it.
 */
#include "disk/vhdx_image.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::uint64_t kKiB = 1024, kMiB = 1024 * 1024;

// GUIDs as VHDX stores them: the first three fields little-endian.
using Guid = std::array<unsigned char, 16>;
constexpr Guid kBatRegion = {0x66, 0x77, 0xC2, 0x2D, 0x23, 0xF6, 0x00, 0x42, 0x9D, 0x64, 0x11, 0x5E, 0x9B, 0xFD, 0x4A, 0x08};
constexpr Guid kMetadataRegion = {0x06, 0xA2, 0x7C, 0x8B, 0x90, 0x47, 0x9A, 0x4B, 0xB8, 0xFE, 0x57, 0x5F, 0x05, 0x0F, 0x88, 0x6E};
constexpr Guid kFileParameters = {0x37, 0x67, 0xA1, 0xCA, 0x36, 0xFA, 0x43, 0x4D, 0xB3, 0xB6, 0x33, 0xF0, 0xAA, 0x44, 0xE7, 0x6B};
constexpr Guid kVirtualDiskSize = {0x24, 0x42, 0xA5, 0x2F, 0x1B, 0xCD, 0x76, 0x48, 0xB2, 0x11, 0x5D, 0xBE, 0xD8, 0x3B, 0xF4, 0xB8};
constexpr Guid kLogicalSectorSize = {0x1D, 0xBF, 0x41, 0x81, 0x6F, 0xA9, 0x09, 0x47, 0xBA, 0x47, 0xF2, 0x33, 0xA8, 0xFA, 0xAB, 0x5F};

bool isGuid(DiskBytes b, std::size_t at, const Guid& g) {
  for (std::size_t i = 0; i < 16; ++i) {
    if (le8(b, at + i) != g[i]) return false;
  }
  return true;
}

// CRC-32C (Castagnoli, reflected) of `b` with the four bytes at `skip` taken as zero.
std::uint32_t crc32c(DiskBytes b, std::size_t skip) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Headers and region tables both keep their checksum at byte 4, inside the bytes it covers.
    crc ^= (i >= skip && i < skip + 4) ? 0u : le8(b, i);
    // 0u - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
    // mixed in without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1)));
  }
  return ~crc;
}

// The region table's entry `guid`: its offset and length.
bool region(const std::vector<std::byte>& table, const Guid& guid, std::uint64_t& at, std::uint32_t& length) {
  const std::uint32_t count = le32(table, 8);
  // Entries take 32 bytes each from byte 16, so 2047 of them end at byte 65520, inside the 64 KiB
  // that openVhdx reads, whatever count the file gives.
  for (std::uint32_t i = 0; i < count && i < 2047; ++i) {
    const std::size_t e = 16 + 32 * static_cast<std::size_t>(i);
    if (isGuid(table, e, guid)) {
      at = le64(table, e + 16);
      length = le32(table, e + 24);
      return true;
    }
  }
  return false;
}

// Sets `at` to where the item `guid` lies within `meta`. The item must declare at least `size`
// bytes and they must lie inside `meta`, so the caller can read that many at `at` without another
// check.
bool metadataItem(const std::vector<std::byte>& meta, const Guid& guid, std::size_t size, std::size_t& at) {
  const std::uint16_t count = le16(meta, 10);
  for (std::size_t i = 0; i < count && i < 2047; ++i) {
    const std::size_t e = 32 + 32 * i;
    if (!isGuid(meta, e, guid)) continue;
    const std::uint32_t offset = le32(meta, e + 16);
    if (le32(meta, e + 20) < size || !fitsIn(offset, size, meta.size())) return false;
    at = offset;
    return true;
  }
  return false;
}

}  // namespace

bool isVhdxHead(DiskBytes head) { return hasTag(head, "vhdxfile"); }

DiskStatus openVhdx(ContainerFile file, VhdxImage& out) {
  // The header in use: the higher sequence number of the two that pass their check.
  std::vector<std::byte> header;
  std::uint64_t sequence = 0;
  bool found = false;
  for (std::uint64_t at : {64 * kKiB, 128 * kKiB}) {
    std::vector<std::byte> h;
    if (readContainerBytes(file, at, 4 * kKiB, h) != DiskStatus::Ok || !hasTag(h, "head") ||
        crc32c(h, 4) != le32(h, 4)) {
      continue;
    }
    // On equal sequence numbers the copy at 64 KiB stays. `found` lets a first header numbered 0
    // be taken.
    if (!found || le64(h, 8) > sequence) {
      sequence = le64(h, 8);
      header = std::move(h);
      found = true;
    }
  }
  if (!found) return DiskStatus::Damaged;
  // Bytes 48 to 63 are the log GUID; one nonzero byte is enough to mean a log is waiting.
  for (std::size_t i = 48; i < 64; ++i) {
    if (le8(header, i) != 0) {
      // Kept open and empty, so that what holds it can say why it is not read.
      out.dirtyLog = true;
      out.file = file;
      return DiskStatus::Ok;
    }
  }
  std::vector<std::byte> table;
  for (std::uint64_t at : {192 * kKiB, 256 * kKiB}) {
    if (readContainerBytes(file, at, 64 * kKiB, table) == DiskStatus::Ok && hasTag(table, "regi") &&
        crc32c(table, 4) == le32(table, 4)) {
      break;
    }
    // A copy that fails is dropped, so an empty table after the loop means neither passed.
    table.clear();
  }
  std::uint64_t batAt = 0, metaAt = 0;
  std::uint32_t batLength = 0, metaLength = 0;
  if (table.empty() || !region(table, kBatRegion, batAt, batLength) || !region(table, kMetadataRegion, metaAt, metaLength)) {
    return DiskStatus::Damaged;
  }
  std::vector<std::byte> meta;
  std::size_t params = 0, diskSize = 0, sectorSize = 0;
  // The file parameters are asked for 8 bytes because the flags after the block size are read too.
  if (readContainerBytes(file, metaAt, metaLength, meta) != DiskStatus::Ok || !hasTag(meta, "metadata") ||
      !metadataItem(meta, kFileParameters, 8, params) || !metadataItem(meta, kVirtualDiskSize, 8, diskSize) ||
      !metadataItem(meta, kLogicalSectorSize, 4, sectorSize)) {
    return DiskStatus::Damaged;
  }
  const std::uint32_t block = le32(meta, params);
  const std::uint32_t sector = le32(meta, sectorSize);
  if ((le32(meta, params + 4) & 2) != 0) return DiskStatus::NotSupported;  // a differencing disk
  // The block size is a power of two from 1 to 256 MiB, which keeps it from dividing by zero below
  // and keeps chunkRatio at 16 or more.
  if (block < kMiB || block > 256 * kMiB || (block & (block - 1)) != 0 || (sector != 512 && sector != 4096)) {
    return DiskStatus::Damaged;
  }
  out.size = le64(meta, diskSize);
  out.blockSize = block;
  // With 512-byte sectors and 32 MiB blocks this is 2^32 / 2^25 = 128.
  out.chunkRatio = (std::uint64_t{1} << 23) * sector / block;
  const std::uint64_t blocks = (out.size + block - 1) / block;
  // A bitmap entry counts only when a payload block follows it: at a ratio of 128, 128 blocks need
  // 128 entries and 129 blocks need 130.
  const std::uint64_t entries = blocks + (blocks == 0 ? 0 : (blocks - 1) / out.chunkRatio);
  std::vector<std::byte> bat;
  // Held to the region's 32-bit length first, the entry count cannot overflow when multiplied by
  // 8.
  if (entries > batLength / 8 || readContainerBytes(file, batAt, 8 * entries, bat, file.size) != DiskStatus::Ok) {
    return DiskStatus::Damaged;
  }
  out.bat.resize(static_cast<std::size_t>(entries));
  for (std::size_t i = 0; i < out.bat.size(); ++i) {
    out.bat[i] = le64(bat, 8 * i);
    const unsigned state = static_cast<unsigned>(out.bat[i] & 7);
    // A misplaced block only marks the image, so the other blocks stay readable. The product
    // cannot overflow: 44 bits are left after the shift.
    if ((state == 6 || state == 7) && !fitsIn((out.bat[i] >> 20) * kMiB, block, file.size)) out.damaged = true;
  }
  out.file = file;
  return DiskStatus::Ok;
}

DiskStatus readVhdxAt(const VhdxImage& v, std::uint64_t offset, std::span<std::byte> room) {
  // This comes before the range check, since the size is still 0 here and a read would be reported
  // as damaged instead.
  if (v.dirtyLog) return DiskStatus::NotSupported;
  if (!fitsIn(offset, room.size(), v.size)) return DiskStatus::Damaged;
  while (!room.empty()) {
    const std::uint64_t block = offset / v.blockSize;
    const std::uint64_t in = offset % v.blockSize;
    std::span<std::byte> part = room.first(static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), v.blockSize - in)));
    // Steps over the bitmap entries: at a ratio of 128, block 127 is entry 127 but block 128 is
    // entry 129.
    const std::uint64_t index = block + block / v.chunkRatio;
    if (index >= v.bat.size()) return DiskStatus::Damaged;
    const std::uint64_t entry = v.bat[static_cast<std::size_t>(index)];
    switch (entry & 7) {
      // These states have no data to read, and as openVhdx refuses disks with a parent, zeros are
      // the answer.
      case 0: case 1: case 2: case 3: std::fill(part.begin(), part.end(), std::byte{0}); break;
      case 6: {
        const std::uint64_t at = (entry >> 20) * kMiB;
        // openVhdx lets such a block through with only a mark, so it is refused here. The whole
        // block must fit, even when the part asked for would.
        if (!fitsIn(at, v.blockSize, v.file.size)) return DiskStatus::Damaged;
        if (const DiskStatus s = readContainerFile(v.file, at + in, part); s != DiskStatus::Ok) return s;
        break;
      }
      default: return DiskStatus::Damaged;  // partly present is for a differencing disk
    }
    room = room.subspan(part.size());
    offset += part.size();
  }
  return DiskStatus::Ok;
}

void closeVhdx(VhdxImage& v) { closeContainerFile(v.file); }
