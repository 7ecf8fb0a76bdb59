/*
 * Parses a value key out of its cell payload, finds where the value's data lies, and copies that
 * data out. ValueKey and ValueData hold views of the bytes they were read from, so only
 * copyValueData copies data. It makes no size check of its own: it relies on the ranges
 * locateValueData has checked.
 */
#include "hive/value_key.h"

#include <cstring>

#include "hive/big_data.h"
#include "hive/cell.h"

HiveStatus readValueKey(Bytes payload, ValueKey& out) {
  if (payload.size() < kValueKeyFixedSize || !hasSignature(payload, "vk")) {
    return HiveStatus::BadRecord;
  }
  ValueKey value;
  value.rawSize = loadU32(payload, 4);
  value.dataCell = loadU32(payload, 8);
  value.residentField = payload.subspan(8, 4);
  value.type = loadU32(payload, 12);
  ByteCursor cursor{payload.subspan(kValueKeyFixedSize)};
  // The name is taken before the flags are read, since its length counts bytes whichever form it
  // has.
  if (!take(cursor, loadU16(payload, kValueNameLengthAt), value.name.bytes)) return HiveStatus::BadRecord;
  value.flags = loadU16(payload, 16);
  value.name.compressed = (value.flags & kValueCompressedName) != 0;
  if (!isWholeName(value.name)) return HiveStatus::BadRecord;
  out = value;
  return HiveStatus::Ok;
}

HiveStatus locateValueData(const CellReader& reader, const ValueKey& value, ValueData& out) {
  const HiveFile& hive = *reader.hive;
  ValueData data;
  if ((value.rawSize & kDataResident) != 0) {
    data.size = value.rawSize & ~kDataResident;
    // Checked before the cut below: 0x80000003 gives size 3 and the first 3 bytes of the field,
    // while a size of 5 would run past its 4.
    if (data.size > kMaxResidentData) return HiveStatus::BadData;
    data.direct = value.residentField.first(data.size);
    out = data;
    return HiveStatus::Ok;
  }
  data.size = value.rawSize;
  if (data.size == 0) {  // no data: the cell field means nothing then
    out = data;
    return HiveStatus::Ok;
  }
  Bytes payload;
  if (readCell(reader, value.dataCell, payload) != HiveStatus::Ok) return HiveStatus::BadData;
  if (usesBigData(hive, data.size) && isBigDataRecord(payload)) {
    if (locateBigData(reader, payload, data.size, data.segments) != HiveStatus::Ok) {
      return HiveStatus::BadData;
    }
    data.big = true;
  } else {
    // Also a big size whose cell is not a big-data record: some writers store it whole.
    if (payload.size() < data.size) return HiveStatus::BadData;
    // A cell may be longer than its data, so the slack after it is cut off.
    data.direct = payload.first(data.size);
  }
  out = data;
  return HiveStatus::Ok;
}

HiveStatus readValueAt(const HiveFile& hive, std::uint32_t cell, ValueKey& value, ValueData& data) {
  Bytes payload;
  if (const HiveStatus s = cellAt(hive, cell, payload); s != HiveStatus::Ok) return s;
  if (const HiveStatus s = readValueKey(payload, value); s != HiveStatus::Ok) return s;
  return locateValueData(hive, value, data);
}

void copyValueData(const CellReader& reader, const ValueData& data, std::span<std::byte> out) {
  // Empty direct data skips memcpy, whose pointers must be valid even for 0 bytes.
  if (data.big) {
    copyBigData(reader, data.segments, data.size, out);
  } else if (!data.direct.empty()) {
    std::memcpy(out.data(), data.direct.data(), data.direct.size());
  }
}
