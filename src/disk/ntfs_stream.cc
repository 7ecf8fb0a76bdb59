/*
 * Joins the extents of one attribute into a stream and reads byte ranges from it. streamOfExtents
 * orders the extents and decodes their runs in VCN order, which the binary search in runAt depends
 * on. readStreamAt cuts a request to the stream's size, zeros what lies past the valid size and
 * fetches the rest from the resident copy, through readStored, or unit by unit through readUnit.
 * Nothing is kept between calls, so a compressed unit is decompressed again by each read that
 * touches it.
 */
#include "disk/ntfs_stream.h"

#include <algorithm>

#include "disk/lznt1.h"

namespace {

// NTFS writes compression units of 16 clusters; a larger unit is refused rather than allocated.
constexpr std::uint32_t kMaxUnitBytes = 1u << 20;

// The run that holds `vcn`, or nullptr.
const NtfsRun* runAt(const NtfsStream& s, std::uint64_t vcn) {
  // The search finds the first run that starts after `vcn`, so only the one before it can hold it.
  // With runs of 2 clusters at VCN 0 and 3 at VCN 2, VCN 4 gives the second run and VCN 5 gives
  // nullptr.
  auto it = std::upper_bound(s.runs.begin(), s.runs.end(), vcn,
                             [](std::uint64_t v, const NtfsRun& r) { return v < r.vcn; });
  if (it == s.runs.begin()) return nullptr;
  --it;
  return vcn - it->vcn < it->length ? &*it : nullptr;
}

// Bytes [offset, offset + room) of the stream's clusters as stored, sparse runs as zeros.
DiskStatus readStored(const NtfsGeometry& v, const NtfsStream& s, std::uint64_t offset, std::span<std::byte> room) {
  while (!room.empty()) {
    const std::uint64_t vcn = offset / v.clusterSize;
    const NtfsRun* run = runAt(s, vcn);
    if (run == nullptr) return DiskStatus::Damaged;
    const std::uint64_t inRun = offset - run->vcn * v.clusterSize;
    // A piece stops at the run's end, because the next run may lie anywhere in the volume. With
    // 4096-byte clusters and a run of 2 at VCN 0, a long read from offset 5000 takes 3192 bytes
    // first.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), run->length * v.clusterSize - inRun));
    if (run->sparse) {
      std::fill_n(room.begin(), n, std::byte{0});
    } else {
      const DiskStatus st = readImageAt(*v.image, v.offset + run->lcn * v.clusterSize + inRun, room.first(n));
      if (st != DiskStatus::Ok) return st;
    }
    room = room.subspan(n);
    offset += n;
  }
  return DiskStatus::Ok;
}

// Compression unit `unit` as the file holds it: raw when all its clusters are stored, zeros when
// none is, else the stored clusters decompressed.
DiskStatus readUnit(const NtfsGeometry& v, const NtfsStream& s, std::uint64_t unit, std::span<std::byte> out) {
  const std::uint64_t first = unit * s.unitClusters;
  std::uint64_t stored = 0;
  for (std::uint64_t c = first; c < first + s.unitClusters;) {
    const NtfsRun* run = runAt(s, c);
    if (run == nullptr) return DiskStatus::Damaged;
    // A run may cross the unit's borders, so it is cut to them: with 16-cluster units, unit 2
    // takes only VCNs 32 to 47.
    const std::uint64_t n = std::min(run->vcn + run->length - c, first + s.unitClusters - c);
    if (!run->sparse) {
      // The counts differ once a sparse cluster has been passed. The order matters because the
      // packed bytes are read below as one stretch from the unit's start.
      if (stored != c - first) return DiskStatus::Damaged;  // stored clusters come first in a unit
      stored += n;
    }
    c += n;
  }
  if (stored == s.unitClusters) return readStored(v, s, first * v.clusterSize, out);
  if (stored == 0) {
    std::fill(out.begin(), out.end(), std::byte{0});
    return DiskStatus::Ok;
  }
  std::vector<std::byte> packed(static_cast<std::size_t>(stored) * v.clusterSize);
  if (const DiskStatus st = readStored(v, s, first * v.clusterSize, packed); st != DiskStatus::Ok) return st;
  return decompressLznt1(packed, out);
}

}  // namespace

DiskStatus streamOfExtents(const NtfsGeometry& volume, std::span<const NtfsAttribute> extents, NtfsStream& out) {
  if (extents.empty()) return DiskStatus::Damaged;
  NtfsStream s;
  const NtfsAttribute* head = &extents.front();
  for (const NtfsAttribute& e : extents) {
    // The extent with the lowest VCN speaks for the whole stream: flags, sizes and compression
    // unit come from it alone.
    if (e.firstVcn < head->firstVcn) head = &e;
  }
  if ((head->flags & kAttrFlagEncrypted) != 0) return DiskStatus::NotSupported;
  if (!head->nonResident) {
    if (extents.size() != 1) return DiskStatus::Damaged;
    s.resident = true;
    // Copied, so a resident stream does not depend on the record's bytes.
    s.residentValue.assign(head->value.begin(), head->value.end());
    s.size = s.validSize = head->value.size();
    out = std::move(s);
    return DiskStatus::Ok;
  }
  if (head->firstVcn != 0 || head->validSize > head->dataSize || head->dataSize > head->allocatedSize) {
    return DiskStatus::Damaged;
  }
  s.size = head->dataSize;
  s.validSize = head->validSize;
  if ((head->flags & kAttrFlagCompressed) != 0 && head->compressionUnit != 0) {
    // The exponent is bounded before the shift uses it. With 4096-byte clusters, 4 gives 64 KiB
    // and 8 gives the limit of 1 MiB, while 9 is refused.
    if (head->compressionUnit > 16 || (std::uint64_t{1} << head->compressionUnit) * volume.clusterSize > kMaxUnitBytes) {
      return DiskStatus::Damaged;
    }
    s.unitClusters = 1u << head->compressionUnit;
  }
  std::vector<const NtfsAttribute*> order;
  for (const NtfsAttribute& e : extents) {
    if (!e.nonResident) return DiskStatus::Damaged;
    order.push_back(&e);
  }
  std::sort(order.begin(), order.end(), [](const NtfsAttribute* a, const NtfsAttribute* b) { return a->firstVcn < b->firstVcn; });
  std::uint64_t nextVcn = 0;
  for (const NtfsAttribute* e : order) {
    // Equality refuses gaps and overlaps alike: after an extent of VCNs 0 to 99 the next has to
    // start at 100.
    if (e->firstVcn != nextVcn) return DiskStatus::Damaged;
    if (e->lastVcn + 1 == e->firstVcn) continue;  // an empty extent
    if (const DiskStatus st = decodeRunlist(e->runlist, e->firstVcn, e->lastVcn, volume.clusterCount, s.runs);
        st != DiskStatus::Ok) {
      return st;
    }
    nextVcn = e->lastVcn + 1;
  }
  // The runs must hold the allocated size; past it nothing is read.
  if (volume.clusterSize == 0 || nextVcn < (head->allocatedSize + volume.clusterSize - 1) / volume.clusterSize) {
    return DiskStatus::Damaged;
  }
  out = std::move(s);
  return DiskStatus::Ok;
}

DiskStatus readStreamAt(const NtfsGeometry& volume, const NtfsStream& stream, std::uint64_t offset,
                        std::span<std::byte> room, std::size_t& done) {
  if (offset >= stream.size) {
    done = 0;
    return DiskStatus::Ok;
  }
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), stream.size - offset));
  room = room.first(n);
  if (stream.resident) {
    std::copy_n(stream.residentValue.begin() + static_cast<std::ptrdiff_t>(offset), n, room.begin());
    done = n;
    return DiskStatus::Ok;
  }
  // Past the valid data size the file holds zeros, whatever its clusters hold.
  const std::size_t valid = offset >= stream.validSize
                                ? 0
                                : static_cast<std::size_t>(std::min<std::uint64_t>(n, stream.validSize - offset));
  // With a size of 300 and a valid size of 100, a 500-byte read at offset 50 is cut to 250 bytes:
  // 50 read and 200 zeroed.
  std::fill(room.begin() + static_cast<std::ptrdiff_t>(valid), room.end(), std::byte{0});
  std::span<std::byte> want = room.first(valid);
  if (stream.unitClusters == 0) {
    if (const DiskStatus st = readStored(volume, stream, offset, want); st != DiskStatus::Ok) return st;
  } else {
    const std::uint64_t unitBytes = std::uint64_t{stream.unitClusters} * volume.clusterSize;
    std::vector<std::byte> unit(static_cast<std::size_t>(unitBytes));
    std::uint64_t at = offset;
    while (!want.empty()) {
      const std::uint64_t index = at / unitBytes;
      if (const DiskStatus st = readUnit(volume, stream, index, unit); st != DiskStatus::Ok) return st;
      // A unit is produced whole even when a few bytes are wanted. With 64 KiB units, offset 70000
      // lies in unit 1 at byte 4464, so at most 61072 bytes come from it.
      const std::size_t inUnit = static_cast<std::size_t>(at - index * unitBytes);
      const std::size_t k = std::min(want.size(), unit.size() - inUnit);
      std::copy_n(unit.begin() + static_cast<std::ptrdiff_t>(inUnit), k, want.begin());
      want = want.subspan(k);
      at += k;
    }
  }
  // Set only on success; after a failure `room` may already be partly written.
  done = n;
  return DiskStatus::Ok;
}
