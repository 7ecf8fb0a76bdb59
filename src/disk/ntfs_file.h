#pragma once
// One file of an NTFS volume: its base record and, when an attribute list spreads its attributes
// over more records, those records too; every attribute of the file, whichever record holds it.
//
// Attribute list entry: type u32, entry length u16 at 4, name length u8 at 6, name offset u8 at
// 7, first VCN u64 at 8, the record holding the attribute u64 at 0x10, attribute id u16 at 0x18.
#include <cstdint>
#include <string_view>
#include <vector>

#include "disk/ntfs_volume.h"

struct NtfsFile {
  NtfsFile() = default;
  NtfsFile(NtfsFile&&) = default;
  NtfsFile& operator=(NtfsFile&&) = default;
  NtfsFile(const NtfsFile&) = delete;  // the attributes point into the records held here
  NtfsFile& operator=(const NtfsFile&) = delete;

  std::uint64_t ref = 0;
  std::uint16_t flags = 0;  ///< of the base record: kRecordInUse, kRecordFolder
  std::vector<std::vector<std::byte>> records;
  std::vector<NtfsAttribute> attributes;
  bool damaged = false;  ///< a record or the attribute list could not be read: attributes may be missing
};

/// Opens the file of reference `ref`. NotFound when its record is not in use, is an extension
/// record, or (when `ref` has a sequence number) has been reused since; Damaged when the base
/// record cannot be read or its attributes do not parse.
[[nodiscard]] DiskStatus openNtfsFile(const NtfsVolume& volume, std::uint64_t ref, NtfsFile& out);

/// The stream of the file's attribute of `type` and `name` (compared by the volume's case).
/// NotFound when the file has none (Damaged instead when its attributes are not all known).
[[nodiscard]] DiskStatus openNtfsAttribute(const NtfsVolume& volume, const NtfsFile& file, std::uint32_t type,
                                           std::u16string_view name, NtfsStream& out);
