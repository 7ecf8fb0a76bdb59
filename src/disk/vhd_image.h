#pragma once
// VHD: a 512-byte footer ("conectix", big-endian) at the file's end, and a copy of it at the start
// of a dynamic or differencing disk.
//   fixed:        the disk's bytes, then the footer
//   dynamic:      footer copy | header "cxsparse" (BAT offset, entries, block size, parent name
//                 and locators) | BAT (one 32-bit sector number a block, 0xFFFFFFFF: none) |
//                 blocks, each a sector bitmap (a bit a sector, high bit first) then its data
//   differencing: as dynamic; a sector whose bit is clear is read from the parent
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disk/container_file.h"

struct VhdImage {
  ContainerFile file;
  std::uint32_t type = 0;  ///< 2 fixed, 3 dynamic, 4 differencing
  std::uint64_t size = 0;  ///< of the disk it holds
  std::uint32_t blockSize = 0;
  std::uint32_t bitmapBytes = 0;  ///< a block's sector bitmap, in whole sectors
  std::vector<std::uint32_t> bat;
  bool damaged = false;  ///< a BAT entry past the file's end: its block reads as damaged
  std::unique_ptr<VhdImage> parent;
  std::u16string missingParent;  ///< the path the locators name when no parent was found
};

/// True when `tail` (the file's last 512 bytes) is a VHD footer.
[[nodiscard]] bool isVhdFooter(DiskBytes tail);

/// Reads the footer and tables of `file`, which it takes; a parent is opened beside it by its
/// locators, `depth` counting the chain so far. Damaged when the footer or header is unsound.
[[nodiscard]] DiskStatus openVhd(ContainerFile file, VhdImage& out, unsigned depth = 0);
/// Fills `room` from `offset` of the disk. Damaged for a block the tables cannot place, ReadFailed
/// where the missing parent holds the bytes.
[[nodiscard]] DiskStatus readVhdAt(const VhdImage& vhd, std::uint64_t offset, std::span<std::byte> room);
void closeVhd(VhdImage& vhd);
