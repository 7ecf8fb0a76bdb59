// Writes regf hives the way Windows lays them out:
//
//   file:  base block (4096) | hbin | hbin | ...          offsets in records are relative to the
//   hbin:  "hbin" header (32) | cells ... | free cell      first hbin; bins are multiples of 4096
//   cell:  i32 size (negative = allocated, 8-aligned) | payload
//
// Keys are written in pre-order: a key's nk cell (filled in when the key ends, once its counts
// and lists are known), its class, its values and their data, its subkeys, then its value list
// and subkey list. One sk cell is shared by every key. Every record and the framing come from the
// record writer (support/hive_records.h); this file decides only where they go.
#include "support/hive_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "support/hive_records.h"

namespace hivebuild {
namespace {

// Builds a hive in memory by appending cells to one growing buffer. buildHive walks a Key tree and
// drives the same beginHive, beginKey, addValue, endKey and finishHive calls that a caller can
// make directly on a HiveWriter. The writer's open stack holds the keys from the root to the
// current one; beginKey reserves a key's cell and endKey fills it. The end of the buffer is the
// next free position and binEnd is where the current bin stops, so cells are only ever added at
// the end. References between records are cell offsets, which stay valid when the buffer is
// reallocated.
constexpr std::size_t kBinHeader = 32;
constexpr std::size_t kBinAlign = 4096;
// Payload bytes of a key node or value record before its name. beginKey and addValue size cells
// from these, so they must agree with what keyNode and valueKey produce.
constexpr std::size_t kNkFixed = 76;
constexpr std::size_t kVkFixed = 20;
// Set in a value's size field when the data sits in the offset field itself instead of in a cell.
constexpr std::uint32_t kResident = 0x80000000u;
constexpr std::uint16_t kKeyRootFlags = 0x0004 | 0x0008;  // hive entry, no delete
// Windows splits subkey lists far below the 16-bit element count; this keeps a leaf legal when
// the caller asked for no ri at all.
constexpr std::size_t kMaxLeaf = 0xFFFF;
// Used only when no leaf size was asked for and one leaf cannot count the children: 70000 subkeys
// become 69 leaves.
constexpr std::size_t kForcedLeaf = 1024;

// A minimal self-relative security descriptor: owner Administrators, group SYSTEM, and a DACL
// granting Everyone KEY_ALL_ACCESS.
constexpr std::uint8_t kSecurityDescriptor[] = {
    0x01, 0x00, 0x04, 0x80,  // revision, sbz1, control SE_SELF_RELATIVE | SE_DACL_PRESENT
    0x30, 0x00, 0x00, 0x00,  // owner at 48
    0x40, 0x00, 0x00, 0x00,  // group at 64
    0x00, 0x00, 0x00, 0x00,  // no SACL
    0x14, 0x00, 0x00, 0x00,  // DACL at 20
    // DACL: revision 2, size 28, one ACE
    0x02, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x00,
    // ACCESS_ALLOWED, CONTAINER_INHERIT, size 20, mask 0x000F003F, S-1-1-0
    0x00, 0x02, 0x14, 0x00, 0x3F, 0x00, 0x0F, 0x00,
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
    // owner S-1-5-32-544
    0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x20, 0x00, 0x00, 0x00, 0x20, 0x02, 0x00, 0x00,
    // group S-1-5-18
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x12, 0x00, 0x00, 0x00,
};

// Rounds up to a multiple of 8: 81 gives 88, while 88 stays 88.
std::size_t align8(std::size_t n) { return (n + 7) & ~std::size_t{7}; }

// Tells whether a name can be stored with one byte per character. An empty name can.
bool fitsLatin1(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x100; });
}

std::size_t storedNameSize(std::u16string_view name, bool compressed) {
  return compressed ? name.size() : name.size() * 2;
}

// Overwrites existing bytes and never grows the buffer, so the room must already be there. The
// test keeps memcpy from getting the null pointer an empty span may carry.
void putData(std::vector<std::byte>& bytes, std::size_t at, std::span<const std::byte> data) {
  if (!data.empty()) std::memcpy(bytes.data() + at, data.data(), data.size());
}

// Starts a bin at the end of the previous one, large enough for the cell that did not fit. A cell
// of 4064 bytes plus the header fills 4096 exactly; one of 4072 needs 8192.
void openBin(HiveWriter& w, std::size_t cellSize) {
  const std::size_t start = w.binEnd;
  const std::size_t size = (kBinHeader + cellSize + kBinAlign - 1) / kBinAlign * kBinAlign;
  // Only the header is added to the buffer. The rest of the bin exists just as binEnd, so that
  // bytes.size() remains the place for the next cell.
  w.bytes.resize(start + kBinHeader);
  putBinHeader(w.bytes, start, start - kBinsStart, size);
  w.binEnd = start + size;
}

// Returns the new cell's offset relative to the first bin; its payload is zeroed.
std::uint32_t allocate(HiveWriter& w, std::size_t payloadSize) {
  // The 4 is the cell's own size field: a payload of 77 bytes takes a cell of 88.
  const std::size_t cellSize = align8(payloadSize + 4);
  // A cell never spans two bins; what is left of the current one is closed off, even if a later,
  // smaller cell would have fitted.
  if (w.binEnd - w.bytes.size() < cellSize) {
    closeBin(w.bytes, w.binEnd);
    openBin(w, cellSize);
  }
  const std::size_t at = w.bytes.size();
  w.bytes.resize(at + cellSize);
  // A cell of 88 bytes is stored as -88, which is 0xFFFFFFA8.
  putU32(w.bytes, at, static_cast<std::uint32_t>(-static_cast<std::int64_t>(cellSize)));
  return static_cast<std::uint32_t>(at - kBinsStart);
}

// The payload must not be longer than the one the cell was allocated for, or it runs into what
// follows. After a shorter one the rest stays zero.
void fill(HiveWriter& w, std::uint32_t cell, std::span<const std::byte> payload) {
  putData(w.bytes, payloadAt(cell), payload);
}

// For records whose content is already complete. Those that must name cells written later are
// allocated first and filled afterwards.
std::uint32_t place(HiveWriter& w, std::span<const std::byte> payload) {
  const std::uint32_t cell = allocate(w, payload.size());
  fill(w, cell, payload);
  return cell;
}

// Packs the first four characters, the first in the lowest byte: "Sub" gives 0x00627553. A
// character beyond 0xFF among those four makes the whole hint 0; later characters are not looked
// at.
std::uint32_t lfHint(std::u16string_view name) {
  std::uint32_t hint = 0;
  for (std::size_t i = 0; i < name.size() && i < 4; ++i) {
    if (name[i] >= 0x100) return 0;
    hint |= static_cast<std::uint32_t>(name[i]) << (8 * i);
  }
  return hint;
}

// The key that subkeys are sorted by. Folding to upper case puts "_z" after "Zeta", because '_' is
// 0x5F and 'Z' is 0x5A.
std::u16string upcased(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out) c = upcase(c);
  return out;
}

// The root's path is empty, so its subkeys get no leading backslash.
std::u16string childPath(const std::u16string& parent, std::u16string_view name) {
  std::u16string path = parent;
  if (!path.empty()) path += u'\\';
  path += name;
  return path;
}

// The bar separates key from value, as in "Vendor\Before|Lost"; the root's default value is "|".
std::u16string valuePath(const std::u16string& key, std::u16string_view name) {
  std::u16string path = key;
  path += u'|';
  path += name;
  return path;
}

// Cells and hints are parallel, one of each per child. For an li list the hints are the zeros that
// beginKey left there.
std::uint32_t writeLeaf(HiveWriter& w, std::span<const WriterFrame::Child> children) {
  const ListKind kind = w.options.listKind;
  std::vector<std::uint32_t> cells;
  std::vector<std::uint32_t> hints;
  for (const WriterFrame::Child& child : children) {
    cells.push_back(child.cell);
    hints.push_back(child.hintOrHash);
  }
  return place(w, subkeyList(kind == ListKind::Li ? "li" : kind == ListKind::Lf ? "lf" : "lh", cells, hints));
}

std::uint32_t writeSubkeyList(HiveWriter& w, WriterFrame& frame) {
  auto& children = frame.children;
  // Sorting comes before the split, so consecutive leaves cover consecutive ranges of names. It is
  // stable: names that differ only in case keep the order they were added in.
  if (w.options.sortSubkeys) {
    std::stable_sort(children.begin(), children.end(),
                     [](const WriterFrame::Child& a, const WriterFrame::Child& b) { return a.sortName < b.sortName; });
  }
  std::size_t leafSize = w.options.riLeafSize;
  if (leafSize == 0 && children.size() > kMaxLeaf) leafSize = kForcedLeaf;
  // Children that fit in one leaf get that leaf directly, with no ri above it.
  if (leafSize == 0 || children.size() <= leafSize) return writeLeaf(w, children);

  // The ri has a 16-bit count too, so a small leaf size is raised until the leaves can be counted:
  // 70000 children with a leaf size of 1 get leaves of 2, hence 35000 of them.
  leafSize = std::min(std::max(leafSize, (children.size() + kMaxLeaf - 1) / kMaxLeaf), kMaxLeaf);
  std::vector<std::uint32_t> leaves;
  // The last leaf takes the remainder: 20 children with a leaf size of 8 give leaves of 8, 8 and
  // 4.
  for (std::size_t first = 0; first < children.size(); first += leafSize) {
    const std::size_t count = std::min(leafSize, children.size() - first);
    leaves.push_back(writeLeaf(w, std::span(children).subspan(first, count)));
  }
  const std::uint32_t cell = place(w, subkeyList("ri", leaves));
  if (w.options.recordLayout) w.layout.riLeaves[frame.path] = std::move(leaves);
  return cell;
}

}  // namespace

// Folds one UTF-16 unit by ranges; whatever no range covers, surrogates included, comes back
// unchanged. Both the sort order and lhHash rest on it, so a change here alters the hives that are
// built.
char16_t upcase(char16_t c) {
  if (c < u'a') return c;
  if (c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c < 0xE0) return c;
  // 0xF7 is the division sign, not a letter; subtracting 0x20 would turn it into the
  // multiplication sign.
  if (c <= 0xFE) return c == 0xF7 ? c : static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  // Here the upper case letter is the even one of each pair, so clearing the low bit folds it:
  // 0x101 gives 0x100. 0x130 and 0x131 are left out and stay as they are.
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137)) return static_cast<char16_t>(c & ~1u);
  // In this range the pairs start at odd numbers, so the even one is the lower case: 0x13A gives
  // 0x139.
  if (c >= 0x139 && c <= 0x148) return (c & 1u) ? c : static_cast<char16_t>(c - 1);
  if (c >= 0x14A && c <= 0x177) return static_cast<char16_t>(c & ~1u);
  if (c >= 0x179 && c <= 0x17E) return (c & 1u) ? c : static_cast<char16_t>(c - 1);
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  // Final sigma shares its capital with 0x3C3; subtracting 0x20 would give 0x3A2, which is no
  // letter.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
  return c;
}

// Ignores case through upcase and wraps modulo 2^32. "ab" and "AB" both give 65 * 37 + 66 = 2471.
std::uint32_t lhHash(std::u16string_view name) {
  std::uint32_t hash = 0;
  for (char16_t c : name) hash = hash * 37 + upcase(c);
  return hash;
}

// Must come before any other call on the writer, and discards whatever it held. The space up to
// kBinsStart is left zeroed for the base block, which finishHive writes.
void beginHive(HiveWriter& w, const BuildOptions& options, std::size_t reserveBytes) {
  w = HiveWriter{};
  w.options = options;
  w.bytes.reserve(std::max(reserveBytes, 2 * kBinAlign));
  w.bytes.resize(kBinsStart);
  const std::uint32_t sk = allocate(w, 20 + sizeof kSecurityDescriptor);
  // The only entry: its links point to itself; its use count is known once every key is written.
  fill(w, sk, securityKey(sk, sk, 0, kSecurityDescriptor));
  w.layout.securityCell = sk;
}

// Opens a key below the innermost open one. With none open it becomes the root, whose given name
// is replaced by kRootName, so the root has to stay open until the last key is written.
void beginKey(HiveWriter& w, std::u16string_view name, std::uint64_t lastWriteTime, std::u16string_view className,
              bool utf16Name) {
  const bool isRoot = w.open.empty();
  if (isRoot) {
    name = kRootName;
    utf16Name = false;
  }
  WriterFrame frame;
  frame.name = name;
  frame.compressedName = !utf16Name && fitsLatin1(name);
  frame.lastWriteTime = lastWriteTime;
  frame.classBytes = static_cast<std::uint16_t>(className.size() * 2);
  // Only the size is settled here. endKey fills the cell with the same name and the same
  // compression, which is why both are kept in the frame.
  frame.cell = allocate(w, kNkFixed + storedNameSize(name, frame.compressedName));
  if (!className.empty()) frame.classCell = place(w, nameBytes(className, false));

  if (isRoot) {
    w.rootCell = frame.cell;
  } else {
    WriterFrame& parent = w.open.back();
    frame.parentCell = parent.cell;
    std::uint32_t second = 0;
    if (w.options.listKind == ListKind::Lf) second = lfHint(name);
    if (w.options.listKind == ListKind::Lh) second = lhHash(name);
    // The parent learns of the child as soon as it opens, because the cell offset is already
    // final.
    parent.children.push_back({frame.cell, second, upcased(name)});
    // Counted as UTF-16 even when the name is stored compressed: "Sub" counts as 6 bytes.
    parent.maxSubkeyNameBytes = std::max(parent.maxSubkeyNameBytes, static_cast<std::uint32_t>(name.size() * 2));
    parent.maxSubkeyClassBytes =
        std::max(parent.maxSubkeyClassBytes, static_cast<std::uint32_t>(className.size() * 2));
    if (w.options.recordLayout) frame.path = childPath(parent.path, name);
  }
  if (w.options.recordLayout) {
    // Paths keep their case, and a second key of the same path replaces the first in the layout;
    // the hive itself holds both.
    w.layout.keyCells[frame.path] = frame.cell;
    if (frame.classCell != kNone) w.layout.classCells[frame.path] = frame.classCell;
  }
  // Comes last because parent refers into w.open, and push_back may move its elements.
  w.open.push_back(std::move(frame));
}

// Adds a value to the innermost open key, opening a root if there is none. The value's cell is
// reserved before its data and filled last, since it has to name the data cell.
void addValue(HiveWriter& w, std::u16string_view name, std::uint32_t type, std::span<const std::byte> data,
              bool utf16Name) {
  if (w.open.empty()) beginKey(w, {});
  WriterFrame& frame = w.open.back();
  const bool compressed = !utf16Name && fitsLatin1(name);
  const std::uint32_t vk = allocate(w, kVkFixed + storedNameSize(name, compressed));

  std::uint32_t dataCell = kNone;
  std::uint32_t segmentList = kNone;
  const auto size = static_cast<std::uint32_t>(data.size());
  std::uint32_t sizeField = size;
  std::uint32_t dataField = 0;
  // Up to four bytes go into the offset field, first byte lowest, whatever the type: 0x41, 0x42
  // gives size 0x80000002 and field 0x4241. Empty data gives 0x80000000 and 0.
  if (data.size() <= 4) {
    sizeField |= kResident;
    for (std::size_t i = 0; i < data.size(); ++i) dataField |= std::to_integer<std::uint32_t>(data[i]) << (8 * i);
  } else if (data.size() > kSegmentSize && w.options.minorVersion >= 4) {
    // Rounded up: exactly two segments' worth of data gives two, one byte more gives three.
    const std::size_t segments = (data.size() + kSegmentSize - 1) / kSegmentSize;
    dataCell = allocate(w, 8);
    segmentList = allocate(w, segments * 4);
    fill(w, dataCell, bigData(static_cast<std::uint16_t>(segments), segmentList));
    std::vector<std::uint32_t> segmentCells;
    for (std::size_t i = 0; i < segments; ++i) {
      const auto piece = data.subspan(i * kSegmentSize, std::min(kSegmentSize, data.size() - i * kSegmentSize));
      // Windows gives every segment a full-size cell, the last one too (and hivex relies on it).
      segmentCells.push_back(allocate(w, kSegmentSize));
      fill(w, segmentCells.back(), piece);
    }
    fill(w, segmentList, u32List(segmentCells));
  } else {
    // Also taken by large data when the minor version is below 4: it gets one cell, and openBin
    // makes a bin big enough for it.
    dataCell = place(w, data);
  }
  if (dataCell != kNone) dataField = dataCell;
  fill(w, vk, valueKey(name, type, sizeField, dataField, compressed));

  frame.valueCells.push_back(vk);
  frame.maxValueNameBytes = std::max(frame.maxValueNameBytes, static_cast<std::uint32_t>(name.size() * 2));
  // The plain byte count without the resident bit. The value record carries it too, which shows
  // how much of a full-size last segment is data.
  frame.maxValueDataBytes = std::max(frame.maxValueDataBytes, size);
  if (w.options.recordLayout) {
    const std::u16string path = valuePath(frame.path, name);
    w.layout.valueCells[path] = vk;
    if (dataCell != kNone) w.layout.dataCells[path] = dataCell;
    if (segmentList != kNone) w.layout.segmentLists[path] = segmentList;
  }
}

// Closes the innermost open key; does nothing when none is open. Its subkeys have ended by then,
// so its counts and lists are complete.
void endKey(HiveWriter& w) {
  if (w.open.empty()) return;
  WriterFrame& frame = w.open.back();

  // The list keeps the order of the addValue calls; values are not sorted. A key without values
  // gets no list cell at all.
  const std::uint32_t valueList = frame.valueCells.empty() ? kNone : place(w, u32List(frame.valueCells));
  const std::uint32_t subkeys = frame.children.empty() ? kNone : writeSubkeyList(w, frame);
  const bool isRoot = w.open.size() == 1;
  fill(w, frame.cell,
       keyNode({.name = frame.name,
                .compressed = frame.compressedName,
                .parent = frame.parentCell,
                .subkeyCount = static_cast<std::uint32_t>(frame.children.size()),
                .subkeyList = subkeys,
                .valueCount = static_cast<std::uint32_t>(frame.valueCells.size()),
                .valueList = valueList,
                .classCell = frame.classCell,
                .classLength = frame.classBytes,
                .extraFlags = isRoot ? kKeyRootFlags : std::uint16_t{0},
                .time = frame.lastWriteTime,
                .security = w.layout.securityCell,
                .maxSubkeyNameBytes = frame.maxSubkeyNameBytes & 0xFFFF,
                .maxSubkeyClassBytes = frame.maxSubkeyClassBytes,
                .maxValueNameBytes = frame.maxValueNameBytes,
                .maxValueDataBytes = frame.maxValueDataBytes}));

  if (w.options.recordLayout) {
    if (valueList != kNone) w.layout.valueLists[frame.path] = valueList;
    if (subkeys != kNone) w.layout.subkeyLists[frame.path] = subkeys;
  }
  ++w.keyCount;
  w.open.pop_back();
}

// Ends every key still open, and writes a lone root if no key was ever begun. The writer is empty
// afterwards and needs beginHive before it is used again.
BuiltHive finishHive(HiveWriter& w) {
  if (w.keyCount == 0 && w.open.empty()) beginKey(w, {});
  while (!w.open.empty()) endKey(w);
  // Has to precede the base block, which takes the length of the bins from bytes.size().
  closeBin(w.bytes, w.binEnd);
  // The use count in the security record, left at 0 by beginHive: each key node points to that one
  // record.
  putU32(w.bytes, payloadAt(w.layout.securityCell) + 12, w.keyCount);
  putBaseBlock(w.bytes, w.rootCell, w.bytes.size() - kBinsStart, w.options.minorVersion);

  BuiltHive out{std::move(w.bytes), std::move(w.layout)};
  w = HiveWriter{};
  return out;
}

// Only reads the tree, through pointers into it. The result is the same as making the writer's
// calls by hand in pre-order.
BuiltHive buildHive(const Key& root, const BuildOptions& options) {
  // Estimate the size first so the buffer is allocated once.
  std::size_t estimate = 0;
  std::vector<const Key*> pending{&root};
  while (!pending.empty()) {
    const Key* key = pending.back();
    pending.pop_back();
    // Names are counted at two bytes per character and list entries at eight, the larger of their
    // forms. An estimate that is too low costs only a reallocation.
    estimate += align8(4 + kNkFixed + key->name.size() * 2) + align8(4 + key->className.size() * 2) +
                align8(4 + key->values.size() * 4) + align8(4 + key->subkeys.size() * 8);
    for (const Value& value : key->values) {
      estimate += align8(4 + kVkFixed + value.name.size() * 2) + align8(4 + value.data.size()) +
                  (value.data.size() / kSegmentSize + 1) * 8;
    }
    for (const Key& sub : key->subkeys) pending.push_back(&sub);
  }
  estimate = kBinsStart + estimate + estimate / 16 + 4 * kBinAlign;

  HiveWriter w;
  beginHive(w, options, estimate);
  // Writing a key's values before any subkey is entered is what puts them ahead of the subkeys in
  // the file.
  auto enter = [&w](const Key& key) {
    beginKey(w, key.name, key.lastWriteTime, key.className, key.utf16Name);
    for (const Value& value : key.values) addValue(w, value.name, value.type, value.data, value.utf16Name);
  };
  // Iterative, so a test may build a chain of keys deeper than the call stack would allow.
  std::vector<std::pair<const Key*, std::size_t>> stack;
  enter(root);
  stack.emplace_back(&root, 0);
  while (!stack.empty()) {
    auto& [key, next] = stack.back();
    if (next < key->subkeys.size()) {
      // The index is advanced before emplace_back, which may move the entries and leave key and
      // next dangling.
      const Key& child = key->subkeys[next++];
      enter(child);
      stack.emplace_back(&child, 0);
    } else {
      endKey(w);
      stack.pop_back();
    }
  }
  return finishHive(w);
}

void putU16(std::vector<std::byte>& bytes, std::size_t fileOffset, std::uint16_t value) {
  bytes[fileOffset] = static_cast<std::byte>(value & 0xFF);
  bytes[fileOffset + 1] = static_cast<std::byte>(value >> 8);
}

// Takes an offset from the start of the file, whereas cell offsets count from the first bin and go
// through payloadAt first. Low byte first on any host; the four bytes must exist.
void putU32(std::vector<std::byte>& bytes, std::size_t fileOffset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[fileOffset + i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

void putU64(std::vector<std::byte>& bytes, std::size_t fileOffset, std::uint64_t value) {
  putU32(bytes, fileOffset, static_cast<std::uint32_t>(value));
  putU32(bytes, fileOffset + 4, static_cast<std::uint32_t>(value >> 32));
}

std::uint32_t getU32(const std::vector<std::byte>& bytes, std::size_t fileOffset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::to_integer<std::uint32_t>(bytes[fileOffset + i]) << (8 * i);
  return value;
}

// XORs the 127 words before the checksum field. The results 0xFFFFFFFF and 0 are not stored as
// such but become 0xFFFFFFFE and 1. Call it after every change to the first 508 bytes.
void fixChecksum(std::vector<std::byte>& bytes) {
  std::uint32_t sum = 0;
  for (std::size_t at = 0; at < 508; at += 4) sum ^= getU32(bytes, at);
  if (sum == 0xFFFFFFFFu) sum = 0xFFFFFFFEu;
  if (sum == 0) sum = 1;
  putU32(bytes, 508, sum);
}

Key timedKey(std::u16string name, std::uint64_t lastWriteTime, std::vector<Value> values) {
  Key key;
  key.name = std::move(name);
  key.lastWriteTime = lastWriteTime;
  key.values = std::move(values);
  return key;
}

// Keeps the low 8 bits of each number, so callers may pass wider values unmasked.
std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  out.reserve(values.size());
  for (int v : values) out.push_back(static_cast<std::byte>(v & 0xFF));
  return out;
}

// Adds no terminator; sz does.
std::vector<std::byte> utf16(std::u16string_view text) {
  std::vector<std::byte> out(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[2 * i] = static_cast<std::byte>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<std::byte>(text[i] >> 8);
  }
  return out;
}

std::vector<std::byte> sequenceBytes(std::size_t count) {
  std::vector<std::byte> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::byte>(i & 0xFF);
  return out;
}

// Even empty text gives two bytes, so it differs from a value without data.
std::vector<std::byte> sz(std::u16string_view text) {
  std::vector<std::byte> out = utf16(text);
  out.resize(out.size() + 2);
  return out;
}

// Each item has its own null and one more ends the list: "one" and "two" take 8 + 8 + 2 = 18
// bytes. No items at all leaves just the final null.
std::vector<std::byte> multiSz(std::initializer_list<std::u16string_view> items) {
  std::vector<std::byte> out;
  for (std::u16string_view item : items) {
    const std::vector<std::byte> one = sz(item);
    out.insert(out.end(), one.begin(), one.end());
  }
  out.resize(out.size() + 2);
  return out;
}

std::vector<std::byte> dword(std::uint32_t value) {
  std::vector<std::byte> out(4);
  putU32(out, 0, value);
  return out;
}

// 0x12345678 becomes 12 34 56 78; bytesOf drops the higher bits of each shifted number.
std::vector<std::byte> dwordBigEndian(std::uint32_t value) {
  return bytesOf({static_cast<int>(value >> 24), static_cast<int>(value >> 16), static_cast<int>(value >> 8),
                  static_cast<int>(value)});
}

std::vector<std::byte> qword(std::uint64_t value) {
  std::vector<std::byte> out(8);
  putU64(out, 0, value);
  return out;
}

// With step 7 the bytes run 3, 10, 17 and so on, wrapping after 255 to 6. An odd step repeats only
// after 256 bytes.
std::vector<std::byte> patternBytes(std::size_t size, std::size_t step) {
  std::vector<std::byte> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::byte>((i * step + 3) & 0xFF);
  return data;
}

// Replaces an existing file. On a failed write a partial file may remain.
bool writeFile(const std::string& path, const std::vector<std::byte>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // An empty vector may hold no buffer at all, and fwrite must not be given a null one.
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose is called first so that the file is closed after a short write too; its own failure
  // counts, as buffered bytes may only be written then.
  return std::fclose(file) == 0 && written;
}

}  // namespace hivebuild
