/*
 * Opens QCOW2 images and reads ranges of their virtual disk. openQcow2 checks the header, loads
 * the L1 table and opens the backing chain recursively. readQcow2At cuts a range at cluster
 * borders; for each part readCluster gets the L2 entry from clusterEntry and takes the bytes from
 * the file, the inflater, zeros or readBacking. Threads reading one image share its last L2 table
 * and last inflated cluster, both guarded by cacheLock, which is not held while a backing file is
 * read.
 */
#include "disk/qcow2_image.h"

#include <algorithm>

#include "disk/be_bytes.h"
#include "disk/chunk_threads.h"
#include "disk/inflate.h"

namespace {

constexpr std::uint64_t kOffsetMask = 0x00FFFFFFFFFFFE00ull;  // bits 9-55
constexpr std::uint64_t kCompressed = 1ull << 62;
constexpr unsigned kMaxDepth = 32;

// Serves clusters the image has no data for. Without a backing file the size is 0 and all of room
// becomes zeros; one that was named but not found fails the read instead.
DiskStatus readBacking(const Qcow2Image& q, std::uint64_t offset, std::span<std::byte> room) {
  if (!q.missingParent.empty()) return DiskStatus::ReadFailed;
  const std::uint64_t size = q.backing ? q.backing->size : q.hasRawBacking ? q.rawBacking.size : 0;
  // What lies past the backing file's end reads as zeros.
  const std::size_t inside = offset >= size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), size - offset));
  std::fill(room.begin() + static_cast<std::ptrdiff_t>(inside), room.end(), std::byte{0});
  if (inside == 0) return DiskStatus::Ok;
  return q.backing ? readQcow2At(*q.backing, offset, room.first(inside))
                   : readContainerFile(q.rawBacking, offset, room.first(inside));
}

// A backing file that cannot be found is no error: its name goes to missingParent and the image
// still opens. A QCOW2 backing file that is found but does not open fails the whole opening.
DiskStatus openBacking(const ContainerFile& file, DiskBytes header, Qcow2Image& q, unsigned depth) {
  const std::uint64_t at = be64(header, 8);
  const std::uint32_t length = be32(header, 16);
  if (at == 0 || length == 0) return DiskStatus::Ok;
  std::vector<std::byte> bytes;
  if (length > 1023 || readContainerBytes(file, at, length, bytes) != DiskStatus::Ok) return DiskStatus::Damaged;
  std::u16string name;
  for (std::byte b : bytes) name += static_cast<char16_t>(std::to_integer<unsigned char>(b));  // ASCII names
  ContainerFile backing;
  std::u16string path = pathBeside(file.path, name);
  // The bare name beside the image is tried before the stored path: base/a.img looks for a.img,
  // then for base/a.img. An image without a path of its own can try neither.
  const std::size_t slash = name.find_last_of(u"/\\");
  if (file.path.empty() || (openContainerFile(pathBeside(file.path, name.substr(slash == std::u16string::npos ? 0 : slash + 1)), backing) != DiskStatus::Ok &&
                            openContainerFile(path, backing) != DiskStatus::Ok)) {
    q.missingParent = name;
    return DiskStatus::Ok;
  }
  std::byte head[4] = {};
  if (backing.size >= 4 && readContainerFile(backing, 0, head) == DiskStatus::Ok && isQcow2Header(head)) {
    auto parent = std::make_unique<Qcow2Image>();
    if (const DiskStatus s = openQcow2(backing, *parent, depth + 1); s != DiskStatus::Ok) {
      // openQcow2 stores the file in its result only after the header checks, so a handle of -1
      // means that backing is still owned here; otherwise closeQcow2 closes it.
      if (parent->file.file.value == -1) closeContainerFile(backing);
      closeQcow2(*parent);
      return s;
    }
    q.backing = std::move(parent);
  } else {
    q.rawBacking = backing;
    q.hasRawBacking = true;
  }
  return DiskStatus::Ok;
}

// The host offset of a standard cluster, 0 for none, or the compressed entry itself (flagged).
DiskStatus clusterEntry(const Qcow2Image& q, std::uint64_t index, std::uint64_t& entry) {
  // An L2 table fills one cluster with 8-byte entries, so 64 KiB clusters give 13 index bits:
  // cluster 8195 is entry 3 of the table at L1 index 1. The caller must hold cacheLock, as the
  // cached table may be replaced.
  const unsigned l2Bits = q.clusterBits - 3;
  const std::uint64_t l1Index = index >> l2Bits;
  if (l1Index >= q.l1.size()) return DiskStatus::Damaged;
  const std::uint64_t l2At = q.l1[static_cast<std::size_t>(l1Index)] & kOffsetMask;
  if (l2At == 0) {
    entry = 0;
    return DiskStatus::Ok;
  }
  if (q.cachedL2 != l2At) {
    // Cleared first, so that a failed read cannot leave its buffer marked as cached; 0 is free for
    // this because a zero offset returned above.
    q.cachedL2 = 0;
    if (const DiskStatus s = readContainerBytes(q.file, l2At, 1ull << q.clusterBits, q.l2); s != DiskStatus::Ok) return s;
    q.cachedL2 = l2At;
  }
  entry = be64(q.l2, static_cast<std::size_t>((index & ((1ull << l2Bits) - 1)) * 8));
  return DiskStatus::Ok;
}

// Inflates the compressed cluster `entry` into `room` (a cluster's size).
DiskStatus inflateCluster(const Qcow2Image& q, std::uint64_t entry, std::span<std::byte> room) {
  // The border between offset and sector count moves with the cluster size: 16 cluster bits give x
  // = 54, so bits 0-53 are the byte offset and bits 54-61 the sectors after the first.
  const unsigned x = 62 - (q.clusterBits - 8);
  const std::uint64_t host = entry & ((1ull << x) - 1);
  const std::uint64_t sectors = ((entry & ((1ull << 62) - 1)) >> x) + 1;
  // The first sector counts in full, so the bytes before the data come off: host 1000 with 2
  // sectors gives 1024 - 488 = 536 bytes.
  const std::uint64_t length = sectors * 512 - (host & 511);
  // The last compressed cluster may end before its last sector does, at the file's end.
  std::vector<std::byte> stored;
  if (const DiskStatus s = readContainerBytes(q.file, host, std::min(length, q.file.size - std::min(host, q.file.size)), stored);
      s != DiskStatus::Ok) {
    return s;
  }
  std::size_t done = 0;
  return inflateInto(stored, room, room.size(), InflateForm::Raw, done);
}

DiskStatus readCluster(const Qcow2Image& q, std::uint64_t index, std::uint64_t in, std::span<std::byte> part) {
  std::uint64_t entry = 0;
  const std::uint64_t clusterSize = 1ull << q.clusterBits;
  {
    std::lock_guard<std::mutex> lock(q.cacheLock);
    if (const DiskStatus s = clusterEntry(q, index, entry); s != DiskStatus::Ok) return s;
  }
  if (entry & kCompressed) {
    // A whole cluster is inflated straight into the caller's buffer without the lock, so threads
    // can do this in parallel. Smaller reads share the cached cluster, and repeated ones inflate
    // it once.
    if (in == 0 && part.size() == clusterSize) return inflateCluster(q, entry, part);
    std::lock_guard<std::mutex> lock(q.cacheLock);
    if (q.cachedCluster != index) {
      // Invalidated first, because a failed inflation may leave cluster half written.
      q.cachedCluster = UINT64_MAX;
      q.cluster.resize(static_cast<std::size_t>(clusterSize));
      if (const DiskStatus s = inflateCluster(q, entry, q.cluster); s != DiskStatus::Ok) return s;
      q.cachedCluster = index;
    }
    std::copy_n(q.cluster.begin() + static_cast<std::ptrdiff_t>(in), part.size(), part.begin());
    return DiskStatus::Ok;
  }
  const std::uint64_t host = entry & kOffsetMask;
  // Tested before the offset, since such an entry reads as zeros even when it also names a cluster
  // in the file.
  if (entry & 1) {  // all zeros
    std::fill(part.begin(), part.end(), std::byte{0});
    return DiskStatus::Ok;
  }
  if (host == 0) return readBacking(q, index * clusterSize + in, part);
  return readContainerFile(q.file, host + in, part);
}

}  // namespace

bool isQcow2Header(DiskBytes head) { return hasTag(head, "QFI\xfb"); }

DiskStatus openQcow2(ContainerFile file, Qcow2Image& out, unsigned depth) {
  std::byte header[112] = {};
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(file.size, sizeof header));
  if (n < 72 || readContainerFile(file, 0, std::span(header).first(n)) != DiskStatus::Ok || !isQcow2Header(header)) {
    return DiskStatus::Damaged;
  }
  const std::uint32_t version = be32(header, 4);
  const std::uint32_t bits = be32(header, 20);
  const std::uint64_t size = be64(header, 24);
  // A backing chain that loops ends here: depth 33 is Damaged, and openBacking passes that status
  // back up.
  if ((version != 2 && version != 3) || bits < 9 || bits > 21 || depth > kMaxDepth) return DiskStatus::Damaged;
  if (be32(header, 32) != 0) return DiskStatus::NotSupported;  // encrypted
  if (version == 3) {
    if (n < 104) return DiskStatus::Damaged;
    // Dirty refcounts (bit 0) do not matter to a reader; a data file of its own, extended L2
    // entries and other compressions are not read here.
    if ((be64(header, 72) & ~1ull) != 0) return DiskStatus::NotSupported;
  }
  const std::uint64_t clusterSize = 1ull << bits;
  // With 64 KiB clusters an L2 table holds 8192 entries, so one L1 entry covers 512 MiB and a 10
  // GiB disk needs 20 of them.
  const std::uint64_t perL1 = clusterSize / 8 * clusterSize;  // bytes each L1 entry covers
  const std::uint32_t l1Size = be32(header, 36);
  if (l1Size < (size + perL1 - 1) / perL1) return DiskStatus::Damaged;
  std::vector<std::byte> l1;
  if (readContainerBytes(file, be64(header, 40), 8ull * l1Size, l1, file.size) != DiskStatus::Ok) return DiskStatus::Damaged;
  // From here the file belongs to out, even if openBacking then fails; the returns above leave it
  // with the caller.
  out.file = file;
  out.size = size;
  out.clusterBits = bits;
  out.l1.resize(l1Size);
  for (std::uint32_t i = 0; i < l1Size; ++i) out.l1[i] = be64(l1, 8ull * i);
  return openBacking(file, header, out, depth);
}

DiskStatus readQcow2At(const Qcow2Image& q, std::uint64_t offset, std::span<std::byte> room) {
  if (!fitsIn(offset, room.size(), q.size)) return DiskStatus::Damaged;
  const std::uint64_t clusterSize = 1ull << q.clusterBits;
  // The whole clusters of a long read on several threads (compressed ones are inflated there),
  // the parts of clusters at either end on this one.
  const std::uint64_t firstWhole = (offset + clusterSize - 1) / clusterSize;
  // The start rounds up and the end down: with 64 KiB clusters, 300 KiB read at 10 KiB gives
  // firstWhole 1 and endWhole 4, so clusters 1 to 3 are whole.
  const std::uint64_t endWhole = (offset + room.size()) / clusterSize;
  if (endWhole > firstWhole && endWhole - firstWhole >= 2 * kChunksPerThread) {
    const std::uint64_t head = firstWhole * clusterSize - offset;
    const std::span<std::byte> middle =
        room.subspan(static_cast<std::size_t>(head), static_cast<std::size_t>((endWhole - firstWhole) * clusterSize));
    const DiskStatus s = spreadChunks(endWhole - firstWhole, [&](std::uint64_t first, std::uint64_t end) {
      for (std::uint64_t i = first; i < end; ++i) {
        const std::span<std::byte> cluster =
            middle.subspan(static_cast<std::size_t>(i * clusterSize), static_cast<std::size_t>(clusterSize));
        if (const DiskStatus st = readCluster(q, firstWhole + i, 0, cluster); st != DiskStatus::Ok) return st;
      }
      return DiskStatus::Ok;
    });
    if (s != DiskStatus::Ok) return s;
    // What is left at either end is shorter than a cluster, so neither of these calls spreads
    // again.
    if (const DiskStatus st = readQcow2At(q, offset, room.first(static_cast<std::size_t>(head))); st != DiskStatus::Ok) {
      return st;
    }
    const std::uint64_t tail = head + middle.size();
    return readQcow2At(q, offset + tail, room.subspan(static_cast<std::size_t>(tail)));
  }
  while (!room.empty()) {
    const std::uint64_t in = offset % clusterSize;
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), clusterSize - in));
    if (const DiskStatus s = readCluster(q, offset / clusterSize, in, room.first(n)); s != DiskStatus::Ok) return s;
    room = room.subspan(n);
    offset += n;
  }
  return DiskStatus::Ok;
}

void closeQcow2(Qcow2Image& q) {
  closeContainerFile(q.file);
  if (q.backing) closeQcow2(*q.backing);
  if (q.hasRawBacking) closeContainerFile(q.rawBacking);
}
