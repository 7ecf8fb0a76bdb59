#include "disk/ntfs_index.h"

#include <deque>
#include <set>

namespace {

constexpr std::size_t kNodeHeader = 0x10;
constexpr std::size_t kEntryHeader = 0x10;
constexpr std::size_t kFileNameFixed = 0x42;
constexpr std::uint32_t kFileNameFolder = 0x10000000;

// The entries of one node (from its header on) into `out`, their subnodes' VCNs into `below`;
// false when one could not be read (those before it are kept).
bool readNode(DiskBytes node, std::vector<NtfsIndexEntry>& out, std::vector<std::uint64_t>& below) {
  if (node.size() < kNodeHeader) return false;
  const std::uint64_t first = le32(node, 0);
  const std::uint64_t end = std::min<std::uint64_t>(le32(node, 4), node.size());
  bool sound = le32(node, 4) <= node.size();
  for (std::uint64_t at = first; at < end;) {
    if (end - at < kEntryHeader) return false;
    const std::size_t e = static_cast<std::size_t>(at);
    const std::size_t length = le16(node, e + 8);
    const std::size_t keyLength = le16(node, e + 0x0A);
    const std::uint16_t flags = le16(node, e + 0x0C);
    if (length < kEntryHeader || length % 8 != 0 || length > end - at) return false;
    // A subnode's VCN takes the entry's last 8 bytes, which the key must leave free.
    const std::size_t vcnBytes = (flags & 1) != 0 ? 8 : 0;
    if (length < kEntryHeader + vcnBytes) return false;
    if ((flags & 2) == 0 && (keyLength < kFileNameFixed || keyLength > length - kEntryHeader - vcnBytes)) return false;
    if (vcnBytes != 0) below.push_back(le64(node, e + length - 8));
    if ((flags & 2) != 0) return sound;
    const DiskBytes key = node.subspan(e + kEntryHeader, keyLength);
    const std::size_t nameLength = le8(key, 0x40);
    if ((keyLength - kFileNameFixed) / 2 < nameLength) return false;
    NtfsIndexEntry entry;
    entry.ref = le64(node, e);
    entry.size = le64(key, 0x30);
    entry.isFolder = (le32(key, 0x38) & kFileNameFolder) != 0;
    entry.nameSpace = le8(key, 0x41);
    entry.name = utf16At(key, kFileNameFixed, nameLength);
    out.push_back(std::move(entry));
    at += length;
  }
  // A node without its last entry was cut short.
  return false;
}

}  // namespace

DiskStatus readNtfsIndex(const NtfsVolume& volume, const NtfsFile& folder, std::vector<NtfsIndexEntry>& out,
                         bool& partial) {
  NtfsStream root;
  if (const DiskStatus s = openNtfsAttribute(volume, folder, kAttrIndexRoot, u"$I30", root); s != DiskStatus::Ok) {
    return s;
  }
  if (!root.resident || root.residentValue.size() < 0x10 + kNodeHeader) return DiskStatus::Damaged;
  const DiskBytes rootValue(root.residentValue);
  const std::uint32_t recordSize = le32(rootValue, 8);
  std::vector<NtfsIndexEntry> entries;
  std::vector<std::uint64_t> below;
  bool lost = !readNode(rootValue.subspan(0x10), entries, below);
  if (!below.empty()) {
    NtfsStream allocation;
    if (recordSize < 512 || recordSize > (64u << 10) || (recordSize & (recordSize - 1)) != 0 ||
        openNtfsAttribute(volume, folder, kAttrIndexAllocation, u"$I30", allocation) != DiskStatus::Ok) {
      lost = true;
      below.clear();
    }
    // A VCN counts clusters, or 512-byte blocks where an index record is smaller than a cluster.
    const std::uint64_t unit = recordSize >= volume.geometry.clusterSize ? volume.geometry.clusterSize : 512;
    std::set<std::uint64_t> seen;
    std::deque<std::uint64_t> queue(below.begin(), below.end());
    // The size as the root gives it, once checked above (no record is read otherwise).
    std::vector<std::byte> record(queue.empty() ? 0 : recordSize);
    // Each record is read once, so a subnode that points back up ends the walk there.
    while (!queue.empty()) {
      const std::uint64_t vcn = queue.front();
      queue.pop_front();
      if (!seen.insert(vcn).second) {
        lost = true;
        continue;
      }
      std::size_t done = 0;
      std::vector<std::uint64_t> next;
      if (vcn > allocation.size / unit || readStreamAt(volume.geometry, allocation, vcn * unit, record, done) != DiskStatus::Ok ||
          done != record.size() || applyFixups(record, "INDX") != DiskStatus::Ok || le64(record, 0x10) != vcn) {
        lost = true;
        continue;
      }
      if (!readNode(DiskBytes(record).subspan(0x18), entries, next)) lost = true;
      queue.insert(queue.end(), next.begin(), next.end());
    }
  }
  out = std::move(entries);
  partial = partial || lost;
  return DiskStatus::Ok;
}
