#pragma once
// An NTFS attribute's value as one row of bytes: resident in its record, or non-resident in the
// runs of its extents (one per record when an attribute list spreads it), sparse runs as zeros,
// compression units decompressed, and zeros past the valid data size.
#include <cstdint>
#include <span>
#include <vector>

#include "disk/image_source.h"
#include "disk/ntfs_record.h"
#include "disk/ntfs_runlist.h"

/// Where a volume lies in its image and how it counts.
struct NtfsGeometry {
  const ImageSource* image = nullptr;
  std::uint64_t offset = 0;        ///< the volume's first byte in the image
  std::uint64_t clusterCount = 0;  ///< clusters of the volume the image holds
  std::uint32_t clusterSize = 0;
};

struct NtfsStream {
  bool resident = false;
  std::vector<std::byte> residentValue;
  std::vector<NtfsRun> runs;  ///< sorted by VCN, not overlapping
  std::uint64_t size = 0;
  std::uint64_t validSize = 0;  ///< bytes past it read as zeros
  std::uint32_t unitClusters = 0;  ///< a compressed stream's compression unit, else 0
  bool encrypted = false;
};

/// The stream of one attribute's extents (all of one type and name, any order). Damaged when they
/// leave gaps or overlap, the first is not at VCN 0, a runlist cannot be decoded, or a size does
/// not fit another; NotSupported for an encrypted value.
[[nodiscard]] DiskStatus streamOfExtents(const NtfsGeometry& volume, std::span<const NtfsAttribute> extents,
                                         NtfsStream& out);

/// Fills `room` from `offset` of the stream, and in `done` how many bytes that was (fewer at the
/// stream's end). Uncompressed runs are read straight into `room`. Damaged when a cluster the
/// stream needs lies in no run or a compression unit cannot be decompressed; ReadFailed when the
/// image cannot be read.
[[nodiscard]] DiskStatus readStreamAt(const NtfsGeometry& volume, const NtfsStream& stream, std::uint64_t offset,
                                      std::span<std::byte> room, std::size_t& done);
