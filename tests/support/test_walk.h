#pragma once
// Test-only: walks a registry source the way the listing does (every key opened by its full path,
// queried, its values enumerated by index into buffers sized from the query, then its subkeys;
// the root's subkey names collected before any is visited), and records what it saw.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

inline void visit(RegistrySource& source, const std::u16string& path, Walk& walk) {
  const std::size_t at = walk.keys.size();
  walk.keys.emplace_back();
  walk.keys[at].path = path;
  KeyHandle key;
  if (openKey(source, path, key) != ERROR_SUCCESS) return;
  KeyInfo info;
  (void)queryKeyInfo(source, key, info);
  walk.keys[at].opened = true;
  walk.keys[at].info = info;
  std::vector<char16_t> name(std::size_t{info.maxValueNameLength} + 1);
  std::vector<std::byte> data(std::max<std::size_t>(std::size_t{info.maxValueDataSize} + 1, 4));
  for (std::uint32_t i = 0; i < info.valueCount; ++i) {
    std::uint32_t nameLength = 0, type = 0, dataSize = 0;
    if (enumValue(source, key, i, name, nameLength, type, data, dataSize) != ERROR_SUCCESS) {
      ++walk.keys[at].failedValues;
      continue;
    }
    walk.keys[at].values.push_back({std::u16string(name.data(), nameLength), type,
                                    std::vector<std::byte>(data.begin(), data.begin() + dataSize)});
  }
  std::vector<char16_t> subkey(std::size_t{info.maxSubkeyNameLength} + 1);
  for (std::uint32_t i = 0; i < info.subkeyCount; ++i) {
    std::uint32_t length = 0;
    if (enumSubkey(source, key, i, subkey, length) != ERROR_SUCCESS) {
      ++walk.keys[at].failedSubkeys;
      continue;
    }
    const std::u16string child(subkey.data(), length);
    walk.keys[at].subkeys.push_back(child);
    if (!path.empty()) visit(source, path + u"\\" + child, walk);
  }
  if (path.empty()) {
    const std::vector<std::u16string> children = walk.keys[at].subkeys;
    for (const std::u16string& child : children) visit(source, child, walk);
  } else {
    closeKey(source, key);
  }
}

inline Walk walkAll(RegistrySource& source) {
  Walk walk;
  visit(source, u"", walk);
  return walk;
}

}  // namespace testwalk
