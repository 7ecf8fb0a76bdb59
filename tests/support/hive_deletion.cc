/*
 * Edits a built hive the way deletion does: cells are marked free and merged with free neighbours,
 * while lists and counts in the surviving records are adjusted. The Layout supplies the offsets of
 * the records to unlink, and deletion drops entries from it so later calls see what is left.
 * Freeing rewrites size fields only, so deleted records keep their payload until reuseCell
 * overwrites it. Further functions place cells at chosen spots or stretch one over its neighbour.
 */
#include "support/hive_deletion.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace hivebuild {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The sign carries the state: negative for a cell in use, positive for a free one. Hence the
// signed read here and the absolute value in cellSize.
std::int32_t sizeField(const std::vector<std::byte>& bytes, std::uint32_t cell) {
  return static_cast<std::int32_t>(getU32(bytes, kBinsStart + cell));
}

std::uint32_t cellSize(const std::vector<std::byte>& bytes, std::uint32_t cell) {
  return static_cast<std::uint32_t>(std::abs(sizeField(bytes, cell)));
}

// [begin, end) of the bin holding `cell`, as offsets relative to the first bin.
void binOf(const std::vector<std::byte>& bytes, std::uint32_t cell, std::uint32_t& begin, std::uint32_t& end) {
  // The walk follows the bin sizes and has no other end, so the cell must lie inside one of the
  // bins.
  std::uint32_t at = 0;
  for (;;) {
    const std::uint32_t size = getU32(bytes, kBinsStart + at + 8);
    if (cell < at + size) break;
    at += size;
  }
  begin = at;
  end = at + getU32(bytes, kBinsStart + at + 8);
}

// The free cell of the bin that holds `cell`: its start and end.
void freeCellHolding(const std::vector<std::byte>& bytes, std::uint32_t cell, std::uint32_t& start,
                     std::uint32_t& end) {
  std::uint32_t begin = 0;
  std::uint32_t binEnd = 0;
  binOf(bytes, cell, begin, binEnd);
  for (std::uint32_t at = begin + 32; at < binEnd; at += cellSize(bytes, at)) {
    // The cell need not be the start of a free cell, because merging may have swallowed it into an
    // earlier one.
    if (cell >= at && cell < at + cellSize(bytes, at)) {
      start = at;
      end = at + cellSize(bytes, at);
      return;
    }
  }
  std::abort();  // a test asked for a cell that is not there
}

std::u16string parentOf(std::u16string_view path) {
  const std::size_t cut = path.rfind(u'\\');
  return cut == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, cut));
}

// Removes `entry` from the list in `listCell` (entries of `width` bytes after a header of
// `header` bytes, `count` of them); returns the new count.
std::uint32_t removeEntry(std::vector<std::byte>& bytes, std::uint32_t listCell, std::size_t header,
                          std::size_t width, std::uint32_t count, std::uint32_t entry) {
  const std::size_t base = payloadAt(listCell) + header;
  std::uint32_t index = 0;
  while (index < count && getU32(bytes, base + index * width) != entry) ++index;
  if (index == count) std::abort();
  // Moves the later entries down one place and leaves the old last one behind: A B C without A
  // becomes B C C with a count of 2. The caller must store the returned count, or the stale entry
  // still counts.
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(base + (index + 1) * width),
            bytes.begin() + static_cast<std::ptrdiff_t>(base + count * width),
            bytes.begin() + static_cast<std::ptrdiff_t>(base + index * width));
  return count - 1;
}

// Takes the key at `cell` out of the subkey list of its parent `parentPath`.
void unlinkSubkey(BuiltHive& hive, const std::u16string& parentPath, std::uint32_t cell) {
  std::vector<std::byte>& bytes = hive.bytes;
  const std::uint32_t parentCell = hive.layout.keyCells.at(parentPath);
  std::uint32_t list = hive.layout.subkeyLists.at(parentPath);
  const auto leaves = hive.layout.riLeaves.find(parentPath);
  if (leaves != hive.layout.riLeaves.end()) {
    // The entries of an ri are leaves, not keys, so the leaf that really holds the cell has to be
    // found first.
    for (const std::uint32_t leaf : leaves->second) {
      const bool wide = (getU32(bytes, payloadAt(leaf)) & 0xFFFF) != 0x696C;  // not "li"
      const std::uint32_t count = getU32(bytes, payloadAt(leaf)) >> 16;
      for (std::uint32_t i = 0; i < count; ++i) {
        if (getU32(bytes, payloadAt(leaf) + 4 + i * (wide ? 8 : 4)) == cell) list = leaf;
      }
    }
  }
  // The first four bytes of a list hold the signature in the low half and the entry count in the
  // high half, read little-endian.
  const std::uint32_t signature = getU32(bytes, payloadAt(list)) & 0xFFFF;
  const std::size_t width = signature == 0x696C ? 4 : 8;  // "li": cells only; "lf"/"lh": with hints
  const std::uint32_t count = getU32(bytes, payloadAt(list)) >> 16;
  putU16(bytes, payloadAt(list) + 2, static_cast<std::uint16_t>(removeEntry(bytes, list, 4, width, count, cell)));
  // The parent's own count covers all its leaves, so it is lowered separately from the count of
  // the list just edited.
  const std::uint32_t subkeys = getU32(bytes, payloadAt(parentCell) + 20) - 1;
  putU32(bytes, payloadAt(parentCell) + 20, subkeys);
  if (subkeys == 0 && leaves == hive.layout.riLeaves.end()) {
    freeCell(bytes, list);
    putU32(bytes, payloadAt(parentCell) + 28, kNone);
  }
}

// Resident data has no entry in dataCells, so only the value's own cell is freed. Big data also
// gives up each segment and the segment list. The Layout is left unchanged, which lets deleteKey
// call this while iterating over valueCells.
void freeValueCells(BuiltHive& hive, const std::u16string& key) {
  const auto data = hive.layout.dataCells.find(key);
  if (data != hive.layout.dataCells.end()) {
    const auto segments = hive.layout.segmentLists.find(key);
    if (segments != hive.layout.segmentLists.end()) {
      const std::uint32_t count = getU32(hive.bytes, payloadAt(data->second)) >> 16;
      for (std::uint32_t i = 0; i < count; ++i) freeCell(hive.bytes, getU32(hive.bytes, payloadAt(segments->second) + 4 * i));
      freeCell(hive.bytes, segments->second);
    }
    freeCell(hive.bytes, data->second);
  }
  freeCell(hive.bytes, hive.layout.valueCells.at(key));
}

}  // namespace

std::uint32_t cellSizeAt(const std::vector<std::byte>& bytes, std::uint32_t cell) { return cellSize(bytes, cell); }

// Taking the absolute size makes freeing a free cell harmless. The whole bin is then walked to
// merge runs of free cells, never across a bin border.
void freeCell(std::vector<std::byte>& bytes, std::uint32_t cell) {
  putU32(bytes, kBinsStart + cell, cellSize(bytes, cell));
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  binOf(bytes, cell, begin, end);
  std::uint32_t runStart = kNone;
  for (std::uint32_t at = begin + 32; at < end;) {
    const std::int32_t raw = sizeField(bytes, at);
    const auto size = static_cast<std::uint32_t>(std::abs(raw));
    if (raw > 0 && runStart != kNone) {
      // The run's first cell absorbs this one, while the walk goes on by the old size. Free cells
      // of 32, 48 and 16 bytes at 32, 64 and 112 turn into one of 80 and then 96 bytes at 32.
      putU32(bytes, kBinsStart + runStart, cellSize(bytes, runStart) + size);
    } else {
      runStart = raw > 0 ? at : kNone;
    }
    at += size;
  }
}

void deleteKey(BuiltHive& hive, std::u16string_view path) {
  const std::u16string key(path);
  // Subkeys first, deepest first, as a recursive delete does.
  std::vector<std::u16string> below;
  // The paths are copied first because the recursive calls erase from keyCells. The backslash test
  // keeps "AB" from counting as a subkey of "A".
  for (const auto& [other, cell] : hive.layout.keyCells) {
    if (other.size() > key.size() && other.compare(0, key.size(), key) == 0 && other[key.size()] == u'\\') {
      below.push_back(other);
    }
  }
  std::sort(below.begin(), below.end(), [](const std::u16string& a, const std::u16string& b) {
    return std::count(a.begin(), a.end(), u'\\') > std::count(b.begin(), b.end(), u'\\');
  });
  for (const std::u16string& sub : below) {
    if (hive.layout.keyCells.count(sub) != 0) deleteKey(hive, sub);
  }

  const std::uint32_t cell = hive.layout.keyCells.at(key);
  // With the separator in the prefix, deleting "A" leaves the values of "AB" alone.
  const std::u16string prefix = key + u"|";
  for (const auto& [value, valueCell] : hive.layout.valueCells) {
    if (value.compare(0, prefix.size(), prefix) == 0) freeValueCells(hive, value);
  }
  for (const auto* cells : {&hive.layout.valueLists, &hive.layout.classCells}) {
    const auto found = cells->find(key);
    if (found != cells->end()) freeCell(hive.bytes, found->second);
  }
  freeCell(hive.bytes, cell);
  // Unlinking after the key's cell is freed works because it looks for the cell's offset in the
  // parent's list and never reads the key itself.
  unlinkSubkey(hive, parentOf(key), cell);
  hive.layout.keyCells.erase(key);
}

void deleteValue(BuiltHive& hive, std::u16string_view keyPath, std::u16string_view name) {
  const std::u16string key(keyPath);
  const std::u16string full = key + u"|" + std::u16string(name);
  const std::uint32_t keyCell = hive.layout.keyCells.at(key);
  const std::uint32_t list = hive.layout.valueLists.at(key);
  const std::uint32_t count = getU32(hive.bytes, payloadAt(keyCell) + 36);
  // A value list is bare cell offsets without a header, hence 0 and 4; its count lives in the key
  // node.
  const std::uint32_t left = removeEntry(hive.bytes, list, 0, 4, count, hive.layout.valueCells.at(full));
  putU32(hive.bytes, payloadAt(keyCell) + 36, left);
  freeValueCells(hive, full);
  if (left == 0) {
    freeCell(hive.bytes, list);
    putU32(hive.bytes, payloadAt(keyCell) + 40, kNone);
  }
  hive.layout.valueCells.erase(full);
}

// Carves a cell in use out of free space and keeps the rest free. With a free cell from 32 to 128,
// placing 32 bytes at 64 leaves free cells of 32 bytes at 32 and at 96. The new cell must end
// within the free one.
void reuseCell(std::vector<std::byte>& bytes, std::uint32_t cell, std::uint32_t size, std::byte fill) {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  freeCellHolding(bytes, cell, start, end);
  if (start < cell) putU32(bytes, kBinsStart + start, cell - start);
  putU32(bytes, kBinsStart + cell, static_cast<std::uint32_t>(-static_cast<std::int32_t>(size)));
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(payloadAt(cell)),
            bytes.begin() + static_cast<std::ptrdiff_t>(kBinsStart + cell + size), fill);
  if (cell + size < end) putU32(bytes, kBinsStart + cell + size, end - cell - size);
}

std::uint32_t appendTailCell(std::vector<std::byte>& bytes, const std::vector<std::byte>& payload) {
  const std::size_t at = bytes.size();
  // Adds the size field and rounds up to a multiple of 8: a 10-byte payload needs 14 and gets 16.
  // The padding is zero, as resize fills it.
  const std::size_t size = (payload.size() + 4 + 7) / 8 * 8;
  bytes.resize(at + size);
  putU32(bytes, at, static_cast<std::uint32_t>(-static_cast<std::int32_t>(size)));
  std::copy(payload.begin(), payload.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
  return static_cast<std::uint32_t>(at - kBinsStart);
}

// The next cell's bytes, size field included, stay as they were and become the tail of this cell's
// payload. The result is marked in use whatever the two cells were before.
void growOverNextCell(std::vector<std::byte>& bytes, std::uint32_t cell) {
  const std::uint32_t size = cellSize(bytes, cell) + cellSize(bytes, cell + cellSize(bytes, cell));
  putU32(bytes, kBinsStart + cell, static_cast<std::uint32_t>(-static_cast<std::int32_t>(size)));
}

}  // namespace hivebuild
