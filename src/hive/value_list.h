#pragma once
// Value list: the cell named by a key node, holding the key's value count (from the key node) of
// value key cells, 4 bytes each, in no particular order:
//
//   0  value cell(4)   4  value cell(4)   ...
#include <cstdint>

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
[[nodiscard]] HiveStatus readValueList(const HiveFile& hive, const KeyNode& key, ValueList& out);

/// The value cell at `index` (< list.count).
[[nodiscard]] inline std::uint32_t valueCellAt(const ValueList& list, std::uint32_t index) {
  return loadU32(list.entries, std::size_t{index} * 4);
}
