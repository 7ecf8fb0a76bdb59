#pragma once
// An open NTFS volume: its geometry, the MFT as a stream (through its own runlist) and the
// volume's upper-case table, by which all its names compare.
#include <cstdint>
#include <string_view>
#include <vector>

#include "disk/ntfs_stream.h"

/// The record numbers of the metafiles this reader opens.
inline constexpr std::uint64_t kMftRecord = 0;
inline constexpr std::uint64_t kRootRecord = 5;
inline constexpr std::uint64_t kUpcaseRecord = 10;

struct NtfsVolume {
  NtfsGeometry geometry;
  std::uint32_t recordSize = 0;
  std::uint32_t indexRecordSize = 0;
  NtfsStream mft;
  std::vector<char16_t> upcase;  ///< 65536 units from $UpCase; empty: the simple Unicode mapping
  bool upcaseDamaged = false;    ///< $UpCase could not be read, so the simple mapping stands in
};

/// The record number of a file reference (its low 48 bits) and its sequence number (the top 16).
[[nodiscard]] inline std::uint64_t recordOf(std::uint64_t ref) { return ref & 0x0000FFFFFFFFFFFFull; }
[[nodiscard]] inline std::uint16_t sequenceOf(std::uint64_t ref) { return static_cast<std::uint16_t>(ref >> 48); }

/// MFT record `number` with its fixups applied, in `out` (recordSize bytes). NotFound when the MFT
/// holds no such record; Damaged when its fixups do not hold.
[[nodiscard]] DiskStatus readMftRecord(const NtfsVolume& volume, std::uint64_t number, std::vector<std::byte>& out);

/// The volume's upper case of one unit.
[[nodiscard]] char16_t ntfsUpcase(const NtfsVolume& volume, char16_t unit);

/// Equal unit for unit after ntfsUpcase, as NTFS compares file and stream names.
[[nodiscard]] bool ntfsNamesEqual(const NtfsVolume& volume, std::u16string_view a, std::u16string_view b);
