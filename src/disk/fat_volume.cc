/*
 * Opens a FAT volume inside an image, finds files and folders in it and reads their data.
 * openFatVolume comes first: it checks the boot sector's numbers and turns them into the offsets
 * the other calls compute with. Folders go through readFolder, which feeds the fixed root or the
 * clusters from walkChain to one FolderParse; files go through fatChainOf and then readFatFile.
 * The volume keeps a pointer to the image, which must outlive it and stay in place.
 */
#include "disk/fat_volume.h"

#include <algorithm>
#include <array>
#include <set>

#include "disk/boot_sector.h"
#include "text/upcase.h"

namespace {

constexpr std::size_t kEntry = 32;
// A folder holds at most 65536 entries (2 MiB); a longer chain is a loop or damage.
constexpr std::uint64_t kMaxFolderBytes = 65536 * kEntry;
constexpr std::size_t kFatBlock = 4096;

struct FolderEntry {
  std::u16string longName;
  std::u16string shortName;
  FatNode node;
};

// The table's entries, read a block at a time.
struct FatReader {
  const FatVolume& v;
  std::array<std::byte, kFatBlock> block{};
  // Starts at a block number no table reaches, so the first lookup reads from the image; later
  // ones in the same block cost no read.
  std::uint64_t blockAt = ~std::uint64_t{0};

  // The entry of cluster `c`, or false when it cannot be read.
  bool next(std::uint32_t c, std::uint32_t& out) {
    // A FAT12 entry takes a byte and a half: cluster 3 starts at byte 3 + 1 = 4, cluster 4 at byte
    // 6.
    const std::uint64_t at = v.bits == 12 ? c + c / 2 : std::uint64_t{c} * (v.bits / 8);
    const std::size_t width = v.bits == 32 ? 4 : 2;
    if (at > v.fatBytes || v.fatBytes - at < width) return false;
    std::array<std::byte, 4> raw{};
    // Byte by byte, since a FAT12 entry can straddle two blocks: cluster 2730 has its bytes at
    // 4095 and 4096, so the block changes between them.
    for (std::size_t i = 0; i < width; ++i) {
      const std::uint64_t b = at + i;
      if (b / kFatBlock != blockAt) {
        const std::uint64_t start = b / kFatBlock * kFatBlock;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kFatBlock, v.fatBytes - start));
        if (readImageAt(*v.image, v.offset + v.fatOffset + start, std::span(block).first(n)) != DiskStatus::Ok) {
          return false;
        }
        blockAt = b / kFatBlock;
      }
      raw[i] = block[b % kFatBlock];
    }
    const std::uint32_t value = le32(raw, 0);
    if (v.bits == 12) {
      // Neighbouring FAT12 entries share a byte. With 0xABCD read, an odd cluster takes the upper
      // 12 bits, 0xABC, and an even one the lower 12, 0xBCD.
      out = (c & 1) != 0 ? (value & 0xFFFF) >> 4 : value & 0x0FFF;
    } else {
      out = v.bits == 16 ? value & 0xFFFF : value & 0x0FFFFFFF;
    }
    return true;
  }
};

bool isCluster(const FatVolume& v, std::uint32_t c) { return c >= 2 && c - 2 < v.clusterCount; }

std::uint64_t clusterOffset(const FatVolume& v, std::uint32_t c) {
  return v.offset + v.dataOffset + std::uint64_t{c - 2} * v.clusterBytes;
}

// The clusters of a chain from `first` on, at most `limit` of them; false when it names a cluster
// outside the volume, comes back on itself or cannot be read. `ended` says whether it reached its
// end marker.
bool walkChain(const FatVolume& v, std::uint32_t first, std::uint64_t limit, std::vector<std::uint32_t>& out, bool& ended) {
  FatReader fat{v};
  ended = false;
  std::uint32_t c = first;
  const std::size_t start = out.size();
  while (out.size() - start < limit) {
    // Checked before the cluster is kept, so `out` gains only clusters of the volume even when the
    // walk fails, and readFolder can still use those. A free entry (0) or a bad-cluster mark ends
    // the walk here too.
    if (!isCluster(v, c)) return false;
    out.push_back(c);
    std::uint32_t next = 0;
    if (!fat.next(c, next)) return false;
    const std::uint32_t end = v.bits == 12 ? 0xFF8 : v.bits == 16 ? 0xFFF8 : 0x0FFFFFF8;
    if (next >= end) {
      ended = true;
      break;
    }
    c = next;
  }
  // A chain that comes back to a cluster it holds is a loop: the walk ended at its limit, and the
  // chain is damage. Sorted, a copy costs less than a set of what may be millions of clusters.
  std::vector<std::uint32_t> sorted(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return true;
  // What comes before the loop stays (a folder's first entries are still its own).
  std::set<std::uint32_t> seen;
  // A chain 5, 6, 7, 6, 7 keeps 5, 6, 7, as the second 6 is the first that cannot be inserted. The
  // sort has shown that a repeat exists, so the loop stops inside `out`.
  std::size_t keep = start;
  while (seen.insert(out[keep]).second) ++keep;
  out.resize(keep);
  return false;
}

// Trims the space padding of both fields and leaves out the dot when the extension is blank. The
// case flags lower the base (0x08) and the extension (0x10) separately: README and TXT with flags
// 0x18 give readme.txt.
std::u16string shortNameOf(DiskBytes e) {
  const std::uint8_t flags = le8(e, 0x0C);
  std::u16string base;
  std::u16string ext;
  for (std::size_t i = 0; i < 11; ++i) {
    std::uint8_t b = le8(e, i);
    if (i == 0 && b == 0x05) b = 0xE5;  // a first byte of E5 is stored as 05
    if ((i < 8 && (flags & 0x08) != 0) || (i >= 8 && (flags & 0x10) != 0)) {
      if (b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b + 0x20);
    }
    (i < 8 ? base : ext).push_back(static_cast<char16_t>(b));
  }
  while (!base.empty() && base.back() == u' ') base.pop_back();
  while (!ext.empty() && ext.back() == u' ') ext.pop_back();
  return ext.empty() ? base : base + u'.' + ext;
}

// Rotates the sum right by one bit, then adds the next byte modulo 256: 0x01 becomes 0x80 before
// the addition. It runs over the 11 bytes as stored, padding included, not over the name
// shortNameOf builds.
std::uint8_t checksumOf(DiskBytes e) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 11; ++i) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + le8(e, i));
  return sum;
}

// The entries of one folder's bytes, `at` being the volume offset of each piece.
struct FolderParse {
  std::u16string parts;  // 13 units a part
  std::size_t expected = 0;
  std::uint8_t checksum = 0;
  bool done = false;

  // Called once for the fixed root or once a cluster, on the same object throughout, so that a
  // long name whose parts lie in two clusters is still put together.
  void entries(const FatVolume& v, DiskBytes bytes, std::uint64_t at, std::vector<FolderEntry>& out) {
    for (std::size_t i = 0; !done && bytes.size() - i >= kEntry; i += kEntry) {
      const DiskBytes e = bytes.subspan(i, kEntry);
      const std::uint8_t first = le8(e, 0);
      const std::uint8_t attributes = le8(e, 0x0B);
      if (first == 0x00) {
        done = true;
        return;
      }
      if (first == 0xE5) {
        expected = 0;
        continue;
      }
      if ((attributes & 0x3F) == 0x0F) {
        const std::size_t order = first & 0x1F;
        if ((first & 0x40) != 0) {
          // The highest part comes first and gives the length: a first byte of 0x43 means three
          // parts, so 39 units are set aside and orders 3, 2, 1 must follow.
          parts.assign(order * 13, u'\0');
          expected = order;
          checksum = le8(e, 0x0D);
        }
        // After a mismatch `expected` is 0, which no valid order equals, so further parts are
        // passed over until one with 0x40 starts a new name.
        if (order == 0 || order != expected || le8(e, 0x0D) != checksum) {
          expected = 0;
          parts.clear();
          continue;
        }
        static constexpr std::size_t kUnits[13] = {1, 3, 5, 7, 9, 0x0E, 0x10, 0x12, 0x14, 0x16, 0x18, 0x1C, 0x1E};
        for (std::size_t k = 0; k < 13; ++k) parts[(order - 1) * 13 + k] = static_cast<char16_t>(le16(e, kUnits[k]));
        --expected;
        continue;
      }
      FolderEntry entry;
      entry.shortName = shortNameOf(e);
      // The long name belongs to this entry only when all its parts came, in order, for it.
      if (!parts.empty() && expected == 0 && checksum == checksumOf(e)) {
        // A zero unit ends the name. One that fills its last part exactly, say 13 or 26 units, has
        // no zero; find then gives npos and substr takes all of it.
        const std::size_t end = parts.find(u'\0');
        entry.longName = parts.substr(0, end);
      }
      // Cleared before the entry can be skipped, so that the long name of a volume label does not
      // pass to the entry after it.
      parts.clear();
      expected = 0;
      if ((attributes & 0x08) != 0 || entry.shortName == u"." || entry.shortName == u"..") continue;
      entry.node.ref = at + i;
      entry.node.isFolder = (attributes & 0x10) != 0;
      entry.node.firstCluster = (v.bits == 32 ? std::uint32_t{le16(e, 0x14)} << 16 : 0) | le16(e, 0x1A);
      entry.node.size = entry.node.isFolder ? 0 : le32(e, 0x1C);
      out.push_back(std::move(entry));
    }
  }
};

// `partial` is set here but not cleared, so the caller starts it at false. A broken chain still
// gives Ok with the entries read up to the break; an unreadable fixed root is an error instead.
DiskStatus readFolder(const FatVolume& v, const FatNode& folder, std::vector<FolderEntry>& out, bool& partial) {
  if (!folder.isFolder) return DiskStatus::NotFound;
  FolderParse parse;
  std::vector<FolderEntry> entries;
  if (folder.ref == 0 && v.bits != 32) {
    std::vector<std::byte> root(v.rootBytes);
    if (const DiskStatus s = readImageAt(*v.image, v.offset + v.rootOffset, root); s != DiskStatus::Ok) return s;
    parse.entries(v, root, v.rootOffset, entries);
  } else {
    std::vector<std::uint32_t> chain;
    bool ended = false;
    const std::uint64_t limit = std::min<std::uint64_t>(v.clusterCount, kMaxFolderBytes / v.clusterBytes + 1);
    if (!walkChain(v, folder.firstCluster, limit, chain, ended) || !ended) partial = true;
    std::vector<std::byte> cluster(v.clusterBytes);
    for (const std::uint32_t c : chain) {
      if (parse.done) break;
      if (readImageAt(*v.image, clusterOffset(v, c), cluster) != DiskStatus::Ok) {
        partial = true;
        break;
      }
      parse.entries(v, cluster, clusterOffset(v, c) - v.offset, entries);
    }
  }
  out = std::move(entries);
  return DiskStatus::Ok;
}

bool powerOfTwo(std::uint32_t x) { return x != 0 && (x & (x - 1)) == 0; }

}  // namespace

DiskStatus openFatVolume(const ImageSource& image, std::uint64_t offset, std::uint64_t size, FatVolume& out) {
  std::array<std::byte, kBootSectorSize> boot{};
  if (size < boot.size()) return DiskStatus::NotFound;
  if (const DiskStatus s = readImageAt(image, offset, boot); s != DiskStatus::Ok) return s;
  if (volumeKindOf(boot) != VolumeKind::Fat) return DiskStatus::NotFound;
  const std::uint32_t sectorBytes = le16(boot, 0x0B);
  const std::uint32_t perCluster = le8(boot, 0x0D);
  const std::uint64_t reserved = le16(boot, 0x0E);
  const std::uint64_t fats = le8(boot, 0x10);
  const std::uint64_t rootEntries = le16(boot, 0x11);
  const std::uint64_t sectors = le16(boot, 0x13) != 0 ? le16(boot, 0x13) : le32(boot, 0x20);
  const std::uint64_t fatSectors = le16(boot, 0x16) != 0 ? le16(boot, 0x16) : le32(boot, 0x24);
  const std::uint64_t rootSectors = (rootEntries * kEntry + sectorBytes - 1) / sectorBytes;
  const std::uint64_t firstData = reserved + fats * fatSectors + rootSectors;
  // These checks come before the cluster count because perCluster divides there and firstData is
  // subtracted from sectors, which would wrap if it were larger. Dividing `size` avoids a product
  // that could overflow.
  if (!powerOfTwo(perCluster) || firstData >= sectors || sectors > size / sectorBytes) return DiskStatus::Damaged;
  FatVolume v;
  v.image = &image;
  v.offset = offset;
  v.clusterBytes = sectorBytes * perCluster;
  // Sectors after the last whole cluster are dropped. A floppy of 2880 sectors with 1 reserved,
  // two FATs of 9 and 224 root entries (14 sectors) has its data at sector 33 and 2847 clusters,
  // hence FAT12.
  const std::uint64_t clusters = (sectors - firstData) / perCluster;
  v.bits = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
  // With more clusters than this, the last numbers would run into the FAT32 bad-cluster and end
  // marks, which start at 0x0FFFFFF7.
  if (clusters == 0 || clusters > 0x0FFFFFF5) return DiskStatus::Damaged;
  v.clusterCount = static_cast<std::uint32_t>(clusters);
  v.fatOffset = reserved * sectorBytes;
  v.fatBytes = fatSectors * sectorBytes;
  v.rootOffset = (reserved + fats * fatSectors) * sectorBytes;
  v.rootBytes = static_cast<std::uint32_t>(rootSectors * sectorBytes);
  v.dataOffset = firstData * sectorBytes;
  // The table must hold an entry for every cluster.
  if (v.fatBytes < (std::uint64_t{v.clusterCount} + 2) * v.bits / 8) return DiskStatus::Damaged;
  if (v.bits == 32) {
    v.rootCluster = le32(boot, 0x2C);
    if (!isCluster(v, v.rootCluster)) return DiskStatus::Damaged;
  }
  out = v;
  return DiskStatus::Ok;
}

DiskStatus openFatNode(const FatVolume& volume, std::uint64_t ref, FatNode& out) {
  if (ref == 0) {
    FatNode root;
    root.isFolder = true;
    root.firstCluster = volume.rootCluster;
    out = root;
    return DiskStatus::Ok;
  }
  std::array<std::byte, kEntry> e{};
  if (ref % kEntry != 0 || readImageAt(*volume.image, volume.offset + ref, e) != DiskStatus::Ok) return DiskStatus::Damaged;
  const std::uint8_t attributes = le8(e, 0x0B);
  // A free or deleted entry or a long name part is NotFound; a misaligned or unreadable reference
  // was Damaged above.
  if (le8(e, 0) == 0x00 || le8(e, 0) == 0xE5 || (attributes & 0x3F) == 0x0F) return DiskStatus::NotFound;
  FatNode node;
  node.ref = ref;
  node.isFolder = (attributes & 0x10) != 0;
  node.firstCluster = (volume.bits == 32 ? std::uint32_t{le16(e, 0x14)} << 16 : 0) | le16(e, 0x1A);
  node.size = node.isFolder ? 0 : le32(e, 0x1C);
  // A folder whose entry names cluster 0 is the root (FAT's ".." does so).
  if (node.isFolder && node.firstCluster == 0) node = FatNode{0, true, volume.rootCluster, 0};
  out = node;
  return DiskStatus::Ok;
}

DiskStatus listFatFolder(const FatVolume& volume, const FatNode& folder, std::vector<DiskEntry>& out, bool& partial) {
  std::vector<FolderEntry> entries;
  if (const DiskStatus s = readFolder(volume, folder, entries, partial); s != DiskStatus::Ok) return s;
  std::vector<DiskEntry> listed;
  for (FolderEntry& e : entries) {
    listed.push_back({e.longName.empty() ? std::move(e.shortName) : std::move(e.longName), e.node.isFolder, e.node.size,
                      e.node.ref});
  }
  out = std::move(listed);
  return DiskStatus::Ok;
}

// Walks down from the root, one component a turn. An empty path or one of separators alone gives
// the root, and a trailing separator is ignored, even after a file.
DiskStatus findFatPath(const FatVolume& volume, std::u16string_view path, FatNode& out) {
  FatNode at;
  if (const DiskStatus s = openFatNode(volume, 0, at); s != DiskStatus::Ok) return s;
  const auto separator = [](char16_t c) { return c == u'/' || c == u'\\'; };
  while (!path.empty()) {
    while (!path.empty() && separator(path.front())) path.remove_prefix(1);
    std::size_t end = 0;
    while (end < path.size() && !separator(path[end])) ++end;
    const std::u16string_view name = path.substr(0, end);
    path.remove_prefix(end);
    if (name.empty()) break;
    if (!at.isFolder) return DiskStatus::NotFound;
    std::vector<FolderEntry> entries;
    bool partial = false;
    if (const DiskStatus s = readFolder(volume, at, entries, partial); s != DiskStatus::Ok) return s;
    const auto match = std::find_if(entries.begin(), entries.end(), [&](const FolderEntry& e) {
      return (!e.longName.empty() && equalUpcased(e.longName, name)) || equalUpcased(e.shortName, name);
    });
    // When the folder was cut short, the name may stand in the part that was not read, so it
    // cannot be reported as missing.
    if (match == entries.end()) return partial ? DiskStatus::Damaged : DiskStatus::NotFound;
    at = match->node;
  }
  out = at;
  return DiskStatus::Ok;
}

DiskStatus fatChainOf(const FatVolume& volume, const FatNode& file, std::vector<std::uint32_t>& out) {
  // Rounded up: 5000 bytes in 4096-byte clusters need 2. An empty file needs none, and its first
  // cluster is not looked at.
  const std::uint64_t needed = (std::uint64_t{file.size} + volume.clusterBytes - 1) / volume.clusterBytes;
  std::vector<std::uint32_t> chain;
  if (needed > volume.clusterCount) return DiskStatus::Damaged;
  bool ended = false;
  // The walk stops at `needed`, and `ended` is not tested: a file may own more clusters than its
  // size takes up.
  if (needed != 0 && (!walkChain(volume, file.firstCluster, needed, chain, ended) || chain.size() != needed)) {
    return DiskStatus::Damaged;
  }
  out = std::move(chain);
  return DiskStatus::Ok;
}

DiskStatus readFatFile(const FatVolume& volume, std::span<const std::uint32_t> chain, std::uint64_t size,
                       std::uint64_t offset, std::span<std::byte> room, std::size_t& done) {
  if (offset >= size) {
    done = 0;
    return DiskStatus::Ok;
  }
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), size - offset));
  std::span<std::byte> want = room.first(n);
  while (!want.empty()) {
    // With 4096-byte clusters, offset 5000 falls in chain element 1 at byte 904; at most 3192
    // bytes are read there before the next turn moves to element 2.
    const std::uint64_t index = offset / volume.clusterBytes;
    if (index >= chain.size()) return DiskStatus::Damaged;
    const std::uint64_t in = offset % volume.clusterBytes;
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(want.size(), volume.clusterBytes - in));
    if (const DiskStatus s = readImageAt(*volume.image, clusterOffset(volume, chain[static_cast<std::size_t>(index)]) + in, want.first(k));
        s != DiskStatus::Ok) {
      return s;
    }
    want = want.subspan(k);
    offset += k;
  }
  done = n;
  return DiskStatus::Ok;
}
