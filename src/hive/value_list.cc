/*
 * Views a key's value list cell as 4-byte entries split at the key's value count: readValueList
 * takes those before it, valueListTail the whole ones after it.
 */
#include "hive/value_list.h"

#include "hive/cell.h"

HiveStatus readValueList(const CellReader& reader, const KeyNode& key, ValueList& out) {
  if (key.valueCount == 0) {
    out = {};
    return HiveStatus::Ok;
  }
  Bytes payload;
  if (const HiveStatus s = readCell(reader, key.valueList, payload); s != HiveStatus::Ok) return s;
  const std::size_t fits = payload.size() / 4;
  out.count = key.valueCount < fits ? key.valueCount : static_cast<std::uint32_t>(fits);
  out.entries = payload.first(std::size_t{out.count} * 4);
  return HiveStatus::Ok;
}

Bytes valueListTail(const HiveFile& hive, const KeyNode& key) {
  Bytes payload;
  if (key.valueCount == 0 || cellAt(hive, key.valueList, payload) != HiveStatus::Ok) return {};
  const std::size_t fits = payload.size() / 4;
  // Also keeps the subtraction below from wrapping; count 2 of 3 leaves 4 bytes at offset 8.
  if (key.valueCount >= fits) return {};
  return payload.subspan(std::size_t{key.valueCount} * 4, (fits - key.valueCount) * 4);
}
