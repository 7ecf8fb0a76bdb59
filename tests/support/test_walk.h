#pragma once
// Test-only: walks a registry source the way the listing does (every key opened by its full path,
// queried, its values and then its subkeys enumerated by the listing's own loops; the root's
// subkey names collected before any is visited), and records what it saw.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "listing/enumerate.h"
#include "registry/source.h"

namespace testwalk {

struct SeenValue {
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::byte> data;
};

struct SeenKey {
  std::u16string path;
  bool opened = false;
  KeyInfo info;
  std::vector<SeenValue> values;
  std::vector<std::u16string> subkeys;
  std::size_t failedValues = 0;
  std::size_t failedSubkeys = 0;
};

struct Walk {
  std::vector<SeenKey> keys;  ///< in visiting order

  [[nodiscard]] const SeenKey* find(std::u16string_view path) const {
    for (const SeenKey& k : keys) {
      if (k.path == path) return &k;
    }
    return nullptr;
  }
  [[nodiscard]] std::size_t failedOpens() const {
    std::size_t n = 0;
    for (const SeenKey& k : keys) n += k.opened ? 0 : 1;
    return n;
  }
};

inline void visit(RegistrySource& source, const std::u16string& path, std::size_t depth, Walk& walk) {
  const std::size_t at = walk.keys.size();
  walk.keys.emplace_back();
  walk.keys[at].path = path;
  KeyHandle key;
  if (openKey(source, path, key) != ERROR_SUCCESS) return;
  KeyInfo info;
  (void)queryKeyInfo(source, key, info);
  walk.keys[at].opened = true;
  walk.keys[at].info = info;
  GrowBuffer<char16_t> names;
  GrowBuffer<std::byte> data;
  std::vector<SeenValue> values;
  (void)forEachValue(source, key, info, names, data, [&values](const ValueRecord& value) {
    values.push_back({std::u16string(value.name), value.type, std::vector<std::byte>(value.data.begin(), value.data.end())});
    return true;
  });
  walk.keys[at].failedValues = info.valueCount - values.size();
  walk.keys[at].values = std::move(values);
  std::vector<std::u16string> subkeys;
  (void)forEachChild(source, key, info, path.empty(), depth, names, [&](std::uint32_t, const SubkeyRecord& subkey) {
    subkeys.emplace_back(subkey.name);
    if (!path.empty()) visit(source, path + u"\\" + subkeys.back(), depth + 1, walk);
    return true;
  });
  walk.keys[at].failedSubkeys = info.subkeyCount - subkeys.size();
  walk.keys[at].subkeys = subkeys;
  if (path.empty()) {
    for (const std::u16string& child : subkeys) visit(source, child, depth + 1, walk);
  } else {
    closeKey(source, key);
  }
}

inline Walk walkAll(RegistrySource& source) {
  Walk walk;
  visit(source, u"", 0, walk);
  return walk;
}

}  // namespace testwalk
