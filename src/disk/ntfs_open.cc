/*
 * Opens an NTFS volume found at an offset of an image. The boot sector gives the geometry and the
 * MFT's first cluster; the MFT's first record, read directly from there, gives enough of the MFT
 * to open it as an ordinary file and so learn its full extent. Only then is the upcase table
 * loaded, through that complete MFT. The steps share one NtfsVolume that each fills further, so
 * their order is fixed, and the caller's volume is assigned only when the required ones have
 * succeeded.
 */
#include "disk/ntfs_open.h"

#include <algorithm>

#include "disk/boot_sector.h"
#include "disk/ntfs_file.h"

namespace {

constexpr std::uint32_t kMaxClusterSize = 2u << 20;  // Windows formats clusters of up to 2 MiB
constexpr std::uint32_t kMaxRecordSize = 64u << 10;
// One 2-byte unit for each of the 65536 UTF-16 code units.
constexpr std::uint64_t kUpcaseBytes = 0x10000 * 2;

bool powerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// A record size field: clusters when positive, else 2^-n bytes; 0 when unsound.
std::uint32_t recordSizeOf(std::uint8_t raw, std::uint32_t clusterSize) {
  // The sign picks the form: 0xF6 is -10, so 1024 bytes, while 1 with 4096-byte clusters is 4096.
  // The bound of 32 keeps the shift defined, and zero falls through to the size check as unsound.
  const auto n = static_cast<std::int8_t>(raw);
  std::uint64_t size = 0;
  if (n > 0) {
    size = static_cast<std::uint64_t>(n) * clusterSize;
  } else if (n < 0 && -n < 32) {
    size = std::uint64_t{1} << -n;
  }
  return size >= 512 && size <= kMaxRecordSize && powerOfTwo(size) ? static_cast<std::uint32_t>(size) : 0;
}

// Fills the geometry and record sizes of `v` and gives the MFT's cluster. The volume keeps a
// pointer to `image`, which must therefore outlive it.
DiskStatus readGeometry(DiskBytes boot, const ImageSource& image, std::uint64_t offset, std::uint64_t size,
                        NtfsVolume& v, std::uint64_t& mftCluster) {
  const std::uint32_t sectorSize = le16(boot, 0x0B);
  const std::uint8_t raw = le8(boot, 0x0D);
  if (sectorSize < 256 || sectorSize > 4096 || !powerOfTwo(sectorSize)) return DiskStatus::Damaged;
  std::uint64_t sectorsPerCluster = raw;
  // Above 0x80 the byte is a negated power of two: 0xF8 gives 256 - 248 = 8, so 256 sectors, or
  // 128 KiB with 512-byte sectors. An exponent of 32 or more becomes 0, which the next check
  // rejects.
  if (raw > 0x80) sectorsPerCluster = 256 - raw < 32 ? std::uint64_t{1} << (256 - raw) : 0;
  if (!powerOfTwo(sectorsPerCluster) || sectorsPerCluster > kMaxClusterSize / sectorSize) return DiskStatus::Damaged;
  v.geometry.image = &image;
  v.geometry.offset = offset;
  v.geometry.clusterSize = static_cast<std::uint32_t>(sectorsPerCluster * sectorSize);
  const std::uint64_t sectors = le64(boot, 0x28);
  // The volume ends where it says or where its partition does, whichever comes first.
  const std::uint64_t bytes = sectors > size / sectorSize ? size : sectors * sectorSize;
  // Rounds down, so a partial cluster at the end is not counted.
  v.geometry.clusterCount = bytes / v.geometry.clusterSize;
  v.recordSize = recordSizeOf(le8(boot, 0x40), v.geometry.clusterSize);
  v.indexRecordSize = recordSizeOf(le8(boot, 0x44), v.geometry.clusterSize);
  mftCluster = le64(boot, 0x30);
  // The cluster is compared with the count first, since the subtraction after it would wrap
  // otherwise. What remains must hold at least one whole record.
  if (v.recordSize == 0 || v.indexRecordSize == 0 || mftCluster >= v.geometry.clusterCount ||
      (v.geometry.clusterCount - mftCluster) * v.geometry.clusterSize < v.recordSize) {
    return DiskStatus::Damaged;
  }
  return DiskStatus::Ok;
}

// The MFT's first extent, from its own record read where the boot sector says.
DiskStatus readMftStart(const NtfsVolume& v, std::uint64_t mftCluster, std::vector<std::byte>& record, NtfsStream& out) {
  // `record` must already have the volume's record size, as its length decides how much is read.
  if (const DiskStatus s =
          readImageAt(*v.geometry.image, v.geometry.offset + mftCluster * v.geometry.clusterSize, record);
      s != DiskStatus::Ok) {
    return s;
  }
  if (applyFixups(record, "FILE") != DiskStatus::Ok) return DiskStatus::Damaged;
  FileRecordHeader h;
  if (readFileRecordHeader(record, h) != DiskStatus::Ok || (h.flags & kRecordInUse) == 0) return DiskStatus::Damaged;
  const DiskBytes used = DiskBytes(record).first(h.bytesInUse);
  std::uint32_t at = h.firstAttribute;
  NtfsAttribute a;
  while (nextAttribute(used, at, a) == AttributeStep::Found) {
    // Only the extent that starts at VCN 0 will do: a later one does not map the first records.
    if (a.type == kAttrData && a.name.empty() && a.nonResident && a.firstVcn == 0) {
      NtfsStream s;
      if (streamOfExtents(v.geometry, std::span(&a, 1), s) == DiskStatus::Ok ||
          // An MFT spread by an attribute list: its first extent's runs, whatever the sizes say.
          decodeRunlist(a.runlist, 0, a.lastVcn, v.geometry.clusterCount, s.runs) == DiskStatus::Ok) {
        // The size is cut to what this extent maps, so no read goes on into extents not yet known.
        // With lastVcn 63 and 4096-byte clusters that is at most 262144 bytes.
        s.size = s.validSize = std::min(a.dataSize, (a.lastVcn + 1) * v.geometry.clusterSize);
        out = std::move(s);
        return DiskStatus::Ok;
      }
      return DiskStatus::Damaged;
    }
  }
  return DiskStatus::Damaged;
}

// Failure here does not fail the volume: it sets upcaseDamaged and leaves the table unfilled. A
// table of any size but the full 131072 bytes counts as damaged.
void readUpcase(NtfsVolume& v) {
  NtfsFile file;
  NtfsStream stream;
  std::vector<std::byte> bytes(kUpcaseBytes);
  std::size_t done = 0;
  if (openNtfsFile(v, kUpcaseRecord, file) != DiskStatus::Ok ||
      openNtfsAttribute(v, file, kAttrData, u"", stream) != DiskStatus::Ok || stream.size != kUpcaseBytes ||
      readStreamAt(v.geometry, stream, 0, bytes, done) != DiskStatus::Ok || done != bytes.size()) {
    v.upcaseDamaged = true;
    return;
  }
  v.upcase.resize(0x10000);
  for (std::size_t i = 0; i < v.upcase.size(); ++i) v.upcase[i] = static_cast<char16_t>(le16(bytes, 2 * i));
}

}  // namespace

DiskStatus openNtfsVolume(const ImageSource& image, std::uint64_t offset, std::uint64_t size, NtfsVolume& out) {
  std::array<std::byte, kBootSectorSize> boot{};
  // A range too small for a boot sector is not an error but simply no NTFS volume.
  if (size < boot.size()) return DiskStatus::NotFound;
  if (const DiskStatus s = readImageAt(image, offset, boot); s != DiskStatus::Ok) return s;
  if (volumeKindOf(boot) != VolumeKind::Ntfs) return DiskStatus::NotFound;
  NtfsVolume v;
  std::uint64_t mftCluster = 0;
  if (const DiskStatus s = readGeometry(boot, image, offset, size, v, mftCluster); s != DiskStatus::Ok) return s;
  std::vector<std::byte> record(v.recordSize);
  if (const DiskStatus s = readMftStart(v, mftCluster, record, v.mft); s != DiskStatus::Ok) return s;
  // With the first extent in hand, the MFT's own file gives all of it (its attribute list, when
  // it has one, names records that lie in that first extent).
  NtfsFile mft;
  // Kept apart from v.mft, which is replaced only after this stream is found long enough to hold
  // the upcase file's record.
  NtfsStream whole;
  if (openNtfsFile(v, kMftRecord, mft) != DiskStatus::Ok ||
      openNtfsAttribute(v, mft, kAttrData, u"", whole) != DiskStatus::Ok || whole.size < (kUpcaseRecord + 1) * v.recordSize) {
    return DiskStatus::Damaged;
  }
  v.mft = std::move(whole);
  // Must follow the assignment above, because the upcase file's record is looked up through the
  // volume's MFT.
  readUpcase(v);
  out = std::move(v);
  return DiskStatus::Ok;
}
