#pragma once
// The regf record writer: each record's payload, the bin and base block framing, and a one-bin
// hive around hand-placed cells (CellWriter) for the reader's own tests, where every field and
// every fault goes exactly where the test puts it. The tree writer (buildHive, HiveWriter in
// support/hive_builder.h) lays whole valid hives out with these same records.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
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
inline void putAscii(ByteVec& b, std::size_t at, const char* text) {
  for (std::size_t i = 0; text[i] != '\0'; ++i) b[at + i] = static_cast<std::byte>(text[i]);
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
  std::uint32_t security = kNone;
  // The stored maxima are 1 unless set, wrong on purpose: the reader must not trust them.
  std::uint32_t maxSubkeyNameBytes = 1;
  std::uint32_t maxSubkeyClassBytes = 1;
  std::uint32_t maxValueNameBytes = 1;
  std::uint32_t maxValueDataBytes = 1;
};

/// A key node payload.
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
  putU32(b, 44, f.security);
  putU32(b, 48, f.classCell);
  putU32(b, 52, f.maxSubkeyNameBytes);
  putU32(b, 56, f.maxSubkeyClassBytes);
  putU32(b, 60, f.maxValueNameBytes);
  putU32(b, 64, f.maxValueDataBytes);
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

/// A subkey list of kind "li", "lf", "lh" or "ri" over `cells`. An "lf" or "lh" element holds the
/// hint or hash of `hints` beside its cell, 0 when there are none (the reader does not rely on it).
inline ByteVec subkeyList(const char* kind, const std::vector<std::uint32_t>& cells,
                          const std::vector<std::uint32_t>& hints = {}) {
  ByteVec b;
  appendAscii(b, kind);
  appendU16(b, static_cast<std::uint16_t>(cells.size()));
  const bool wide = kind[1] == 'f' || kind[1] == 'h';
  for (std::size_t i = 0; i < cells.size(); ++i) {
    appendU32(b, cells[i]);
    if (wide) appendU32(b, i < hints.size() ? hints[i] : 0);
  }
  return b;
}

/// A big data record: `segments` data segments, listed in the cell `segmentList`.
inline ByteVec bigData(std::uint16_t segments, std::uint32_t segmentList) {
  ByteVec b;
  appendAscii(b, "db");
  appendU16(b, segments);
  appendU32(b, segmentList);
  return b;
}

/// A security key whose list links and use count are given, with its descriptor.
inline ByteVec securityKey(std::uint32_t flink, std::uint32_t blink, std::uint32_t references,
                           std::span<const std::uint8_t> descriptor) {
  ByteVec b;
  appendAscii(b, "sk");
  appendU16(b, 0);
  appendU32(b, flink);
  appendU32(b, blink);
  appendU32(b, references);
  appendU32(b, static_cast<std::uint32_t>(descriptor.size()));
  for (const std::uint8_t byte : descriptor) b.push_back(static_cast<std::byte>(byte));
  return b;
}

inline ByteVec u32List(const std::vector<std::uint32_t>& items) {
  ByteVec b;
  for (const std::uint32_t v : items) appendU32(b, v);
  return b;
}

/// The header of a bin at file offset `at`, `offset` bytes after the first bin and `size` bytes long.
inline void putBinHeader(ByteVec& file, std::size_t at, std::size_t offset, std::size_t size) {
  putAscii(file, at, "hbin");
  putU32(file, at + 4, static_cast<std::uint32_t>(offset));
  putU32(file, at + 8, static_cast<std::uint32_t>(size));
  if (offset == 0) putU64(file, at + 20, kDefaultTime);  // the first bin's time backs up the base block's
}

/// Ends the bin that ends at file offset `end`: what is left of it after the file's last cell
/// becomes one free cell.
inline void closeBin(ByteVec& file, std::size_t end) {
  const std::size_t used = file.size();
  if (used >= end) return;
  file.resize(end);
  putU32(file, used, static_cast<std::uint32_t>(end - used));
}

/// The base block of a clean hive whose bins span `binsSize` bytes, with its checksum.
inline void putBaseBlock(ByteVec& file, std::uint32_t rootCell, std::size_t binsSize, std::uint32_t minorVersion) {
  putAscii(file, 0, "regf");
  putU32(file, 4, 1);  // equal sequence numbers: the hive is clean
  putU32(file, 8, 1);
  putU64(file, 12, kDefaultTime);
  putU32(file, 20, 1);
  putU32(file, 24, minorVersion);
  putU32(file, 28, 0);  // primary file
  putU32(file, 32, 1);  // direct memory load
  putU32(file, 36, rootCell);
  putU32(file, 40, static_cast<std::uint32_t>(binsSize));
  putU32(file, 44, 1);
  const ByteVec name = nameBytes(u"\\kestrun\\built.hiv", false);
  std::memcpy(file.data() + 48, name.data(), name.size());
  fixChecksum(file);
}

/// Cells go one after another into a single bin (or the next one after nextBin); offsets are
/// relative to the first bin, as in a hive.
struct CellWriter {
  ByteVec bins = ByteVec(32);
  std::vector<std::size_t> binStarts{0};

  /// Ends the current bin at the next multiple of 4096 (the rest a free cell) and starts another.
  std::uint32_t nextBin() {
    const std::size_t start = (bins.size() + 4095) / 4096 * 4096;
    if (start > bins.size()) {
      const std::size_t used = bins.size();
      bins.resize(start);
      putU32(bins, used, static_cast<std::uint32_t>(start - used));
    }
    bins.resize(start + 32);
    binStarts.push_back(start);
    return static_cast<std::uint32_t>(start);
  }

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
    const std::size_t size = (bins.size() + 4095) / 4096 * 4096;
    ByteVec file(kBinsStart + bins.size());
    std::memcpy(file.data() + kBinsStart, bins.data(), bins.size());
    closeBin(file, kBinsStart + size);
    for (std::size_t i = 0; i < binStarts.size(); ++i) {
      const std::size_t end = i + 1 < binStarts.size() ? binStarts[i + 1] : size;
      putBinHeader(file, kBinsStart + binStarts[i], binStarts[i], end - binStarts[i]);
    }
    putBaseBlock(file, rootCell, size, minorVersion);
    return file;
  }
};

}  // namespace hivebuild
