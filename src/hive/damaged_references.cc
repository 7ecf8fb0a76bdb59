#include "hive/damaged_references.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "hive/cell.h"
#include "hive/key_node.h"
#include "hive/subkey_list.h"
#include "hive/value_list.h"

namespace {

// Where live cells cannot be read but the scan looks for records: the tail, an unreadable range.
// The scan finds a record at its signature, 4 bytes past its cell, which may start just before.
bool searchedAsTail(const HiveFile& hive, std::uint32_t cell) {
  const std::uint64_t found = std::uint64_t{cell} + 4;
  return found >= hive.bins.size() || hive.binOfPage[static_cast<std::size_t>(found / kBinAlignment)] == kUnreadablePage;
}

struct LiveWalk {
  const HiveFile& hive;
  std::vector<bool> seen;                 ///< per 8 bytes of the bins: a key or list cell followed
  std::vector<std::uint32_t> pending;     ///< live key cells still to visit
  std::vector<std::uint32_t> namedKeys;   ///< key cells named from live lists, where records are searched
  std::vector<std::uint32_t> namedValues;
};

bool firstVisit(LiveWalk& walk, std::uint32_t cell) {
  if (cell >= walk.hive.bins.size()) return false;
  const std::size_t unit = cell / kCellAlignment;
  if (walk.seen[unit]) return false;
  walk.seen[unit] = true;
  return true;
}

// The key cells a readable subkey list names, readable or not (the flattened list keeps only
// the readable ones).
void followList(LiveWalk& walk, std::uint32_t list, unsigned depth) {
  Bytes payload;
  if (!firstVisit(walk, list) || cellAt(walk.hive, list, payload) != HiveStatus::Ok) return;
  if (payload.size() < kListHeaderSize) return;
  const bool index = hasSignature(payload, "ri");
  const std::size_t item = listItemStride(payload);
  if (item == 0) return;
  const std::size_t count = std::min<std::size_t>(loadU16(payload, kListCountAt), (payload.size() - kListHeaderSize) / item);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t cell = loadU32(payload, kListHeaderSize + i * item);
    if (index) {
      if (depth < kMaxIndexRootNesting) followList(walk, cell, depth + 1);
    } else if (searchedAsTail(walk.hive, cell)) {
      walk.namedKeys.push_back(cell);
    } else {
      walk.pending.push_back(cell);
    }
  }
}

void visitKey(LiveWalk& walk, std::uint32_t cell) {
  KeyNode node;
  if (!firstVisit(walk, cell) || readKeyNodeAt(walk.hive, cell, node) != HiveStatus::Ok) return;
  if (node.subkeyCount > 0) followList(walk, node.subkeyList, 0);
  ValueList values;
  if (readValueList(walk.hive, node, values) != HiveStatus::Ok) return;
  for (std::uint32_t i = 0; i < values.count; ++i) {
    const std::uint32_t value = valueCellAt(values, i);
    if (searchedAsTail(walk.hive, value)) walk.namedValues.push_back(value);
  }
}

// The key node that follows the size field at `cell`, in the bins or the tail, read up to the end
// of that area whatever the size field says.
bool keyNodeAfterSizeField(const HiveFile& hive, std::uint32_t cell, KeyNode& node) {
  const bool inTail = cell >= hive.bins.size();
  const Bytes area = inTail ? hive.tail : hive.bins;
  const std::size_t at = cell - (inTail ? hive.bins.size() : 0);
  if (at >= area.size() || area.size() - at < 4) return false;
  return readKeyNode(area.subspan(at + 4), node) == HiveStatus::Ok;
}

}  // namespace

void markDamagedReferences(const HiveFile& hive, DeletedRecords& records) {
  const auto doubtful = [&hive](const auto& record) { return !record.damaged && searchedAsTail(hive, record.cell); };
  if (std::none_of(records.keys.begin(), records.keys.end(), doubtful) &&
      std::none_of(records.values.begin(), records.values.end(), doubtful)) {
    return;
  }
  LiveWalk walk{hive, std::vector<bool>(hive.bins.size() / kCellAlignment, false), {}, {}, {}};
  walk.pending.push_back(hive.rootCell);
  while (!walk.pending.empty()) {
    const std::uint32_t cell = walk.pending.back();
    walk.pending.pop_back();
    visitKey(walk, cell);
  }
  for (const std::uint32_t value : walk.namedValues) {
    if (const std::size_t at = deletedValueAt(records, value); at != kNotFound) records.values[at].damaged = true;
  }
  // What a named key owns where the scan searched is damaged with it: its values, and the keys
  // whose parent it is.
  std::vector<std::uint32_t> byParent(records.keys.size());
  for (std::uint32_t i = 0; i < byParent.size(); ++i) byParent[i] = i;
  std::stable_sort(byParent.begin(), byParent.end(), [&records](std::uint32_t a, std::uint32_t b) {
    return records.keys[a].node.parent < records.keys[b].node.parent;
  });
  std::vector<std::uint32_t> owners = std::move(walk.namedKeys);
  std::unordered_set<std::uint32_t> followed;
  const CellReader reader = deletedCellReader(hive, records);
  while (!owners.empty()) {
    const std::uint32_t cell = owners.back();
    owners.pop_back();
    if (!followed.insert(cell).second) continue;
    // A key whose cell size was hit is no record of the scan, but what it names can be.
    KeyNode node;
    if (const std::size_t at = deletedKeyAt(records, cell); at != kNotFound) {
      records.keys[at].damaged = true;
      node = records.keys[at].node;
    } else if (!keyNodeAfterSizeField(hive, cell, node)) {
      continue;
    }
    ValueList values;
    if (readValueList(reader, node, values) == HiveStatus::Ok) {
      for (std::uint32_t i = 0; i < values.count; ++i) {
        const std::size_t value = deletedValueAt(records, valueCellAt(values, i));
        if (value != kNotFound && searchedAsTail(hive, records.values[value].cell)) records.values[value].damaged = true;
      }
    }
    auto child = std::lower_bound(byParent.begin(), byParent.end(), cell, [&records](std::uint32_t i, std::uint32_t at) {
      return records.keys[i].node.parent < at;
    });
    for (; child != byParent.end() && records.keys[*child].node.parent == cell; ++child) {
      if (searchedAsTail(hive, records.keys[*child].cell)) owners.push_back(records.keys[*child].cell);
    }
  }
}
