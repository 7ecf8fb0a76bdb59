#pragma once
// The base block: the first 4096 bytes of a hive file, and the first 512 bytes of a transaction
// log, which holds a copy of it.
//
//   0 "regf"   4 primary sequence   8 secondary sequence   12 last written (FILETIME)
//   20 major version   24 minor version   28 file type (0 hive, 1 or 2 old log, 6 new log)
//   36 root cell   40 hive bins data size   144 flags   508 checksum of bytes 0..507
#include <cstddef>
#include <cstdint>

#include "hive/byte_cursor.h"

inline constexpr std::size_t kBaseBlockSize = 4096;
inline constexpr std::size_t kLogBaseBlockSize = 512;  ///< the part of a base block a log holds

inline constexpr std::size_t kBasePrimarySequenceAt = 4;
inline constexpr std::size_t kBaseSecondarySequenceAt = 8;
inline constexpr std::size_t kBaseLastWrittenAt = 12;
inline constexpr std::size_t kBaseMajorVersionAt = 20;
inline constexpr std::size_t kBaseMinorVersionAt = 24;
inline constexpr std::size_t kBaseFileTypeAt = 28;
inline constexpr std::size_t kBaseRootCellAt = 36;
inline constexpr std::size_t kBaseBinsSizeAt = 40;
inline constexpr std::size_t kBaseFlagsAt = 144;
inline constexpr std::size_t kBaseBlockChecksumAt = 508;

inline constexpr std::uint32_t kFileTypePrimary = 0;
inline constexpr std::uint32_t kFileTypeOldLog = 1;
inline constexpr std::uint32_t kFileTypeOldLogNt5 = 2;  ///< the old format as the earliest writers marked it
inline constexpr std::uint32_t kFileTypeNewLog = 6;

struct BaseBlockFields {
  std::uint32_t primarySequence = 0;
  std::uint32_t secondarySequence = 0;
  std::uint64_t lastWritten = 0;
  std::uint32_t majorVersion = 0;
  std::uint32_t minorVersion = 0;
  std::uint32_t fileType = 0;
  std::uint32_t rootCell = 0;
  std::uint32_t binsSize = 0;
  std::uint32_t flags = 0;
};

/// The fields above; `block` holds at least kLogBaseBlockSize bytes.
BaseBlockFields readBaseBlockFields(Bytes block);

/// XOR of the 127 little-endian words before the checksum field, with 0 and -1 kept out.
std::uint32_t baseBlockChecksum(Bytes block);

/// "regf" and a stored checksum that matches; `block` holds at least kLogBaseBlockSize bytes.
bool baseBlockValid(Bytes block);

/// A hive needs its logs when its base block's checksum is wrong or its two sequence numbers
/// differ (a write was begun and not finished).
bool hiveIsDirty(Bytes block);
