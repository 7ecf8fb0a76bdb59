#pragma once
// Value list: the cell named by a key node, holding the key's value count (from the key node) of
// value key cells, 4 bytes each, in no particular order:
//
//   0  value cell(4)   4  value cell(4)   ...
#include <cstdint>

#include "hive/cell.h"
#include "hive/hive_file.h"
#include "hive/key_node.h"

struct ValueList {
  Bytes entries;
  std::uint32_t count = 0;
};

/// The value list of `key`. A key with a value count of 0 has an empty list whatever its list
/// cell says. A count larger than the list cell holds is cut to the entries the cell has: the cell
/// is the authority on what exists, and the values in it stay readable. BadCell (`out` untouched)
/// when the list cell cannot be read.
[[nodiscard]] HiveStatus readValueList(const CellReader& reader, const KeyNode& key, ValueList& out);
[[nodiscard]] inline HiveStatus readValueList(const HiveFile& hive, const KeyNode& key, ValueList& out) {
  return readValueList(CellReader{&hive, {}, false}, key, out);
}

/// The entries of `key`'s value list cell past its value count, whole entries only: the unused
/// tail, where a value removed last from the list may still be named. Empty when the key has no
/// values or its list cannot be read.
[[nodiscard]] Bytes valueListTail(const HiveFile& hive, const KeyNode& key);

/// The value cell at `index` (< list.count).
[[nodiscard]] inline std::uint32_t valueCellAt(const ValueList& list, std::uint32_t index) {
  return loadU32(list.entries, std::size_t{index} * 4);
}
