#include "hive/deleted_checks.h"

namespace {

// Windows refuses key names longer than this, and the empty name belongs to the root alone.
constexpr std::size_t kMaxKeyNameLength = 255;
// Windows refuses value names longer than this.
constexpr std::size_t kMaxValueNameLength = 16383;
// A name may hold U+0000 (the native API allows it, and tools hide keys that way), but rarely
// more than a couple; runs of zeros are what unused space is mostly made of.
constexpr std::size_t kMaxZerosInName = 2;
// Last-write times outside 1980-01-01 .. 2100-01-01 (UTC) were never written by a clock: the
// bytes are not a key node.
constexpr std::uint64_t kEarliestTime = 119'600'064'000'000'000ull;
constexpr std::uint64_t kLatestTime = 157'469'184'000'000'000ull;
// The smallest cells that can hold a key node and a value key, names aside.
constexpr std::uint64_t kMinKeyCell = 4 + kKeyNodeFixedSize;
constexpr std::uint64_t kMinValueCell = 4 + kValueKeyFixedSize;
// Flags that no deleted key can carry: the hive's root (it is never deleted) and a mount point
// (never written to disk).
constexpr std::uint16_t kKeyRootOrMountFlags = 0x0004 | 0x0002;
// The only flags Windows sets on a value key: compressed name, tombstone.
constexpr std::uint16_t kKnownValueFlags = 0x0003;

std::size_t zerosIn(const HiveName& name) {
  std::size_t zeros = 0;
  const std::size_t step = name.compressed ? 1 : 2;
  for (std::size_t i = 0; i + step <= name.bytes.size(); i += step) {
    if (name.bytes[i] == std::byte{0} && (step == 1 || name.bytes[i + 1] == std::byte{0})) ++zeros;
  }
  return zeros;
}

bool holdsBackslash(const HiveName& name) {
  const std::size_t step = name.compressed ? 1 : 2;
  for (std::size_t i = 0; i + step <= name.bytes.size(); i += step) {
    if (name.bytes[i] == std::byte{'\\'} && (step == 1 || name.bytes[i + 1] == std::byte{0})) return true;
  }
  return false;
}

// An offset some cell of this hive could start at: cells are 8-aligned and inside the bins, or
// inside the tail, whose records name one another as if the bins went on.
bool cellOffsetFits(const HiveFile& hive, std::uint32_t offset) {
  return offset % kCellAlignment == 0 && offset < searchedSize(hive);
}

}  // namespace

bool plausibleDeletedKey(const HiveFile& hive, std::uint32_t cell, const KeyNode& key) {
  const std::size_t length = nameLength(key.name);
  // Names: see the limits above. A backslash cannot be in a key name: Windows takes it as a
  // path separator, so such a name would be shown as two keys.
  if (length == 0 || length > kMaxKeyNameLength) return false;
  if (zerosIn(key.name) > kMaxZerosInName || holdsBackslash(key.name)) return false;
  if (key.lastWriteTime < kEarliestTime || key.lastWriteTime >= kLatestTime) return false;
  if ((key.flags & kKeyRootOrMountFlags) != 0) return false;
  // A key is not its own parent. A parent field that names no cell at all does not tell against
  // the key: the key is judged on its own record, and listed where its chain of parents breaks.
  if (key.parent == cell) return false;
  // Counts: each subkey and each value needs a cell of its own, so no count can exceed what the
  // bins and the tail could hold; a list must be named wherever its count is not zero.
  const std::uint64_t room = searchedSize(hive);
  if (key.subkeyCount > room / kMinKeyCell || key.valueCount > room / kMinValueCell) return false;
  if (key.valueCount > 0 && !cellOffsetFits(hive, key.valueList)) return false;
  if (key.subkeyCount > 0 && !cellOffsetFits(hive, key.subkeyList)) return false;
  if (key.classLength > 0 && !cellOffsetFits(hive, key.classCell)) return false;
  return true;
}

bool plausibleDeletedValue(const HiveFile& hive, const ValueKey& value) {
  if (nameLength(value.name) > kMaxValueNameLength || zerosIn(value.name) > kMaxZerosInName) return false;
  if ((value.flags & ~kKnownValueFlags) != 0) return false;
  // Data: resident data is at most 4 bytes; other data lies in a cell of this hive and is no
  // larger than the hive (checked again, with the cells themselves, when the data is read).
  if ((value.rawSize & kDataResident) != 0) return (value.rawSize & ~kDataResident) <= kMaxResidentData;
  if (value.rawSize == 0) return true;
  return value.rawSize <= searchedSize(hive) && cellOffsetFits(hive, value.dataCell);
}
