#pragma once
// Writers of single regf records and of a one-bin hive around them, for the reader's own tests:
// every field, and every fault, goes exactly where the test puts it. Whole valid hives come from
// buildHive (support/hive_builder.h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "support/hive_builder.h"

namespace hivebuild {

using ByteVec = std::vector<std::byte>;

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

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
  std::uint64_t time = kDefaultTime;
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
struct CellWriter {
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

}  // namespace hivebuild
