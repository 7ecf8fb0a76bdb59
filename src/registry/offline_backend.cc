#include "registry/offline_backend.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "hive/class_name.h"
#include "hive/value_key.h"
#include "hive/value_list.h"
#include "registry/hive_logs.h"
#include "registry/offline_deleted.h"
#include "registry/retained_image.h"

namespace {

std::uint32_t codeOf(HiveStatus status) {
  switch (status) {
    case HiveStatus::Ok: return ERROR_SUCCESS;
    case HiveStatus::NotAHive: return ERROR_BADDB;
    case HiveStatus::BadCell:
    case HiveStatus::BadRecord:
    case HiveStatus::BadList:
    case HiveStatus::BadData: return ERROR_REGISTRY_CORRUPT;
  }
  return ERROR_REGISTRY_CORRUPT;
}

void ensureSubkeys(OfflineHive& hive, KeySlot& record) {
  if (record.live.subkeysReady) return;
  record.live.subkeysReady = true;
  if (!record.live.descend) {
    record.live.subkeys.keys.clear();
    record.live.subkeys.maxNameLength = 0;
    record.live.subkeys.incomplete = false;
    return;
  }
  // A list that cannot be read at all leaves the key without subkeys, and says so (incomplete).
  (void)flattenSubkeys(hive.file, record.node, hive.marks, record.live.subkeys);
}

// True when a key at `child` may be entered below the keys `cells` (root first): not one of them
// (a list leading back up the path) and not deeper than Windows allows.
bool mayEnter(std::span<const std::uint32_t> cells, std::uint32_t child) {
  if (cells.size() > kMaxKeyDepth) return false;
  return std::find(cells.begin(), cells.end(), child) == cells.end();
}

// Fills a slot for the key at the end of `cells`; `node` is its key node, `parentCell` the key
// whose list it was found in.
std::uintptr_t openSlot(OfflineHive& hive, std::u16string_view path,
                        std::span<const std::uint32_t> cells, const KeyNode& node,
                        std::uint32_t parentCell) {
  const std::uint32_t slot = offlineTakeSlot(hive);
  KeySlot& record = hive.keys[slot];
  resetKeySlot(record);
  record.cell = cells.back();
  record.node = node;
  record.live.descend = node.parent == parentCell;
  record.live.path.assign(path);
  record.live.pathCells.assign(cells.begin(), cells.end());
  return slot + 1;
}

// The walk's pattern: `path` is the path of the open key in `slot`, a backslash and the name of
// one of its subkeys (usually the one it enumerated last). Sets `index` in that key's list.
bool findInOpenKey(OfflineHive& hive, std::uint32_t slot, std::u16string_view path,
                   std::size_t& index) {
  KeySlot& parent = hive.keys[slot];
  std::u16string_view name = path;
  if (!parent.live.path.empty()) {
    // memcmp: a char16_t comparison goes unit by unit, and this runs once for every key listed.
    if (path.size() <= parent.live.path.size() || path[parent.live.path.size()] != u'\\' ||
        std::memcmp(path.data(), parent.live.path.data(), parent.live.path.size() * sizeof(char16_t)) != 0) {
      return false;
    }
    name = path.substr(parent.live.path.size() + 1);
  }
  ensureSubkeys(hive, parent);
  const std::vector<std::uint32_t>& keys = liveSubkeys(parent).keys;
  KeyNode node;
  // Exact match on the last enumerated name first: that also finds a name holding a backslash.
  if (parent.live.lastEnumerated < keys.size() &&
      readKeyNodeAt(hive.file, keys[parent.live.lastEnumerated], node) == HiveStatus::Ok &&
      nameEquals(node.name, name)) {
    index = parent.live.lastEnumerated;
    return true;
  }
  if (name.find(u'\\') != std::u16string_view::npos) return false;
  if (!findSubkey(hive.file, keys, name, parent.live.findHint, index)) return false;
  parent.live.findHint = static_cast<std::uint32_t>(index + 1);
  return true;
}

std::uint32_t openFromSlot(OfflineHive& hive, std::uint32_t slot, std::size_t index,
                           std::u16string_view path, std::uintptr_t& key) {
  const KeySlot& parent = hive.keys[slot];
  const std::uint32_t child = liveSubkeys(parent).keys[index];
  KeyNode node;
  if (!mayEnter(parent.live.pathCells, child)) return ERROR_FILE_NOT_FOUND;
  if (readKeyNodeAt(hive.file, child, node) != HiveStatus::Ok) return ERROR_REGISTRY_CORRUPT;
  std::vector<std::uint32_t>& cells = hive.scratchCells;
  cells.assign(parent.live.pathCells.begin(), parent.live.pathCells.end());
  cells.push_back(child);
  key = openSlot(hive, path, cells, node, parent.cell);
  return ERROR_SUCCESS;
}

// Resolves `path` one component at a time from the root.
std::uint32_t openByPath(OfflineHive& hive, std::u16string_view path, std::uintptr_t& key) {
  std::vector<std::uint32_t>& cells = hive.scratchCells;
  cells.assign(1, hive.file.rootCell);
  KeyNode node = hive.keys[0].node;
  std::uint32_t parentCell = kNoCell;
  bool descend = true;
  std::u16string_view rest = path;
  for (bool first = true;; first = false) {
    if (!descend) return ERROR_FILE_NOT_FOUND;
    const std::vector<std::uint32_t>* keys = &hive.scratchList.keys;
    std::size_t hint = 0;
    if (first) {
      ensureSubkeys(hive, hive.keys[0]);
      keys = &liveSubkeys(hive.keys[0]).keys;
      hint = hive.keys[0].live.findHint;
    } else {
      (void)flattenSubkeys(hive.file, node, hive.marks, hive.scratchList);
    }
    const std::size_t cut = rest.find(u'\\');
    bool last = cut == std::u16string_view::npos;
    std::size_t index = 0;
    // No Windows key has a backslash in its name, but a damaged hive may: such a name is taken
    // whole when it is exactly the rest of the path.
    if (!last && findSubkeyExact(hive.file, *keys, rest, index)) {
      last = true;
    } else if (!findSubkey(hive.file, *keys, last ? rest : rest.substr(0, cut), hint, index)) {
      return ERROR_FILE_NOT_FOUND;
    }
    if (first) hive.keys[0].live.findHint = static_cast<std::uint32_t>(index + 1);
    const std::uint32_t child = (*keys)[index];
    if (!mayEnter(cells, child)) return ERROR_FILE_NOT_FOUND;
    KeyNode childNode;
    if (readKeyNodeAt(hive.file, child, childNode) != HiveStatus::Ok) return ERROR_REGISTRY_CORRUPT;
    parentCell = cells.back();
    descend = childNode.parent == parentCell;
    node = childNode;
    cells.push_back(child);
    if (last) break;
    rest = rest.substr(cut + 1);
  }
  key = openSlot(hive, path, cells, node, parentCell);
  return ERROR_SUCCESS;
}

// Makes the key table hold the root alone, `root` being its key node in `hive.file`; the hive is
// open then.
void openRootSlot(OfflineHive& hive, const KeyNode& root) {
  hive.keys.assign(1, KeySlot{});
  hive.freeSlots.clear();
  hive.lastEnumSlot = kNoSlot;
  KeySlot& record = hive.keys[0];
  resetKeySlot(record);
  record.cell = hive.file.rootCell;
  record.node = root;
  record.live.pathCells.assign(1, hive.file.rootCell);
  hive.open = true;
}

std::uint32_t attachImage(OfflineHive& hive, std::span<const std::byte> image) {
  HiveFile file;
  if (const HiveStatus s = openHiveFile(image, file); s != HiveStatus::Ok) return codeOf(s);
  KeyNode root;
  if (readKeyNodeAt(file, file.rootCell, root) != HiveStatus::Ok) return ERROR_BADDB;
  hive.file = std::move(file);
  openRootSlot(hive, root);
  return ERROR_SUCCESS;
}

// The values' counts and maxima, the time and the class of a live key. The maxima come from the
// records, not from the key node's stored fields, which can be stale; a value whose data cannot be
// read counts for nothing (it fails when enumerated anyway), and it, like a value list that cannot
// be read, makes the values incomplete.
std::uint32_t queryLiveKeyInfo(OfflineHive& hive, std::uint32_t slot, KeyInfo& info) {
  const KeySlot& record = hive.keys[slot];
  info.lastWriteTime = record.node.lastWriteTime;
  ValueList list;
  hive.locatedSlot = kNoSlot;
  if (readValueList(hive.file, record.node, list) != HiveStatus::Ok) {
    info.valuesIncomplete = true;
  } else {
    info.valueCount = list.count;
    // What is read here is kept for the enumeration that follows the query.
    const bool keep = list.count <= kMaxLocatedValues;
    if (keep) hive.located.resize(list.count);
    LocatedValue scratch;
    for (std::uint32_t i = 0; i < list.count; ++i) {
      LocatedValue& value = keep ? hive.located[i] : scratch;
      value.status = readValueAt(hive.file, valueCellAt(list, i), value.key, value.data);
      if (value.status != HiveStatus::Ok) {
        info.valuesIncomplete = true;
        continue;
      }
      info.maxValueNameLength =
          std::max(info.maxValueNameLength, static_cast<std::uint32_t>(nameLength(value.key.name)));
      info.maxValueDataSize = std::max(info.maxValueDataSize, value.data.size);
    }
    if (keep) hive.locatedSlot = slot;
  }
  HiveName className;
  if (readClassName(hive.file, record.node, className) != HiveStatus::Ok) return ERROR_REGISTRY_CORRUPT;
  // A class too long for the caller's buffer is left out, as the platform's query reports it;
  // the counts and maxima stay, so the key's values and subkeys are still listed.
  if (nameLength(className) > kClassCapacity - 1) return ERROR_MORE_DATA;
  appendName(className, info.className);
  return ERROR_SUCCESS;
}

}  // namespace

std::uint32_t offlineOpenHive(OfflineHive& hive, std::u16string_view path, bool withLogs,
                             HiveOpenReport& report) {
  offlineCloseHive(hive);
  FileImage opened;
  if (!takeRetainedImage(hive.retained, path, withLogs, opened)) {
    if (const HiveStatus s = readHiveImage(path, opened.image, opened.stamp); s != HiveStatus::Ok) return codeOf(s);
    if (withLogs) replayHiveLogs(path, opened.image, report);
    opened.path.assign(path);
    opened.withLogs = withLogs;
  }
  if (const std::uint32_t status = attachImage(hive, bytesOf(opened.image)); status != ERROR_SUCCESS) return status;
  hive.owned = std::move(opened);
  return ERROR_SUCCESS;
}

std::uint32_t offlineOpenHiveImage(OfflineHive& hive, std::span<const std::byte> image) {
  offlineCloseHive(hive);
  return attachImage(hive, image);
}

void offlineCloseHive(OfflineHive& hive) {
  FileImage kept = std::move(hive.retained);
  retainImage(hive.owned, kept);
  hive = OfflineHive{};
  hive.retained = std::move(kept);
}

std::uint32_t offlineOpenKey(OfflineHive& hive, std::u16string_view path, std::uintptr_t& key) {
  if (!hive.open) return ERROR_INVALID_HANDLE;
  if (path.empty()) {
    key = kHiveRootHandle;
    return ERROR_SUCCESS;
  }
  if (path.size() >= kMaxKeyDepth &&
      static_cast<std::size_t>(std::count(path.begin(), path.end(), u'\\')) >= kMaxKeyDepth) {
    return ERROR_FILE_NOT_FOUND;
  }
  const std::uint32_t last = hive.lastEnumSlot;
  std::size_t index = 0;
  if (last != kNoSlot && findInOpenKey(hive, last, path, index)) {
    return openFromSlot(hive, last, index, path, key);
  }
  return openByPath(hive, path, key);
}

std::uint32_t offlineQuerySubkeyInfo(OfflineHive& hive, std::uintptr_t key, KeyInfo& info) {
  info.subkeyCount = 0;
  info.maxSubkeyNameLength = 0;
  info.subkeysIncomplete = false;
  KeySlot* record = offlineSlotOf(hive, key);
  if (record == nullptr) return ERROR_INVALID_HANDLE;
  ensureSubkeys(hive, *record);
  const SubkeyList& subkeys = liveSubkeys(*record);
  info.subkeyCount = static_cast<std::uint32_t>(subkeys.keys.size());
  info.maxSubkeyNameLength = subkeys.maxNameLength;
  info.subkeysIncomplete = subkeys.incomplete;
  offlineAddDeletedInfo(hive, *record, info, true);
  return ERROR_SUCCESS;
}

namespace {

std::uint32_t queryInfo(OfflineHive& hive, std::uintptr_t key, KeyInfo& info, bool withSubkeys) {
  info.subkeyCount = info.maxSubkeyNameLength = info.valueCount = 0;
  info.maxValueNameLength = info.maxValueDataSize = 0;
  info.lastWriteTime = 0;
  info.subkeysIncomplete = info.valuesIncomplete = false;
  info.className.clear();  // in place: the caller's class buffer is reused from key to key
  KeySlot* record = offlineSlotOf(hive, key);
  if (record == nullptr) return ERROR_INVALID_HANDLE;
  if (withSubkeys) {
    ensureSubkeys(hive, *record);
    const SubkeyList& subkeys = liveSubkeys(*record);
    info.subkeyCount = static_cast<std::uint32_t>(subkeys.keys.size());
    info.maxSubkeyNameLength = subkeys.maxNameLength;
    info.subkeysIncomplete = subkeys.incomplete;
  }
  std::uint32_t status = ERROR_SUCCESS;
  if (record->deleted.key != kNoSlot) {
    offlineDeletedKeyInfo(hive, *record, info);
  } else {
    status = queryLiveKeyInfo(hive, static_cast<std::uint32_t>(key - 1), info);
  }
  offlineAddDeletedInfo(hive, *record, info, false);
  if (!withSubkeys) info.subkeyCount = info.maxSubkeyNameLength = 0;
  return status;
}

}  // namespace

std::uint32_t offlineQueryKeyInfo(OfflineHive& hive, std::uintptr_t key, KeyInfo& info) {
  return queryInfo(hive, key, info, true);
}

std::uint32_t offlineQueryOwnKeyInfo(OfflineHive& hive, std::uintptr_t key, KeyInfo& info) {
  return queryInfo(hive, key, info, false);
}

std::uint32_t offlineEnumSubkey(OfflineHive& hive, std::uintptr_t key, std::uint32_t index,
                                std::span<char16_t> buffer, SubkeyRecord& subkey) {
  KeySlot* record = offlineSlotOf(hive, key);
  if (record == nullptr) return ERROR_INVALID_HANDLE;
  ensureSubkeys(hive, *record);
  const std::vector<std::uint32_t>& keys = liveSubkeys(*record).keys;
  const std::size_t live = keys.size();
  if (index >= live) return offlineDeletedSubkey(hive, *record, static_cast<std::uint32_t>(index - live), buffer, subkey);
  KeyNode node;
  if (readKeyNodeAt(hive.file, keys[index], node) != HiveStatus::Ok) {
    return ERROR_REGISTRY_CORRUPT;
  }
  std::u16string_view name;
  if (const std::uint32_t s = copyStoredName(node.name, buffer, name); s != ERROR_SUCCESS) return s;
  subkey = SubkeyRecord{name, false};
  record->live.lastEnumerated = index;
  hive.lastEnumSlot = static_cast<std::uint32_t>(key - 1);
  return ERROR_SUCCESS;
}

std::uint32_t offlineOpenDeletedSubkey(OfflineHive& hive, std::uintptr_t key, std::uint32_t index,
                                       std::uintptr_t& subkey) {
  KeySlot* record = offlineSlotOf(hive, key);
  if (record == nullptr) return ERROR_INVALID_HANDLE;
  ensureSubkeys(hive, *record);
  const std::size_t live = liveSubkeys(*record).keys.size();
  if (index < live) return ERROR_FILE_NOT_FOUND;  // a live subkey is opened by its path
  return offlineOpenDeleted(hive, *record, static_cast<std::uint32_t>(index - live), subkey);
}

namespace {

// Hands over the live value `stored`, its data at `where`.
std::uint32_t giveLiveValue(const OfflineHive& hive, const ValueKey& stored, const ValueData& where,
                            std::span<char16_t> nameBuffer, std::span<std::byte> dataBuffer, ValueRecord& value) {
  if (where.size > dataBuffer.size()) return ERROR_MORE_DATA;
  std::u16string_view name;
  if (const std::uint32_t s = copyStoredName(stored.name, nameBuffer, name); s != ERROR_SUCCESS) return s;
  copyValueData(hive.file, where, dataBuffer);
  value = ValueRecord{name, stored.type, dataBuffer.first(where.size), false, true};
  return ERROR_SUCCESS;
}

// The value at `index` of the key whose query located its live values just before.
std::uint32_t enumLocatedValue(OfflineHive& hive, KeySlot& record, std::uint32_t index,
                               std::span<char16_t> nameBuffer, std::span<std::byte> dataBuffer, ValueRecord& value) {
  const auto live = static_cast<std::uint32_t>(hive.located.size());
  if (index >= live) return offlineDeletedValue(hive, record, index - live, nameBuffer, dataBuffer, value);
  const LocatedValue& found = hive.located[index];
  if (found.status != HiveStatus::Ok) return ERROR_REGISTRY_CORRUPT;
  return giveLiveValue(hive, found.key, found.data, nameBuffer, dataBuffer, value);
}

// The value at `index` of a key whose values are read again from its list. A deleted key's
// values are all deleted ones; a live list that cannot be read has none, and its failure is
// reported where the values end.
std::uint32_t enumListedValue(OfflineHive& hive, KeySlot& record, std::uint32_t index,
                              std::span<char16_t> nameBuffer, std::span<std::byte> dataBuffer, ValueRecord& value) {
  ValueList list;
  HiveStatus listStatus = HiveStatus::Ok;
  if (record.deleted.key == kNoSlot) listStatus = readValueList(hive.file, record.node, list);
  const std::uint32_t live = listStatus == HiveStatus::Ok ? list.count : 0;
  if (index >= live) {
    const std::uint32_t status = offlineDeletedValue(hive, record, index - live, nameBuffer, dataBuffer, value);
    return status == ERROR_NO_MORE_ITEMS && listStatus != HiveStatus::Ok ? codeOf(listStatus) : status;
  }
  ValueKey stored;
  ValueData where;
  if (readValueAt(hive.file, valueCellAt(list, index), stored, where) != HiveStatus::Ok) return ERROR_REGISTRY_CORRUPT;
  return giveLiveValue(hive, stored, where, nameBuffer, dataBuffer, value);
}

}  // namespace

std::uint32_t offlineEnumValue(OfflineHive& hive, std::uintptr_t key, std::uint32_t index,
                               std::span<char16_t> nameBuffer, std::span<std::byte> dataBuffer,
                               ValueRecord& value) {
  KeySlot* record = offlineSlotOf(hive, key);
  if (record == nullptr) return ERROR_INVALID_HANDLE;
  if (hive.locatedSlot == key - 1) return enumLocatedValue(hive, *record, index, nameBuffer, dataBuffer, value);
  return enumListedValue(hive, *record, index, nameBuffer, dataBuffer, value);
}

void offlineCloseKey(OfflineHive& hive, std::uintptr_t key) { offlineReleaseSlot(hive, key); }

std::uint32_t offlineOpenView(OfflineHive& view, const OfflineHive& from) {
  offlineCloseHive(view);
  if (!from.open) return ERROR_INVALID_HANDLE;
  // The copy shares the cell index (hive_file.h, SelfFillingCellIndex) and the tail the scan read.
  view.file = from.file;
  view.viewed = &deletedOf(from);
  openRootSlot(view, from.keys[0].node);
  return ERROR_SUCCESS;
}

std::uint32_t offlineKeyLocation(OfflineHive& hive, std::uintptr_t key, KeyLocation& location) {
  KeySlot* record = offlineSlotOf(hive, key);
  if (record == nullptr || isLeftOverBlock(record->deleted.key)) return ERROR_INVALID_HANDLE;
  offlineClaimDeleted(hive, *record);
  const bool deleted = record->deleted.key != kNoSlot;
  location = KeyLocation{.cell = record->cell,
                         .valueCount = (deleted ? 0 : record->node.valueCount) + record->deleted.valueCount,
                         .deleted = deleted,
                         .claimsFrom = record->deleted.valuesFrom,
                         .claimsCount = record->deleted.valueCount};
  return ERROR_SUCCESS;
}

std::uint32_t offlineOpenKeyAt(OfflineHive& hive, const KeyLocation& location, std::uintptr_t& key) {
  if (!hive.open) return ERROR_INVALID_HANDLE;
  std::uintptr_t opened = 0;
  if (location.deleted) {
    if (const std::uint32_t s = offlineOpenDeletedAt(hive, location.cell, opened); s != ERROR_SUCCESS) return s;
  } else {
    KeyNode node;
    if (readKeyNodeAt(hive.file, location.cell, node) != HiveStatus::Ok) return ERROR_REGISTRY_CORRUPT;
    const std::uint32_t cells[] = {location.cell};
    opened = openSlot(hive, {}, cells, node, node.parent);
    hive.keys[opened - 1].live.subkeysReady = true;  // the subkeys are not this opening's business
  }
  if (!offlineTakeClaims(hive, hive.keys[opened - 1], location.claimsFrom, location.claimsCount)) {
    offlineReleaseSlot(hive, opened);
    return ERROR_FILE_NOT_FOUND;
  }
  key = opened;
  return ERROR_SUCCESS;
}

std::uint32_t offlineShareKey(OfflineHive& hive, std::uintptr_t key, SharedKey& shared) {
  KeySlot* record = offlineSlotOf(hive, key);
  if (record == nullptr || record->deleted.key != kNoSlot) return ERROR_INVALID_HANDLE;
  ensureSubkeys(hive, *record);
  LiveKeyPart& live = record->live;
  // The list moves to where both readers hold it, so sharing the key again costs nothing.
  if (!live.shared) live.shared = std::make_shared<const SubkeyList>(std::move(live.subkeys));
  shared = SharedKey{.cell = record->cell,
                     .path = live.path,
                     .pathCells = live.pathCells,
                     .descend = live.descend,
                     .subkeys = live.shared};
  return ERROR_SUCCESS;
}

std::uint32_t offlineOpenSharedKey(OfflineHive& hive, const SharedKey& shared, std::uintptr_t& key) {
  if (!hive.open || !shared.subkeys || shared.pathCells.empty() || shared.pathCells.back() != shared.cell) {
    return ERROR_INVALID_HANDLE;
  }
  KeyNode node;
  if (readKeyNodeAt(hive.file, shared.cell, node) != HiveStatus::Ok) return ERROR_REGISTRY_CORRUPT;
  const std::uint32_t slot = offlineTakeSlot(hive);
  KeySlot& record = hive.keys[slot];
  resetKeySlot(record);
  record.cell = shared.cell;
  record.node = node;
  LiveKeyPart& live = record.live;
  live.descend = shared.descend;
  live.path = shared.path;
  live.pathCells = shared.pathCells;
  live.subkeysReady = true;
  live.shared = shared.subkeys;
  key = slot + 1;
  return ERROR_SUCCESS;
}
