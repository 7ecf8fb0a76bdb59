#include "hive/value_list.h"

#include "hive/cell.h"

HiveStatus readValueList(const HiveFile& hive, const KeyNode& key, ValueList& out) {
  if (key.valueCount == 0) {
    out = {};
    return HiveStatus::Ok;
  }
  Bytes payload;
  if (const HiveStatus s = cellAt(hive, key.valueList, payload); s != HiveStatus::Ok) return s;
  const std::size_t fits = payload.size() / 4;
  out.count = key.valueCount < fits ? key.valueCount : static_cast<std::uint32_t>(fits);
  out.entries = payload.first(std::size_t{out.count} * 4);
  return HiveStatus::Ok;
}
