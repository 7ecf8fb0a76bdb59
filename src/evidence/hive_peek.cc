#include "evidence/hive_peek.h"

#include "hive/base_block.h"
#include "hive/hive_name.h"
#include "hive/subkey_list.h"
#include "hive/value_key.h"

namespace {

// Enough for a hive's role, its profile list and a user hive's first keys; a hostile hive makes
// no lookup read more.
constexpr std::size_t kCellBudget = 100000;
// No record looked at here is larger: a bigger size is damage, or data not looked for.
constexpr std::uint32_t kMaxPeekedCell = 1u << 20;
// A list longer than this names more keys than the budget could read: the rest is left out, so
// that an ri naming one long list many times holds no more.
constexpr std::size_t kMaxListed = kCellBudget;
// Data of the values looked at here is short (a number, a path): more is not what is looked for.
constexpr std::uint32_t kMaxPeekedData = 64 * 1024;

// The payload of the allocated cell at `offset` (relative to the first bin), read from the file.
bool peekCell(HivePeek& peek, std::uint32_t offset, Bytes& payload) {
  if (peek.budget == 0 || offset % 8 != 0) return false;
  const std::uint64_t at = kBaseBlockSize + std::uint64_t{offset};
  std::array<std::byte, 4> sizeField{};
  std::size_t done = 0;
  if (at + 4 > peek.source->size || readSourceAt(*peek.source, at, sizeField, done) != 0 || done != 4) return false;
  const auto size = static_cast<std::int32_t>(loadU32(sizeField, 0));
  // Allocated cells have a negative size; INT32_MIN has no magnitude.
  if (size >= 0 || size == INT32_MIN) return false;
  const auto magnitude = static_cast<std::uint32_t>(-size);
  if (magnitude < 8 || magnitude > kMaxPeekedCell || magnitude % 8 != 0 || at + magnitude > peek.source->size) {
    return false;
  }
  std::vector<std::byte>& bytes = peek.cells.emplace_back(magnitude - 4);
  if (readSourceAt(*peek.source, at + 4, bytes, done) != 0 || done != bytes.size()) {
    peek.cells.pop_back();
    return false;
  }
  --peek.budget;
  payload = bytes;
  return true;
}

bool peekKeyNode(HivePeek& peek, std::uint32_t offset, KeyNode& out) {
  Bytes payload;
  return peekCell(peek, offset, payload) && readKeyNode(payload, out) == HiveStatus::Ok;
}

// The key node cells of the list at `offset`, an ri's leaves followed to kMaxIndexRootNesting.
void listCells(HivePeek& peek, std::uint32_t offset, unsigned depth, std::vector<std::uint32_t>& out) {
  Bytes payload;
  if (depth > kMaxIndexRootNesting || !peekCell(peek, offset, payload) || payload.size() < kListHeaderSize) return;
  const char a = static_cast<char>(payload[0]);
  const char b = static_cast<char>(payload[1]);
  const std::size_t count = loadU16(payload, kListCountAt);
  const Bytes items = payload.subspan(kListHeaderSize);
  const bool hashed = a == 'l' && (b == 'f' || b == 'h');
  const std::size_t step = hashed ? kHashLeafItemSize : kIndexItemSize;
  if (!hashed && !(b == 'i' && (a == 'l' || a == 'r'))) return;
  if (count > items.size() / step) return;
  for (std::size_t i = 0; i < count && out.size() < kMaxListed; ++i) {
    const std::uint32_t cell = loadU32(items, i * step);
    if (a == 'r') {
      listCells(peek, cell, depth + 1, out);
    } else {
      out.push_back(cell);
    }
  }
}

}  // namespace

bool openPeek(const ByteSource& source, Bytes head, HivePeek& out) {
  if (head.size() < kLogBaseBlockSize) return false;
  HivePeek peek;
  peek.source = &source;
  peek.budget = kCellBudget;
  if (!peekKeyNode(peek, readBaseBlockFields(head).rootCell, peek.root)) return false;
  out = std::move(peek);
  return true;
}

std::vector<KeyNode> peekSubkeys(HivePeek& peek, const KeyNode& key) {
  std::vector<KeyNode> keys;
  if (key.subkeyCount == 0) return keys;
  std::vector<std::uint32_t> cells;
  listCells(peek, key.subkeyList, 0, cells);
  for (std::uint32_t cell : cells) {
    KeyNode node;
    if (peekKeyNode(peek, cell, node)) keys.push_back(node);
  }
  return keys;
}

bool peekKey(HivePeek& peek, const KeyNode& from, std::u16string_view path, KeyNode& out) {
  KeyNode key = from;
  while (!path.empty()) {
    const std::size_t cut = path.find(u'\\');
    const std::u16string_view name = path.substr(0, cut);
    path = cut == std::u16string_view::npos ? std::u16string_view() : path.substr(cut + 1);
    bool found = false;
    for (const KeyNode& subkey : peekSubkeys(peek, key)) {
      if (nameEqualsIgnoreCase(subkey.name, name)) {
        key = subkey;
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  out = key;
  return true;
}

bool peekValue(HivePeek& peek, const KeyNode& key, std::u16string_view name, std::uint32_t& type,
               std::vector<std::byte>& data) {
  Bytes list;
  if (key.valueCount == 0 || !peekCell(peek, key.valueList, list)) return false;
  const std::size_t count = std::min<std::size_t>(key.valueCount, list.size() / 4);
  for (std::size_t i = 0; i < count; ++i) {
    Bytes payload;
    ValueKey value;
    if (!peekCell(peek, loadU32(list, i * 4), payload) || readValueKey(payload, value) != HiveStatus::Ok ||
        !nameEqualsIgnoreCase(value.name, name)) {
      continue;
    }
    const std::uint32_t size = value.rawSize & ~kDataResident;
    if ((value.rawSize & kDataResident) != 0) {
      if (size > kMaxResidentData) return false;
      data.assign(value.residentField.begin(), value.residentField.begin() + size);
    } else {
      Bytes stored;
      // Longer data would be big data (segments), which nothing looked for here is.
      if (size > kMaxPeekedData || !peekCell(peek, value.dataCell, stored) || stored.size() < size) return false;
      data.assign(stored.begin(), stored.begin() + size);
    }
    type = value.type;
    return true;
  }
  return false;
}

std::u16string textOfData(const std::vector<std::byte>& data) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(std::to_integer<unsigned>(data[i]) |
                                                std::to_integer<unsigned>(data[i + 1]) << 8);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

std::u16string nameOf(const KeyNode& key) {
  std::u16string name;
  appendName(key.name, name);
  return name;
}
