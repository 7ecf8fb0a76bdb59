#include "hive/subkey_list.h"

#include "hive/cell.h"

namespace {

struct Flattener {
  const HiveFile& hive;
  CellMarks& marks;
  SubkeyList& out;
};

// Marks `cell`; false when it was marked already.
bool markOnce(CellMarks& marks, std::uint32_t cell) {
  const std::size_t unit = cell / kCellAlignment;
  std::uint64_t& word = marks.bits[unit / 64];
  const std::uint64_t bit = std::uint64_t{1} << (unit % 64);
  if ((word & bit) != 0) return false;
  word |= bit;
  marks.marked.push_back(cell);
  return true;
}

void clearMarks(CellMarks& marks) {
  for (const std::uint32_t cell : marks.marked) {
    const std::size_t unit = cell / kCellAlignment;
    marks.bits[unit / 64] &= ~(std::uint64_t{1} << (unit % 64));
  }
  marks.marked.clear();
}

void addKey(Flattener& f, std::uint32_t cell) {
  // Only real cell starts get here (the list cell was read through cellAt, and readKeyNodeAt
  // checks this one before it is marked), so the mark index is in range.
  KeyNode node;
  if (readKeyNodeAt(f.hive, cell, node) != HiveStatus::Ok) return;
  // Windows cannot make a key without a name, and its path would be its parent's.
  if (node.name.bytes.empty()) return;
  if (!markOnce(f.marks, cell)) return;
  f.out.keys.push_back(cell);
  const auto length = static_cast<std::uint32_t>(nameLength(node.name));
  if (length > f.out.maxNameLength) f.out.maxNameLength = length;
}

// Reads one list cell at `nesting` ri levels below the key; false when it cannot be read at all.
bool addList(Flattener& f, std::uint32_t cell, unsigned nesting) {
  Bytes payload;
  if (cellAt(f.hive, cell, payload) != HiveStatus::Ok || payload.size() < kListHeaderSize) return false;
  if (!markOnce(f.marks, cell)) return true;  // followed already: its keys are in
  const std::size_t count = loadU16(payload, kListCountAt);
  const Bytes items = payload.subspan(kListHeaderSize);
  std::size_t stride = kIndexItemSize;
  if (hasSignature(payload, "lf") || hasSignature(payload, "lh")) {
    stride = kHashLeafItemSize;
  } else if (!hasSignature(payload, "li") && !hasSignature(payload, "ri")) {
    return false;
  }
  if (count > items.size() / stride) return false;
  if (hasSignature(payload, "ri")) {
    if (nesting >= kMaxIndexRootNesting) return false;
    for (std::size_t i = 0; i < count; ++i) (void)addList(f, loadU32(items, i * stride), nesting + 1);
    return true;
  }
  for (std::size_t i = 0; i < count; ++i) addKey(f, loadU32(items, i * stride));
  return true;
}

}  // namespace

HiveStatus flattenSubkeys(const HiveFile& hive, const KeyNode& owner, CellMarks& marks,
                          SubkeyList& out) {
  out.keys.clear();
  out.maxNameLength = 0;
  if (owner.subkeyCount == 0) return HiveStatus::Ok;
  const std::size_t words = (hive.bins.size() / kCellAlignment + 63) / 64;
  if (marks.bits.size() != words) marks.bits.assign(words, 0);
  Flattener f{hive, marks, out};
  const bool read = addList(f, owner.subkeyList, 0);
  clearMarks(marks);
  return read ? HiveStatus::Ok : HiveStatus::BadList;
}

bool findSubkey(const HiveFile& hive, std::span<const std::uint32_t> keys,
                std::u16string_view name, std::size_t hint, std::size_t& index) {
  KeyNode node;
  if (hint < keys.size() && readKeyNodeAt(hive, keys[hint], node) == HiveStatus::Ok &&
      nameEquals(node.name, name)) {
    index = hint;
    return true;
  }
  bool found = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (readKeyNodeAt(hive, keys[i], node) != HiveStatus::Ok) continue;
    if (nameLength(node.name) != name.size()) continue;
    if (nameEquals(node.name, name)) {
      index = i;
      return true;
    }
    if (!found && nameEqualsIgnoreCase(node.name, name)) {
      index = i;
      found = true;
    }
  }
  return found;
}

bool findSubkeyExact(const HiveFile& hive, std::span<const std::uint32_t> keys,
                     std::u16string_view name, std::size_t& index) {
  KeyNode node;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (readKeyNodeAt(hive, keys[i], node) == HiveStatus::Ok && nameEquals(node.name, name)) {
      index = i;
      return true;
    }
  }
  return false;
}
