#pragma once
// VHDX (little-endian): "vhdxfile" at 0; two headers ("head", at 64 and 128 KiB: sequence number,
// log GUID, CRC-32C), the one of the higher sequence number that passes its check in use; two
// region tables ("regi", at 192 and 256 KiB) placing the BAT and the metadata region; metadata
// items (block size, virtual disk size, logical sector size, whether there is a parent); the BAT,
// one 64-bit entry a block (its state in bits 0-2, its offset in MiB from bit 20), with a sector
// bitmap entry after every chunk of blocks. A header that names a log has writes not yet in place:
// that disk is refused, not read as it was before them.
#include <cstdint>
#include <vector>

#include "disk/container_file.h"

struct VhdxImage {
  ContainerFile file;
  std::uint64_t size = 0;
  std::uint32_t blockSize = 0;
  std::uint64_t chunkRatio = 0;  ///< payload blocks between two sector bitmap entries
  std::vector<std::uint64_t> bat;
  bool damaged = false;  ///< a block the BAT places past the file's end
  bool dirtyLog = false;
};

[[nodiscard]] bool isVhdxHead(DiskBytes head);
/// Reads the headers, region table, metadata and BAT of `file`, taken once `out` holds it.
/// Damaged when none of them is sound; NotSupported for a differencing disk. A disk with a log to
/// replay opens with `dirtyLog` set, holding nothing, and every read is NotSupported.
[[nodiscard]] DiskStatus openVhdx(ContainerFile file, VhdxImage& out);
[[nodiscard]] DiskStatus readVhdxAt(const VhdxImage& v, std::uint64_t offset, std::span<std::byte> room);
void closeVhdx(VhdxImage& v);
