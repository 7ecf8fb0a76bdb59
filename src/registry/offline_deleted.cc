#include "registry/offline_deleted.h"

#include <algorithm>
#include <span>

#include "hive/class_name.h"
#include "hive/damaged_references.h"
#include "hive/value_key.h"
#include "hive/value_list.h"
#include "registry/spread_scan.h"

namespace {

// Appends the value at scan index `index` to the claim log. Each value is claimed once, and the
// log has room for every value: the bound only keeps a fault from writing past it.
void logClaim(DeletedState& state, std::uint32_t index) {
  if (state.claimCount < state.claims.size()) state.claims[state.claimCount++] = index;
}

// The deleted values `slot` lists, from the claim log of the hive or of the hive a view views.
std::span<const std::uint32_t> claimedValues(const OfflineHive& hive, const KeySlot& slot) {
  return std::span<const std::uint32_t>(deletedOf(hive).claims).subspan(slot.deleted.valuesFrom, slot.deleted.valueCount);
}

// Whether `record` is a record found in a damaged part, or the block of them.
bool damagedKind(const OfflineHive& hive, const KeySlot& record) {
  const std::uint32_t key = record.deleted.key;
  if (key == kNoSlot || key == kUnassociatedKey) return false;
  return key == kDamagedPartsKey || deletedOf(hive).records.keys[key].damaged;
}

// Claims for `record` the deleted values its lists name: a deleted key's own list, or the unused
// tail of a live key's list; of its own kind only.
void claimValues(OfflineHive& hive, KeySlot& record) {
  DeletedState& state = hive.deleted;
  const bool damaged = damagedKind(hive, record);
  Bytes entries;
  ValueList list;
  if (record.deleted.key == kNoSlot) {
    entries = valueListTail(hive.file, record.node);
  } else if (readValueList(deletedCellReader(hive.file, hive.deleted.records), record.node, list) == HiveStatus::Ok) {
    entries = list.entries;
  }
  for (std::size_t at = 0; at + 4 <= entries.size(); at += 4) {
    const std::size_t index = deletedValueAt(state.records, loadU32(entries, at));
    if (index == kNotFound || state.valueListed[index] != 0 || state.records.values[index].damaged != damaged) continue;
    state.valueListed[index] = 1;
    logClaim(state, static_cast<std::uint32_t>(index));
  }
}

// The deleted keys whose parent field names `cell`, of the kind `damaged`, that no key has listed yet.
void collectChildren(const OfflineHive& hive, std::uint32_t cell, bool damaged, std::vector<std::uint32_t>& out) {
  const DeletedState& state = hive.deleted;
  const auto& keys = state.records.keys;
  const auto first = std::lower_bound(state.byParent.begin(), state.byParent.end(), cell,
                                      [&keys](std::uint32_t index, std::uint32_t parent) {
                                        return keys[index].node.parent < parent;
                                      });
  for (auto it = first; it != state.byParent.end() && keys[*it].node.parent == cell; ++it) {
    if (state.keyListed[*it] == 0 && keys[*it].damaged == damaged) out.push_back(*it);
  }
}

// A block of what no key lists, of the kind `damaged`: the unassociated block (the deleted values
// nobody claimed or will claim, and, as its subkeys, each unlisted deleted key at the top of what
// is left of its chain of parents), or the same of the records found in damaged parts.
void collectLeftOver(OfflineHive& hive, KeySlot& record, bool damaged) {
  DeletedState& state = hive.deleted;
  const auto& keys = state.records.keys;
  std::vector<std::uint32_t> seen(keys.size(), 0);  // stamp: the chain walk that passed it
  std::vector<std::uint8_t> top(keys.size(), 0);
  for (std::uint32_t start = 0; start < keys.size(); ++start) {
    if (state.keyListed[start] != 0 || keys[start].damaged != damaged) continue;
    std::uint32_t at = start;
    seen[at] = start + 1;
    // Up the chain while the parent is an unlisted deleted key not met on this walk (a cycle);
    // bounded as every path is.
    for (std::size_t depth = 0; depth < kMaxKeyDepth; ++depth) {
      const std::size_t parent = deletedKeyAt(state.records, keys[at].node.parent);
      if (parent == kNotFound || state.keyListed[parent] != 0 || seen[parent] == start + 1 ||
          keys[parent].damaged != damaged) {
        break;
      }
      at = static_cast<std::uint32_t>(parent);
      seen[at] = start + 1;
    }
    top[at] = 1;
  }
  for (std::uint32_t index = 0; index < keys.size(); ++index) {
    if (top[index] != 0) record.deleted.subkeys.push_back(index);
  }
  for (std::uint32_t index = 0; index < state.valueListed.size(); ++index) {
    if (state.valueListed[index] != 0 || state.valueOfDeletedKey[index] != 0 ||
        state.records.values[index].damaged != damaged) {
      continue;
    }
    state.valueListed[index] = 1;
    logClaim(state, index);
  }
}

// What `record` lists, claimed once per opening. A view claims nothing: what it lists comes
// with the location it opened the key at.
void ensureDeleted(OfflineHive& hive, KeySlot& record) {
  if (record.deleted.ready) return;
  record.deleted.ready = true;
  record.deleted.subkeys.clear();
  record.deleted.valuesFrom = hive.deleted.claimCount;
  record.deleted.valueCount = 0;
  if (!hive.deleted.scanned) return;
  if (isLeftOverBlock(record.deleted.key)) {
    collectLeftOver(hive, record, record.deleted.key == kDamagedPartsKey);
  } else {
    collectChildren(hive, record.cell, damagedKind(hive, record), record.deleted.subkeys);
    claimValues(hive, record);
  }
  record.deleted.valueCount = hive.deleted.claimCount - record.deleted.valuesFrom;
}

std::uintptr_t openDeletedSlot(OfflineHive& hive, std::uint32_t deletedKey) {
  const std::uint32_t slot = offlineTakeSlot(hive);
  KeySlot& record = hive.keys[slot];
  resetKeySlot(record);
  record.deleted.key = deletedKey;
  record.live.descend = false;
  record.live.subkeysReady = true;  // a deleted key has no live subkeys
  if (!isLeftOverBlock(deletedKey)) {
    const DeletedKey& key = deletedOf(hive).records.keys[deletedKey];
    record.cell = key.cell;
    record.node = key.node;
  }
  return slot + 1;
}

}  // namespace

void offlineFindDeleted(OfflineHive& hive) {
  DeletedState& state = hive.deleted;
  if (!hive.open || state.scanned) return;
  state.scanned = true;
  for (KeySlot& record : hive.keys) record.deleted.ready = false;
  // The image read from a file ends with its bins: the rest of the file is read now, and only now.
  if (!hive.owned.path.empty() &&
      readHiveTail(hive.owned.path, hive.owned.stamp, hive.file.image, kBaseBlockSize + hive.file.bins.size(), state.tail)) {
    setHiveTail(hive.file, bytesOf(state.tail));
  }
  scanDeletedSpread(hive.file, state.records);
  markDamagedReferences(hive.file, state.records);
  const auto& keys = state.records.keys;
  state.byParent.resize(keys.size());
  for (std::uint32_t i = 0; i < keys.size(); ++i) state.byParent[i] = i;
  // Stable: siblings stay in ascending file offset.
  std::stable_sort(state.byParent.begin(), state.byParent.end(),
                   [&keys](std::uint32_t a, std::uint32_t b) { return keys[a].node.parent < keys[b].node.parent; });
  state.keyListed.assign(keys.size(), 0);
  state.valueListed.assign(state.records.values.size(), 0);
  state.valueOfDeletedKey.assign(state.records.values.size(), 0);
  state.claims.assign(state.records.values.size(), 0);
  state.claimCount = 0;
  const CellReader reader = deletedCellReader(hive.file, hive.deleted.records);
  for (const DeletedKey& key : keys) {
    ValueList list;
    if (readValueList(reader, key.node, list) != HiveStatus::Ok) continue;
    for (std::uint32_t i = 0; i < list.count; ++i) {
      const std::size_t index = deletedValueAt(state.records, valueCellAt(list, i));
      if (index != kNotFound && state.records.values[index].damaged == key.damaged) state.valueOfDeletedKey[index] = 1;
    }
  }
}

void offlineClaimDeleted(OfflineHive& hive, KeySlot& slot) { ensureDeleted(hive, slot); }

bool offlineTakeClaims(const OfflineHive& hive, KeySlot& slot, std::uint32_t from, std::uint32_t count) {
  if (from > deletedOf(hive).claims.size() || count > deletedOf(hive).claims.size() - from) return false;
  slot.deleted.ready = true;
  slot.deleted.subkeys.clear();
  slot.deleted.valuesFrom = from;
  slot.deleted.valueCount = count;
  return true;
}

std::uint32_t offlineOpenDeletedAt(OfflineHive& hive, std::uint32_t cell, std::uintptr_t& key) {
  const std::size_t index = deletedKeyAt(deletedOf(hive).records, cell);
  if (index == kNotFound) return ERROR_FILE_NOT_FOUND;
  key = openDeletedSlot(hive, static_cast<std::uint32_t>(index));
  return ERROR_SUCCESS;
}

void offlineAddDeletedInfo(OfflineHive& hive, KeySlot& slot, KeyInfo& info, bool subkeysOnly) {
  ensureDeleted(hive, slot);
  const DeletedRecords& records = deletedOf(hive).records;
  info.subkeyCount += static_cast<std::uint32_t>(slot.deleted.subkeys.size());
  for (const std::uint32_t index : slot.deleted.subkeys) {
    info.maxSubkeyNameLength =
        std::max(info.maxSubkeyNameLength, static_cast<std::uint32_t>(nameLength(records.keys[index].node.name)));
  }
  if (subkeysOnly) return;
  const std::span<const std::uint32_t> values = claimedValues(hive, slot);
  info.valueCount += static_cast<std::uint32_t>(values.size());
  const CellReader reader = deletedCellReader(hive.file, records);
  for (const std::uint32_t index : values) {
    const ValueKey& value = records.values[index].value;
    info.maxValueNameLength = std::max(info.maxValueNameLength, static_cast<std::uint32_t>(nameLength(value.name)));
    ValueData data;
    if (locateValueData(reader, value, data) == HiveStatus::Ok) {
      info.maxValueDataSize = std::max(info.maxValueDataSize, data.size);
    }
  }
}

void offlineDeletedKeyInfo(OfflineHive& hive, const KeySlot& slot, KeyInfo& info) {
  if (isLeftOverBlock(slot.deleted.key)) return;  // no time, no class
  info.lastWriteTime = slot.node.lastWriteTime;
  // A class is shown only while its cell is unused and intact, as the values are.
  HiveName className;
  if (readClassName(deletedCellReader(hive.file, deletedOf(hive).records), slot.node, className) != HiveStatus::Ok ||
      nameLength(className) > kClassCapacity - 1) {
    return;
  }
  appendName(className, info.className);
}

std::uint32_t offlineDeletedSubkey(OfflineHive& hive, KeySlot& slot, std::uint32_t index,
                                       std::span<char16_t> buffer, SubkeyRecord& subkey) {
  ensureDeleted(hive, slot);
  if (index >= slot.deleted.subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const HiveName& stored = hive.deleted.records.keys[slot.deleted.subkeys[index]].node.name;
  std::u16string_view name;
  if (const std::uint32_t s = copyStoredName(stored, buffer, name); s != ERROR_SUCCESS) return s;
  subkey = SubkeyRecord{name, true, hive.deleted.records.keys[slot.deleted.subkeys[index]].damaged};
  return ERROR_SUCCESS;
}

std::uint32_t offlineOpenDeleted(OfflineHive& hive, KeySlot& slot, std::uint32_t index,
                                       std::uintptr_t& subkey) {
  ensureDeleted(hive, slot);
  if (index >= slot.deleted.subkeys.size()) return ERROR_NO_MORE_ITEMS;
  const std::uint32_t deletedKey = slot.deleted.subkeys[index];
  if (hive.deleted.keyListed[deletedKey] != 0) return ERROR_FILE_NOT_FOUND;
  hive.deleted.keyListed[deletedKey] = 1;
  subkey = openDeletedSlot(hive, deletedKey);
  return ERROR_SUCCESS;
}

std::uint32_t offlineDeletedValue(OfflineHive& hive, KeySlot& slot, std::uint32_t index,
                                      std::span<char16_t> nameBuffer, std::span<std::byte> dataBuffer,
                                      ValueRecord& value) {
  ensureDeleted(hive, slot);
  const std::span<const std::uint32_t> values = claimedValues(hive, slot);
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  const DeletedRecords& records = deletedOf(hive).records;
  const ValueKey& stored = records.values[values[index]].value;
  const CellReader reader = deletedCellReader(hive.file, records);
  ValueData located;
  const bool recovered = locateValueData(reader, stored, located) == HiveStatus::Ok;
  if (recovered && located.size > dataBuffer.size()) return ERROR_MORE_DATA;
  std::u16string_view name;
  if (const std::uint32_t s = copyStoredName(stored.name, nameBuffer, name); s != ERROR_SUCCESS) return s;
  if (recovered) copyValueData(reader, located, dataBuffer);
  value = ValueRecord{name, stored.type, dataBuffer.first(recovered ? located.size : 0), true, recovered,
                      records.values[values[index]].damaged};
  return ERROR_SUCCESS;
}

std::uint32_t offlineOpenLeftOver(OfflineHive& hive, bool damaged, std::uintptr_t& key) {
  if (!hive.open || !hive.deleted.scanned) return ERROR_FILE_NOT_FOUND;
  const std::uintptr_t opened = openDeletedSlot(hive, damaged ? kDamagedPartsKey : kUnassociatedKey);
  KeySlot& slot = hive.keys[opened - 1];
  ensureDeleted(hive, slot);
  if (slot.deleted.subkeys.empty() && slot.deleted.valueCount == 0) {
    offlineReleaseSlot(hive, opened);
    return ERROR_FILE_NOT_FOUND;
  }
  key = opened;
  return ERROR_SUCCESS;
}
