/*
 * Turns a cell payload into a KeyNode; readKeyNodeAt first has cellAt find that payload. The name
 * stays a view of the payload, so the hive's bytes must outlive the node.
 */
#include "hive/key_node.h"

#include "hive/cell.h"

HiveStatus readKeyNode(Bytes payload, KeyNode& out) {
  // The size test comes first and covers the fixed-offset loads below.
  if (payload.size() < kKeyNodeFixedSize || !hasSignature(payload, "nk")) {
    return HiveStatus::BadRecord;
  }
  // Filled locally and copied out at the end, so a bad name leaves `out` untouched.
  KeyNode node;
  node.flags = loadU16(payload, 2);
  node.lastWriteTime = loadU64(payload, 4);
  node.parent = loadU32(payload, 16);
  node.subkeyCount = loadU32(payload, 20);
  node.subkeyList = loadU32(payload, 28);
  node.valueCount = loadU32(payload, 36);
  node.valueList = loadU32(payload, 40);
  node.classCell = loadU32(payload, 48);
  node.classLength = loadU16(payload, 74);
  if ((node.flags & kKeyPredefinedHandle) != 0) node.valueCount = 0;

  ByteCursor cursor{payload.subspan(kKeyNodeFixedSize)};
  // The length is in bytes; whatever follows the name is ignored.
  if (!take(cursor, loadU16(payload, kKeyNameLengthAt), node.name.bytes)) return HiveStatus::BadRecord;
  node.name.compressed = (node.flags & kKeyCompressedName) != 0;
  if (!isWholeName(node.name)) return HiveStatus::BadRecord;
  out = node;
  return HiveStatus::Ok;
}

HiveStatus readKeyNodeAt(const HiveFile& hive, std::uint32_t offset, KeyNode& out) {
  Bytes payload;
  if (const HiveStatus s = cellAt(hive, offset, payload); s != HiveStatus::Ok) return s;
  return readKeyNode(payload, out);
}
