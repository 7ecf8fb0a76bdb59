#pragma once
// NTFS multi-sector records (FILE records of the MFT, INDX records of a folder index) and the
// attributes of a FILE record.
//
// Record: signature (4), update sequence offset u16 at 4, its count u16 at 6 (1 + the 512-byte
// blocks), the sequence number u16 at 0x10, link count u16 at 0x12, first attribute u16 at 0x14,
// flags u16 at 0x16 (1 in use, 2 folder), bytes in use u32 at 0x18, base record u64 at 0x20. The
// last two bytes of each 512-byte block are stored in the update sequence array and replaced on
// disk by the sequence number, so that a torn write shows.
//
// Attribute: type u32, length u32 at 4, non-resident u8 at 8, name length u8 at 9 (units), name
// offset u16 at 0x0A, flags u16 at 0x0C (1 compressed, 0x4000 encrypted, 0x8000 sparse), id u16 at
// 0x0E. Resident: value length u32 at 0x10, value offset u16 at 0x14. Non-resident: first VCN u64
// at 0x10, last VCN u64 at 0x18, runlist offset u16 at 0x20, compression unit u16 at 0x22
// (log2 clusters), allocated size u64 at 0x28, data size at 0x30, valid data size at 0x38.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "disk/disk_status.h"
#include "disk/le_bytes.h"

inline constexpr std::uint32_t kAttrStandardInformation = 0x10;
inline constexpr std::uint32_t kAttrAttributeList = 0x20;
inline constexpr std::uint32_t kAttrFileName = 0x30;
inline constexpr std::uint32_t kAttrData = 0x80;
inline constexpr std::uint32_t kAttrIndexRoot = 0x90;
inline constexpr std::uint32_t kAttrIndexAllocation = 0xA0;
inline constexpr std::uint32_t kAttrBitmap = 0xB0;
inline constexpr std::uint32_t kAttrEnd = 0xFFFFFFFF;

inline constexpr std::uint16_t kAttrFlagCompressed = 0x0001;
inline constexpr std::uint16_t kAttrFlagEncrypted = 0x4000;

inline constexpr std::uint16_t kRecordInUse = 0x0001;
inline constexpr std::uint16_t kRecordFolder = 0x0002;

/// Checks the record's signature and update sequence and puts each 512-byte block's last two
/// bytes back. Damaged when the signature differs, the array does not fit, its count is not the
/// record's blocks, or a block's end does not hold the sequence number (a torn write).
[[nodiscard]] DiskStatus applyFixups(std::span<std::byte> record, std::string_view signature);

struct FileRecordHeader {
  std::uint16_t sequence = 0;
  std::uint16_t flags = 0;
  std::uint64_t baseRecord = 0;  ///< 0 in a base record
  std::uint32_t firstAttribute = 0;
  std::uint32_t bytesInUse = 0;
};

/// The header of a FILE record whose fixups are applied. Damaged when the attributes' offset or
/// the bytes in use do not fit the record.
[[nodiscard]] DiskStatus readFileRecordHeader(DiskBytes record, FileRecordHeader& out);

struct NtfsAttribute {
  std::uint32_t type = 0;
  std::u16string name;
  bool nonResident = false;
  std::uint16_t flags = 0;
  std::uint16_t id = 0;
  DiskBytes value;        ///< resident: the value
  DiskBytes runlist;      ///< non-resident: the runlist's bytes, up to the attribute's end
  std::uint64_t firstVcn = 0;
  std::uint64_t lastVcn = 0;
  std::uint16_t compressionUnit = 0;
  std::uint64_t allocatedSize = 0;
  std::uint64_t dataSize = 0;
  std::uint64_t validSize = 0;
};

/// The attribute at `at` of `record` (the bytes in use), and in `at` the next one's offset. End
/// at the end marker; Damaged when the attribute, its name, its value or its runlist passes its
/// length or the record.
enum class AttributeStep : std::uint8_t { Found, End, Damaged };
[[nodiscard]] AttributeStep nextAttribute(DiskBytes record, std::uint32_t& at, NtfsAttribute& out);
