#include "disk/boot_sector.h"

// Both boot sectors: a jump (EB xx or E9 xx xx) at 0, the OEM name at 3, the BIOS parameter
// block at 0x0B (bytes per sector u16, sectors per cluster u8, reserved sectors u16, FATs u8,
// root entries u16, sectors u16, media u8, FAT sectors u16, ...), 55 AA at 0x1FE.

namespace {

bool powerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

bool looksLikeFat(DiskBytes s) {
  const std::uint8_t jump = le8(s, 0);
  if (jump != 0xEB && jump != 0xE9) return false;
  const std::uint16_t bytesPerSector = le16(s, 0x0B);
  const std::uint8_t sectorsPerCluster = le8(s, 0x0D);
  const std::uint16_t reserved = le16(s, 0x0E);
  const std::uint8_t fats = le8(s, 0x10);
  const std::uint8_t media = le8(s, 0x15);
  const std::uint32_t sectors = le16(s, 0x13) != 0 ? le16(s, 0x13) : le32(s, 0x20);
  const std::uint32_t fatSectors = le16(s, 0x16) != 0 ? le16(s, 0x16) : le32(s, 0x24);
  return bytesPerSector >= 512 && bytesPerSector <= 4096 && powerOfTwo(bytesPerSector) &&
         powerOfTwo(sectorsPerCluster) && reserved != 0 && (fats == 1 || fats == 2) &&
         (media == 0xF0 || media >= 0xF8) && sectors != 0 && fatSectors != 0 && !hasTag(s, "NTFS    ", 3);
}

}  // namespace

VolumeKind volumeKindOf(DiskBytes sector) {
  if (sector.size() < kBootSectorSize || le16(sector, 0x1FE) != 0xAA55) return VolumeKind::Unknown;
  if (hasTag(sector, "NTFS    ", 3)) return VolumeKind::Ntfs;
  if (looksLikeFat(sector)) return VolumeKind::Fat;
  return VolumeKind::Unknown;
}
