#pragma once
// Key node ("nk"), the record of one key:
//
//   0  "nk"           2  flags            4  last write (FILETIME)   12 access bits
//   16 parent cell    20 subkey count     24 volatile subkey count   28 subkey list cell
//   32 volatile list  36 value count      40 value list cell         44 security cell
//   48 class cell     52 max subkey name  56 max subkey class        60 max value name
//   64 max value data 68 work var         72 name length (bytes)     74 class length (bytes)
//   76 name (compressed when flag 0x0020 is set, else UTF-16LE)
//
// The stored maxima (52-64) are not read: they can be stale, so the backend works them out
// from the records themselves.
#include <cstdint>

#include "hive/hive_file.h"
#include "hive/hive_name.h"

inline constexpr std::size_t kKeyNodeFixedSize = 76;
inline constexpr std::size_t kKeyNameLengthAt = 72;
inline constexpr std::uint16_t kKeyCompressedName = 0x0020;
inline constexpr std::uint16_t kKeyPredefinedHandle = 0x0040;  ///< value count holds a handle

struct KeyNode {
  std::uint16_t flags = 0;
  std::uint64_t lastWriteTime = 0;
  std::uint32_t parent = kNoCell;
  std::uint32_t subkeyCount = 0;
  std::uint32_t subkeyList = kNoCell;
  std::uint32_t valueCount = 0;   ///< 0 for a predefined-handle key
  std::uint32_t valueList = kNoCell;
  std::uint32_t classCell = kNoCell;
  std::uint16_t classLength = 0;  ///< bytes
  HiveName name;
};

/// Parses a key node from a cell payload. BadRecord (`out` untouched) for another signature, a
/// payload too short for the fixed part or for the name, or a UTF-16 name of odd length.
[[nodiscard]] HiveStatus readKeyNode(Bytes payload, KeyNode& out);
/// The key node in the cell at `offset`: BadCell or BadRecord as cellAt and readKeyNode.
[[nodiscard]] HiveStatus readKeyNodeAt(const HiveFile& hive, std::uint32_t offset, KeyNode& out);
