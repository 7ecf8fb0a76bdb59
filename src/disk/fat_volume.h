#pragma once
// A FAT12, FAT16 or FAT32 volume, read-only: the BIOS parameter block, the allocation table's
// cluster chains, folders of 32-byte entries with their long names, and file data.
//
// Parameter block: bytes per sector u16 at 0x0B, sectors per cluster u8 at 0x0D, reserved sectors
// u16 at 0x0E, FATs u8 at 0x10, root entries u16 at 0x11, sectors u16 at 0x13 (0: u32 at 0x20),
// sectors per FAT u16 at 0x16 (0: FAT32's u32 at 0x24), FAT32's root cluster u32 at 0x2C. The
// kind follows from the count of clusters alone (below 4085 FAT12, below 65525 FAT16).
// Entry: 8.3 name (11), attributes u8 at 0x0B (0x10 folder, 0x08 volume label, 0x0F a long name
// part), case flags u8 at 0x0C, first cluster high u16 at 0x14 and low at 0x1A, size u32 at 0x1C.
// Long name part: order u8 (0x40 on the last), 13 UTF-16 units at 1, 0x0E and 0x1C, the short
// name's checksum u8 at 0x0D; the parts come before their short entry, last part first.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "disk/disk_entry.h"
#include "disk/image_source.h"

struct FatVolume {
  const ImageSource* image = nullptr;
  std::uint64_t offset = 0;     ///< the volume's first byte in the image
  std::uint8_t bits = 0;        ///< 12, 16 or 32
  std::uint32_t clusterBytes = 0;
  std::uint32_t clusterCount = 0;  ///< data clusters, numbered from 2
  std::uint64_t fatOffset = 0;     ///< the first FAT, from the volume's start
  std::uint64_t fatBytes = 0;
  std::uint64_t rootOffset = 0;    ///< FAT12/16: the fixed root folder
  std::uint32_t rootBytes = 0;
  std::uint32_t rootCluster = 0;   ///< FAT32: the root folder's first cluster
  std::uint64_t dataOffset = 0;    ///< cluster 2
};

/// A file or folder: its entry's offset in the volume is its reference (0 for the root folder).
struct FatNode {
  std::uint64_t ref = 0;
  bool isFolder = false;
  std::uint32_t firstCluster = 0;
  std::uint32_t size = 0;
};

/// Opens the FAT volume of `size` bytes at `offset`. NotFound when no FAT boot sector is there;
/// Damaged when its numbers do not fit one another or the image.
[[nodiscard]] DiskStatus openFatVolume(const ImageSource& image, std::uint64_t offset, std::uint64_t size,
                                       FatVolume& out);

/// The node of reference `ref` (0: the root). Damaged when no entry is there.
[[nodiscard]] DiskStatus openFatNode(const FatVolume& volume, std::uint64_t ref, FatNode& out);

/// The live entries of a folder, by their long names where they have one; `partial` is set when
/// its chain ended early or looped.
[[nodiscard]] DiskStatus listFatFolder(const FatVolume& volume, const FatNode& folder, std::vector<DiskEntry>& out,
                                       bool& partial);

/// The node at `path` ('/' or '\' between components; long or short names, in any case).
[[nodiscard]] DiskStatus findFatPath(const FatVolume& volume, std::u16string_view path, FatNode& out);

/// The clusters of a file's data, in order: as many as its size needs. Damaged when the chain
/// ends early, loops, or names a cluster outside the volume.
[[nodiscard]] DiskStatus fatChainOf(const FatVolume& volume, const FatNode& file, std::vector<std::uint32_t>& out);

/// Fills `room` from `offset` of a file of `size` bytes stored in `chain`.
[[nodiscard]] DiskStatus readFatFile(const FatVolume& volume, std::span<const std::uint32_t> chain, std::uint64_t size,
                                     std::uint64_t offset, std::span<std::byte> room, std::size_t& done);
