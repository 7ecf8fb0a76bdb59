/*
 * Reads single MFT records, handing one over only after a full read and sound fixups so that a
 * failure leaves out as it was, and compares names through one case mapping.
 */
#include "disk/ntfs_volume.h"

#include "text/upcase.h"

DiskStatus readMftRecord(const NtfsVolume& volume, std::uint64_t number, std::vector<std::byte>& out) {
  if (volume.recordSize == 0 || number >= volume.mft.size / volume.recordSize) return DiskStatus::NotFound;
  std::vector<std::byte> record(volume.recordSize);
  std::size_t done = 0;
  const DiskStatus s = readStreamAt(volume.geometry, volume.mft, number * volume.recordSize, record, done);
  if (s != DiskStatus::Ok) return s;
  if (done != record.size()) return DiskStatus::Damaged;
  if (const DiskStatus f = applyFixups(record, "FILE"); f != DiskStatus::Ok) return f;
  out = std::move(record);
  return DiskStatus::Ok;
}

char16_t ntfsUpcase(const NtfsVolume& volume, char16_t unit) {
  // Only a full table of 65536 units can be indexed by every char16_t value; one of another size
  // falls back to upcaseUnit.
  return volume.upcase.size() == 0x10000 ? volume.upcase[unit] : upcaseUnit(unit);
}

bool ntfsNamesEqual(const NtfsVolume& volume, std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && ntfsUpcase(volume, a[i]) != ntfsUpcase(volume, b[i])) return false;
  }
  return true;
}
