#pragma once
// Opening an NTFS volume: its boot sector, then the MFT's own record through the cluster the boot
// sector names, whose runlist (and attribute list, for a fragmented MFT) gives the rest of the MFT,
// then $UpCase.
//
// Boot sector: "NTFS    " at 3, bytes per sector u16 at 0x0B, sectors per cluster u8 at 0x0D
// (above 0x80: a cluster of 2^(256 - n) sectors), total sectors u64 at 0x28, the MFT's first
// cluster u64 at 0x30, a FILE record's size s8 at 0x40 and an index record's at 0x44 (positive:
// clusters; negative: 2^-n bytes).
#include <cstdint>

#include "disk/ntfs_volume.h"

/// Opens the volume of `size` bytes at `offset` in `image`, which must outlive it. NotFound when no
/// NTFS boot sector is there; Damaged when its geometry or the MFT's record is unsound; ReadFailed
/// when the image cannot be read. A damaged $UpCase is no failure: see upcaseDamaged.
[[nodiscard]] DiskStatus openNtfsVolume(const ImageSource& image, std::uint64_t offset, std::uint64_t size,
                                        NtfsVolume& out);
