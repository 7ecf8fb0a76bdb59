#pragma once
// Class name of a key: a UTF-16LE string in the cell the key node names, of the byte length the
// key node gives (the cell may be longer).
#include "hive/cell.h"
#include "hive/hive_file.h"
#include "hive/hive_name.h"
#include "hive/key_node.h"

/// The class of `key` as a UTF-16 name (empty when the key has none). BadCell or BadRecord
/// (`out` untouched) when the class cell cannot be read, is shorter than the length, or the
/// length is odd.
[[nodiscard]] HiveStatus readClassName(const CellReader& reader, const KeyNode& key, HiveName& out);
[[nodiscard]] inline HiveStatus readClassName(const HiveFile& hive, const KeyNode& key, HiveName& out) {
  return readClassName(CellReader{&hive, {}, false}, key, out);
}
