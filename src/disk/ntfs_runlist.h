#pragma once
// An NTFS runlist: where a non-resident attribute's clusters lie. Each run is a header byte (low
// nibble: bytes of the length, high nibble: bytes of the offset), the length, then the offset as a
// signed step from the previous run's cluster; an offset of no bytes is a sparse run; a zero
// header ends the list.
#include <cstdint>
#include <vector>

#include "disk/disk_status.h"
#include "disk/le_bytes.h"

struct NtfsRun {
  std::uint64_t vcn = 0;     ///< the run's first cluster within the attribute
  std::uint64_t lcn = 0;     ///< its first cluster within the volume (0 when sparse)
  std::uint64_t length = 0;  ///< in clusters, never 0
  bool sparse = false;
};

/// Appends to `runs` the runs of `bytes`, from cluster `firstVcn` of the attribute up to
/// `lastVcn` (inclusive). Damaged (`runs` untouched) when a header or a number does not fit the
/// bytes, a run has no length, a cluster lies outside the volume's `clusterCount`, or the runs do
/// not end at `lastVcn`.
[[nodiscard]] DiskStatus decodeRunlist(DiskBytes bytes, std::uint64_t firstVcn, std::uint64_t lastVcn,
                                       std::uint64_t clusterCount, std::vector<NtfsRun>& runs);
