#pragma once
// Test-only: writes small regf images byte by byte, so that the reader's tests can place every
// record, and every fault, exactly where they want it. One hive bin holds all cells.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace testimage {

using ByteVec = std::vector<std::byte>;

inline constexpr std::uint64_t kTime = 133'537'212'000'000'000ull;  // 2024-03-01 12:00:00 UTC
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

inline void putU16(ByteVec& b, std::size_t at, std::uint16_t v) {
  for (std::size_t i = 0; i < 2; ++i) b[at + i] = static_cast<std::byte>(v >> (8 * i));
}
inline void putU32(ByteVec& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::byte>(v >> (8 * i));
}
inline void putU64(ByteVec& b, std::size_t at, std::uint64_t v) {
  for (std::size_t i = 0; i < 8; ++i) b[at + i] = static_cast<std::byte>(v >> (8 * i));
}
inline void appendU16(ByteVec& b, std::uint16_t v) {
  b.resize(b.size() + 2);
  putU16(b, b.size() - 2, v);
}
inline void appendU32(ByteVec& b, std::uint32_t v) {
  b.resize(b.size() + 4);
  putU32(b, b.size() - 4, v);
}
inline void appendAscii(ByteVec& b, const char* text) {
  for (; *text != '\0'; ++text) b.push_back(static_cast<std::byte>(*text));
}

/// A name as stored: one byte per character when `compressed`, else UTF-16LE.
inline ByteVec nameBytes(std::u16string_view name, bool compressed) {
  ByteVec out;
  for (const char16_t c : name) {
    if (compressed) {
      out.push_back(static_cast<std::byte>(c));
    } else {
      appendU16(out, c);
    }
  }
  return out;
}

struct NodeFields {
  std::u16string name{};
  bool compressed = true;
  std::uint32_t parent = kNone;
  std::uint32_t subkeyCount = 0;
  std::uint32_t subkeyList = kNone;
  std::uint32_t valueCount = 0;
  std::uint32_t valueList = kNone;
  std::uint32_t classCell = kNone;
  std::uint16_t classLength = 0;
  std::uint16_t extraFlags = 0;
  std::uint64_t time = kTime;
};

/// A key node payload. The stored maxima are set to 1, wrong on purpose: the reader must not
/// trust them.
inline ByteVec keyNode(const NodeFields& f) {
  ByteVec b(76);
  const ByteVec name = nameBytes(f.name, f.compressed);
  b[0] = std::byte{'n'};
  b[1] = std::byte{'k'};
  putU16(b, 2, static_cast<std::uint16_t>((f.compressed ? 0x20 : 0) | f.extraFlags));
  putU64(b, 4, f.time);
  putU32(b, 16, f.parent);
  putU32(b, 20, f.subkeyCount);
  putU32(b, 28, f.subkeyList);
  putU32(b, 32, kNone);
  putU32(b, 36, f.valueCount);
  putU32(b, 40, f.valueList);
  putU32(b, 44, kNone);
  putU32(b, 48, f.classCell);
  for (std::size_t at = 52; at < 68; at += 4) putU32(b, at, 1);
  putU16(b, 72, static_cast<std::uint16_t>(name.size()));
  putU16(b, 74, f.classLength);
  b.insert(b.end(), name.begin(), name.end());
  return b;
}

inline ByteVec valueKey(std::u16string_view name, std::uint32_t type, std::uint32_t size,
                        std::uint32_t dataField, bool compressed = true) {
  ByteVec b;
  appendAscii(b, "vk");
  const ByteVec nameB = nameBytes(name, compressed);
  appendU16(b, static_cast<std::uint16_t>(nameB.size()));
  appendU32(b, size);
  appendU32(b, dataField);
  appendU32(b, type);
  appendU16(b, compressed ? 1 : 0);
  appendU16(b, 0);
  b.insert(b.end(), nameB.begin(), nameB.end());
  return b;
}

/// A subkey list of kind "li", "lf", "lh" or "ri" over `cells`.
inline ByteVec subkeyList(const char* kind, const std::vector<std::uint32_t>& cells) {
  ByteVec b;
  appendAscii(b, kind);
  appendU16(b, static_cast<std::uint16_t>(cells.size()));
  const bool wide = kind[1] == 'f' || kind[1] == 'h';
  for (const std::uint32_t cell : cells) {
    appendU32(b, cell);
    if (wide) appendU32(b, 0);  // hint or hash: the reader does not rely on it
  }
  return b;
}

inline ByteVec u32List(const std::vector<std::uint32_t>& items) {
  ByteVec b;
  for (const std::uint32_t v : items) appendU32(b, v);
  return b;
}

/// Cells go one after another into a single bin; offsets are relative to the bin, as in a hive.
struct Writer {
  ByteVec bins = ByteVec(32);

  /// An allocated cell with room for `payloadSize` bytes (rounded up to the 8-byte grain).
  std::uint32_t reserve(std::size_t payloadSize) {
    const auto at = static_cast<std::uint32_t>(bins.size());
    const std::size_t size = (payloadSize + 4 + 7) / 8 * 8;
    bins.resize(bins.size() + size);
    putU32(bins, at, static_cast<std::uint32_t>(-static_cast<std::int32_t>(size)));
    return at;
  }
  void fill(std::uint32_t cell, const ByteVec& payload) {
    std::memcpy(bins.data() + cell + 4, payload.data(), payload.size());
  }
  std::uint32_t add(const ByteVec& payload) {
    const std::uint32_t cell = reserve(payload.size());
    fill(cell, payload);
    return cell;
  }
  /// A file: base block, then the bin padded to a multiple of 4096 with a free cell.
  ByteVec finish(std::uint32_t rootCell, std::uint32_t minorVersion = 5) const {
    ByteVec bin = bins;
    const std::size_t size = (bin.size() + 4095) / 4096 * 4096;
    if (size > bin.size()) {
      const std::size_t at = bin.size();
      bin.resize(size);
      putU32(bin, at, static_cast<std::uint32_t>(size - at));
    }
    appendAsciiAt(bin, 0, "hbin");
    putU32(bin, 4, 0);
    putU32(bin, 8, static_cast<std::uint32_t>(size));
    ByteVec file(4096);
    appendAsciiAt(file, 0, "regf");
    putU32(file, 4, 1);
    putU32(file, 8, 1);
    putU32(file, 20, 1);
    putU32(file, 24, minorVersion);
    putU32(file, 32, 1);
    putU32(file, 36, rootCell);
    putU32(file, 40, static_cast<std::uint32_t>(size));
    file.insert(file.end(), bin.begin(), bin.end());
    return file;
  }
  static void appendAsciiAt(ByteVec& b, std::size_t at, const char* text) {
    for (std::size_t i = 0; text[i] != '\0'; ++i) b[at + i] = static_cast<std::byte>(text[i]);
  }
};

// ---- A small tree, for tests of the registry source ----

struct Value {
  std::u16string name{};
  std::uint32_t type = 1;
  ByteVec data{};
  bool compressed = true;
};

struct Key {
  std::u16string name{};
  std::vector<Key> subkeys{};
  std::vector<Value> values{};
  std::u16string className{};
  bool compressed = true;
  std::uint64_t time = kTime;
};

/// Where each record went, by key path ("" = root, "A\\B") and "path|value name".
struct Layout {
  std::map<std::u16string, std::uint32_t> keys;
  std::map<std::u16string, std::uint32_t> lists;
  std::map<std::u16string, std::uint32_t> values;
};

inline std::uint32_t writeKey(Writer& w, const Key& key, std::uint32_t parent,
                              const std::u16string& path, Layout& layout) {
  NodeFields f;
  f.name = key.name;
  f.compressed = key.compressed;
  f.parent = parent;
  f.time = key.time;
  const std::uint32_t cell = w.reserve(keyNode(f).size());
  layout.keys[path] = cell;
  std::vector<std::uint32_t> children;
  for (const Key& sub : key.subkeys) {
    children.push_back(writeKey(w, sub, cell, path.empty() ? sub.name : path + u"\\" + sub.name,
                                layout));
  }
  if (!children.empty()) {
    f.subkeyCount = static_cast<std::uint32_t>(children.size());
    f.subkeyList = w.add(subkeyList("lh", children));
    layout.lists[path] = f.subkeyList;
  }
  std::vector<std::uint32_t> values;
  for (const Value& v : key.values) {
    std::uint32_t size = static_cast<std::uint32_t>(v.data.size());
    std::uint32_t field = kNone;
    if (v.data.size() <= 4) {
      ByteVec resident(4);
      std::memcpy(resident.data(), v.data.data(), v.data.size());
      field = static_cast<std::uint32_t>(resident[0]) | static_cast<std::uint32_t>(resident[1]) << 8 |
              static_cast<std::uint32_t>(resident[2]) << 16 |
              static_cast<std::uint32_t>(resident[3]) << 24;
      size |= 0x80000000u;
    } else {
      field = w.add(v.data);
    }
    values.push_back(w.add(valueKey(v.name, v.type, size, field, v.compressed)));
    layout.values[path + u"|" + v.name] = values.back();
  }
  if (!values.empty()) {
    f.valueCount = static_cast<std::uint32_t>(values.size());
    f.valueList = w.add(u32List(values));
  }
  if (!key.className.empty()) {
    f.classCell = w.add(nameBytes(key.className, false));
    f.classLength = static_cast<std::uint16_t>(key.className.size() * 2);
  }
  w.fill(cell, keyNode(f));
  return cell;
}

struct Built {
  ByteVec bytes;
  Layout layout;
};

inline Built buildTree(const Key& root, std::uint32_t minorVersion = 5) {
  Writer w;
  Built out;
  const std::uint32_t rootCell = writeKey(w, root, kNone, u"", out.layout);
  out.bytes = w.finish(rootCell, minorVersion);
  return out;
}

/// File offset of a cell's payload field at `field` bytes into the payload.
inline std::size_t fieldAt(std::uint32_t cell, std::size_t field) { return 4096 + cell + 4 + field; }

inline ByteVec bytesOf(std::initializer_list<int> values) {
  ByteVec out;
  for (const int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

}  // namespace testimage
