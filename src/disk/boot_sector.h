#pragma once
// Which file system a volume's first sector belongs to, told by its content alone: NTFS by its
// OEM name and geometry, FAT by a BIOS parameter block whose fields are all sound.
#include <cstdint>

#include "disk/le_bytes.h"

enum class VolumeKind : std::uint8_t { Unknown, Ntfs, Fat };

/// The bytes of a first sector that this looks at.
inline constexpr std::size_t kBootSectorSize = 512;

/// Unknown for a span shorter than kBootSectorSize or for anything else than NTFS or FAT.
[[nodiscard]] VolumeKind volumeKindOf(DiskBytes sector);
