#include "disk/ntfs_runlist.h"

namespace {

// A field of `n` bytes (1-8) at `at`, little-endian, sign-extended when `isSigned`.
std::uint64_t field(DiskBytes b, std::size_t at, std::size_t n, bool isSigned) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(le8(b, at + i)) << (8 * i);
  if (isSigned && n < 8 && (le8(b, at + n - 1) & 0x80) != 0) v |= ~std::uint64_t{0} << (8 * n);
  return v;
}

}  // namespace

DiskStatus decodeRunlist(DiskBytes bytes, std::uint64_t firstVcn, std::uint64_t lastVcn, std::uint64_t clusterCount,
                         std::vector<NtfsRun>& runs) {
  std::vector<NtfsRun> found;
  std::uint64_t vcn = firstVcn;
  std::int64_t lcn = 0;
  std::size_t at = 0;
  // Each pass takes at least one byte, so the loop ends with the bytes.
  while (at < bytes.size()) {
    const std::uint8_t header = le8(bytes, at);
    if (header == 0) break;
    const std::size_t lengthBytes = header & 0x0F;
    const std::size_t offsetBytes = header >> 4;
    if (lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8 || bytes.size() - at - 1 < lengthBytes + offsetBytes) {
      return DiskStatus::Damaged;
    }
    const std::uint64_t length = field(bytes, at + 1, lengthBytes, false);
    if (length == 0 || length > clusterCount || vcn > lastVcn || length - 1 > lastVcn - vcn) return DiskStatus::Damaged;
    NtfsRun run{vcn, 0, length, offsetBytes == 0};
    if (!run.sparse) {
      const std::int64_t step = static_cast<std::int64_t>(field(bytes, at + 1 + lengthBytes, offsetBytes, true));
      // In unsigned arithmetic, so that no sum of hostile steps overflows a signed value.
      lcn = static_cast<std::int64_t>(static_cast<std::uint64_t>(lcn) + static_cast<std::uint64_t>(step));
      if (lcn < 0 || static_cast<std::uint64_t>(lcn) >= clusterCount ||
          length > clusterCount - static_cast<std::uint64_t>(lcn)) {
        return DiskStatus::Damaged;
      }
      run.lcn = static_cast<std::uint64_t>(lcn);
    }
    found.push_back(run);
    vcn += length;
    at += 1 + lengthBytes + offsetBytes;
  }
  if (vcn != lastVcn + 1) return DiskStatus::Damaged;
  runs.insert(runs.end(), found.begin(), found.end());
  return DiskStatus::Ok;
}
