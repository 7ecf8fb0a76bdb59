#pragma once
// QCOW2, versions 2 and 3 (big-endian): a header ("QFI\xfb", version, backing file name, cluster
// size, virtual size, L1 table), an L1 table of L2 table offsets, and L2 tables of one 64-bit entry
// a cluster: its offset in the file, or a compressed cluster (raw deflate: its offset and count of
// 512-byte sectors packed in the entry), or all zeros (version 3), or none, where the backing file
// (a raw disk or another QCOW2, beside this one) holds the cluster, or else zeros.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "disk/container_file.h"

struct Qcow2Image {
  ContainerFile file;
  std::uint64_t size = 0;
  std::uint32_t clusterBits = 0;
  std::vector<std::uint64_t> l1;
  std::unique_ptr<Qcow2Image> backing;  ///< a QCOW2 backing file
  ContainerFile rawBacking;             ///< a raw backing file, when it is no QCOW2
  bool hasRawBacking = false;
  std::u16string missingParent;  ///< the backing file it names, when that was not found
  // The L2 table and the compressed cluster read last.
  mutable std::mutex cacheLock;
  mutable std::uint64_t cachedL2 = 0;
  mutable std::vector<std::byte> l2;
  mutable std::uint64_t cachedCluster = UINT64_MAX;
  mutable std::vector<std::byte> cluster;
};

/// True when `head` begins with the QCOW2 signature.
[[nodiscard]] bool isQcow2Header(DiskBytes head);
/// Reads the header and L1 table of `file`, taken once `out` holds it; its backing file is opened
/// beside it. Damaged when the header is unsound, NotSupported for encryption, an external data
/// file, extended L2 entries or a compression other than deflate.
[[nodiscard]] DiskStatus openQcow2(ContainerFile file, Qcow2Image& out, unsigned depth = 0);
[[nodiscard]] DiskStatus readQcow2At(const Qcow2Image& q, std::uint64_t offset, std::span<std::byte> room);
void closeQcow2(Qcow2Image& q);
