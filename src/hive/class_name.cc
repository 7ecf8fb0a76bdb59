/*
 * Reads a key's class name through a local, so a failure at any step leaves `out` as it was.
 */
#include "hive/class_name.h"

#include "hive/cell.h"

HiveStatus readClassName(const CellReader& reader, const KeyNode& key, HiveName& out) {
  // With length zero, classCell is not read, whatever it holds.
  if (key.classLength == 0) {
    out = {};
    return HiveStatus::Ok;
  }
  Bytes payload;
  if (const HiveStatus s = readCell(reader, key.classCell, payload); s != HiveStatus::Ok) return s;
  ByteCursor cursor{payload};
  HiveName name;
  if (!take(cursor, key.classLength, name.bytes) || !isWholeName(name)) return HiveStatus::BadRecord;
  out = name;
  return HiveStatus::Ok;
}
