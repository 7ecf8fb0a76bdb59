#pragma once
// VMDK: a text descriptor (in a file of its own, "# Disk DescriptorFile", or inside a sparse
// extent) naming extents in order ("RW 2048 SPARSE \"x-s001.vmdk\"", FLAT with an offset, ZERO)
// and, for a snapshot, its parent ("parentFileNameHint"). A sparse extent ("KDMV", little-endian)
// holds a grain directory of grain table sectors, each table a sector number a grain (0: not
// here, read from the parent or as zeros; 1: zeros). In the stream-optimised form each grain is
// a marker (its sector, its compressed size) and a zlib stream, and the header that names the
// grain directory is the footer, 1024 bytes before the file's end.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "disk/container_file.h"

struct VmdkSparse {
  ContainerFile file;
  std::uint64_t size = 0;        ///< bytes it holds (its capacity)
  std::uint64_t grainBytes = 0;
  std::uint32_t tableEntries = 0;  ///< grain table entries a table
  std::vector<std::uint32_t> directory;  ///< kBadTable where a table would leave the file or lie on the directory
  std::uint64_t directoryAt = 0, directoryEnd = 0;  ///< bytes of the file the directory takes
  bool compressed = false;
  bool damaged = false;
  mutable std::mutex cacheLock;
  mutable std::uint64_t cachedGrain = UINT64_MAX;
  mutable std::vector<std::byte> grain;
};

enum class VmdkExtentKind : std::uint8_t { Flat, Sparse, Zero };

struct VmdkExtent {
  VmdkExtentKind kind = VmdkExtentKind::Zero;
  std::uint64_t start = 0;  ///< bytes into the disk
  std::uint64_t size = 0;
  ContainerFile flat;
  std::uint64_t flatOffset = 0;
  std::unique_ptr<VmdkSparse> sparse;
};

struct VmdkImage {
  std::vector<VmdkExtent> extents;
  std::uint64_t size = 0;
  std::unique_ptr<VmdkImage> parent;
  std::u16string missingParent;
};

/// True when `head` begins a sparse extent or a descriptor file.
[[nodiscard]] bool isVmdkHead(DiskBytes head);
/// Reads the descriptor or sparse extent `file` (taken once `out` holds it), its extents and its
/// parent beside it. Damaged when a header, descriptor line or grain directory is unsound.
[[nodiscard]] DiskStatus openVmdk(ContainerFile file, VmdkImage& out, unsigned depth = 0);
[[nodiscard]] DiskStatus readVmdkAt(const VmdkImage& v, std::uint64_t offset, std::span<std::byte> room);
void closeVmdk(VmdkImage& v);
/// True when a grain table of an extent (or of a parent's) could not be placed.
[[nodiscard]] bool vmdkDamaged(const VmdkImage& v);
