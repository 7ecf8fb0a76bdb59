#include "hive/subkey_list.h"

#include <algorithm>

#include "hive/cell.h"

namespace {

struct Flattener {
  const HiveFile& hive;
  CellMarks& marks;
  SubkeyList& out;
};

// Where `cell` is in the set, or the empty slot where it would go.
std::size_t slotOf(const CellMarks& marks, std::uint32_t cell) {
  const std::size_t mask = marks.slots.size() - 1;
  // Cells are 8-byte aligned: spread the rest of the offset over the slots.
  std::size_t at = static_cast<std::uint32_t>((cell >> 3) * 2654435761u) >> marks.shift;
  while (marks.slots[at] != kNoCell && marks.slots[at] != cell) at = (at + 1) & mask;
  return at;
}

// At most half full, so that probes stay short.
void makeRoom(CellMarks& marks) {
  if ((marks.marked.size() + 1) * 2 <= marks.slots.size()) return;
  const std::size_t size = std::max<std::size_t>(64, marks.slots.size() * 2);
  marks.slots.assign(size, kNoCell);
  marks.shift = 32;
  for (std::size_t n = size; n > 1; n /= 2) --marks.shift;
  for (const std::uint32_t cell : marks.marked) marks.slots[slotOf(marks, cell)] = cell;
}

// Marks `cell`; false when it was marked already.
bool markOnce(CellMarks& marks, std::uint32_t cell) {
  makeRoom(marks);
  const std::size_t at = slotOf(marks, cell);
  if (marks.slots[at] == cell) return false;
  marks.slots[at] = cell;
  marks.marked.push_back(cell);
  return true;
}

// Taken out newest first: the slots a cell's search passed when it went in were filled by older
// cells, which are still there when it is looked for.
void clearMarks(CellMarks& marks) {
  if (marks.marked.size() * 4 >= marks.slots.size()) {
    std::fill(marks.slots.begin(), marks.slots.end(), kNoCell);
  } else {
    for (auto cell = marks.marked.rbegin(); cell != marks.marked.rend(); ++cell) {
      marks.slots[slotOf(marks, *cell)] = kNoCell;
    }
  }
  marks.marked.clear();
}

void addKey(Flattener& f, std::uint32_t cell) {
  // Only real cell starts get here: the list cell was read through cellAt, and readKeyNodeAt
  // checks this one before it is marked.
  KeyNode node;
  // Windows cannot make a key without a name, and its path would be its parent's.
  if (readKeyNodeAt(f.hive, cell, node) != HiveStatus::Ok || node.name.bytes.empty()) {
    f.out.incomplete = true;
    return;
  }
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
  const std::size_t stride = listItemStride(payload);
  if (stride == 0 || count > items.size() / stride) return false;
  if (hasSignature(payload, "ri")) {
    if (nesting >= kMaxIndexRootNesting) return false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!addList(f, loadU32(items, i * stride), nesting + 1)) f.out.incomplete = true;
    }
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
  out.incomplete = false;
  if (owner.subkeyCount == 0) return HiveStatus::Ok;
  Flattener f{hive, marks, out};
  const bool read = addList(f, owner.subkeyList, 0);
  clearMarks(marks);
  if (!read) out.incomplete = true;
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
