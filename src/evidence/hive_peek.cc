#include "evidence/hive_peek.h"

#include "hive/value_key.h"
#include "hive/value_list.h"

namespace {

// Data of the values looked at here is short (a number, a path): more is not what is looked for.
constexpr std::uint32_t kMaxPeekedData = 64 * 1024;

}  // namespace

bool openPeek(Bytes image, HivePeek& out) {
  HivePeek peek;
  if (openHiveFile(image, peek.hive) != HiveStatus::Ok) return false;
  if (readKeyNodeAt(peek.hive, peek.hive.rootCell, peek.root) != HiveStatus::Ok) return false;
  out = std::move(peek);
  return true;
}

std::vector<KeyNode> peekSubkeys(HivePeek& peek, const KeyNode& key) {
  std::vector<KeyNode> keys;
  SubkeyList list;
  if (flattenSubkeys(peek.hive, key, peek.marks, list) != HiveStatus::Ok) return keys;
  for (std::uint32_t cell : list.keys) {
    KeyNode node;
    if (readKeyNodeAt(peek.hive, cell, node) == HiveStatus::Ok) keys.push_back(node);
  }
  return keys;
}

bool peekKey(HivePeek& peek, const KeyNode& from, std::u16string_view path, KeyNode& out) {
  KeyNode key = from;
  SubkeyList list;
  while (!path.empty()) {
    const std::size_t cut = path.find(u'\\');
    const std::u16string_view name = path.substr(0, cut);
    path = cut == std::u16string_view::npos ? std::u16string_view() : path.substr(cut + 1);
    std::size_t index = 0;
    if (flattenSubkeys(peek.hive, key, peek.marks, list) != HiveStatus::Ok ||
        !findSubkey(peek.hive, list.keys, name, 0, index) ||
        readKeyNodeAt(peek.hive, list.keys[index], key) != HiveStatus::Ok) {
      return false;
    }
  }
  out = key;
  return true;
}

bool peekValue(HivePeek& peek, const KeyNode& key, std::u16string_view name, std::uint32_t& type,
               std::vector<std::byte>& data) {
  ValueList list;
  if (readValueList(peek.hive, key, list) != HiveStatus::Ok) return false;
  for (std::uint32_t i = 0; i < list.count; ++i) {
    ValueKey value;
    ValueData where;
    if (readValueAt(peek.hive, valueCellAt(list, i), value, where) != HiveStatus::Ok) continue;
    if (!nameEqualsIgnoreCase(value.name, name)) continue;
    if (where.size > kMaxPeekedData) return false;
    std::vector<std::byte> bytes(where.size);
    copyValueData(peek.hive, where, bytes);
    type = value.type;
    data = std::move(bytes);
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
