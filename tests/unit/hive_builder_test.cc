// Structure of the hives the test builder writes, where the independent readers do not look:
// bin and cell tiling, the base block, the stored maxima of key nodes, list order, hashes and
// hints, the big-data layout, and the Layout map. Also keeps the committed fixture hives current.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/fixture_hives.h"
#include "support/hive_builder.h"
#include "text/utf.h"

namespace {

using hivebuild::BuildOptions;
using hivebuild::Key;
using hivebuild::ListKind;
using hivebuild::Value;

// Offsets stored in a hive count from here, not from the start of the file.
constexpr std::size_t kBins = hivebuild::kBinsStart;

// Reads fields of a built hive without copying it, so the bytes must outlive the view. Parameters
// called at are file positions; cell and list are stored offsets, which payloadAt turns into the
// position just after the cell's size field. Nothing is range-checked.
struct View {
  const std::vector<std::byte>& bytes;
  std::uint16_t u16(std::size_t at) const {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[at]) | std::to_integer<unsigned>(bytes[at + 1]) << 8);
  }
  std::uint32_t u32(std::size_t at) const { return hivebuild::getU32(bytes, at); }
  // Gives two characters; four-letter signatures are read as two halves and joined.
  std::string sig(std::size_t at) const {
    return {static_cast<char>(bytes[at]), static_cast<char>(bytes[at + 1])};
  }
  // An allocated cell stores its size negated, so 0xFFFFC020 gives 16352. The result means nothing
  // for a free cell.
  std::uint32_t cellSize(std::uint32_t cell) const { return 0u - u32(kBins + cell); }
  // A key node's name, compressed or UTF-16.
  std::u16string keyName(std::uint32_t cell) const {
    const std::size_t at = hivebuild::payloadAt(cell);
    // Counts bytes, not characters, which is why the UTF-16 branch steps by two.
    const std::size_t length = u16(at + 72);
    std::u16string name;
    // Bit 0x20 marks a name stored with one byte per character. Those bytes are Latin-1, so
    // widening each one gives the right UTF-16 unit.
    if ((u16(at + 2) & 0x20) != 0) {
      for (std::size_t i = 0; i < length; ++i) name += static_cast<char16_t>(std::to_integer<unsigned>(bytes[at + 76 + i]));
    } else {
      for (std::size_t i = 0; i < length; i += 2) name += static_cast<char16_t>(u16(at + 76 + i));
    }
    return name;
  }
  // The elements (key node offset, second field) of a leaf or of all leaves of an ri.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> listElements(std::uint32_t list) const {
    const std::size_t at = hivebuild::payloadAt(list);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    if (sig(at) == "ri") {
      for (std::size_t i = 0; i < u16(at + 2); ++i) {
        // An ri holds only offsets of leaves. Appending them in turn keeps the overall order, so
        // callers need not know whether a list was split.
        const auto leaf = listElements(u32(at + 4 + 4 * i));
        out.insert(out.end(), leaf.begin(), leaf.end());
      }
      return out;
    }
    // An li element is just a key offset; lf and lh elements add a second field, the hint or the
    // hash. For li that field is reported as 0.
    const std::size_t step = sig(at) == "li" ? 4 : 8;
    for (std::size_t i = 0; i < u16(at + 2); ++i) {
      out.emplace_back(u32(at + 4 + step * i), step == 8 ? u32(at + 8 + step * i) : 0);
    }
    return out;
  }
};

// The mapped value, or a recorded failure and a default when the key is missing.
template <typename Map>
typename Map::mapped_type lookup(const Map& map, const std::u16string& key) {
  // The failure does not stop the test, so later checks on the default value can fail as well; the
  // first message is the one to read. The result is a copy and stays valid without the map.
  const auto found = map.find(key);
  if (found == map.end()) {
    ADD_FAILURE() << "not in the layout: " << toUtf8(key);
    return {};
  }
  return found->second;
}

std::vector<std::byte> pattern(std::size_t size) {
  std::vector<std::byte> data(size);
  // The i / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256 is
  // 1. Misplaced blocks in big data therefore show up.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::byte>((i * 31 + i / 256) & 0xFF);
  return data;
}

Key named(std::u16string name, std::vector<Value> values = {}, std::vector<Key> subkeys = {}) {
  Key key;
  key.name = std::move(name);
  key.values = std::move(values);
  key.subkeys = std::move(subkeys);
  return key;
}

// Names whose Windows order differs from both code-unit order and lower-case order.
const std::vector<std::u16string> kUnsortedNames = {u"zeta", u"Äpfel", u"_x",     u"beta", u"Жук",
                                                    u"éclair", u"Alpha", u"ÿes", u"ābc"};
// The order compares upper-cased code units. '_' is 0x5F and follows 'Z' at 0x5A. ÿ becomes Ÿ,
// 0x178, and so follows Ā, 0x100, although in lower case ÿ is 0xFF and ā is 0x101.
const std::vector<std::u16string> kWindowsOrder = {u"Alpha",  u"beta", u"zeta", u"_x", u"Äpfel",
                                                   u"éclair", u"ābc",  u"ÿes",  u"Жук"};

// The expected numbers in KeyNodesHoldTheTreeAndItsMaxima are worked out from these names, classes
// and sizes, so a change here must be carried over there.
Key sampleTree() {
  Key sorted = named(u"Sorted");
  for (const auto& name : kUnsortedNames) sorted.subkeys.push_back(named(name));
  sorted.subkeys[2].utf16Name = true;  // "_x" stored as UTF-16 all the same
  Key settings = named(u"Settings",
                       {{u"", 1, hivebuild::sz(u"default")},
                        {u"LongestValueName", 3, pattern(9000)},
                        {u"Wide 日本", 4, hivebuild::dword(7)},
                        {u"Latin1", 1, hivebuild::sz(u"x"), true}});
  settings.className = u"SettingsClass";
  Key vendor = named(u"Vendor", {}, {std::move(settings), named(u"A Much Longer Subkey Name")});
  // Index 1 is the key with the long name. Its class is longer than "SettingsClass", so it sets
  // Vendor's class maximum.
  vendor.subkeys[1].className = u"LongerClassName";
  return named(u"", {{u"Top", 4, hivebuild::dword(1)}}, {std::move(vendor), std::move(sorted)});
}

BuildOptions options(ListKind kind, std::size_t riLeafSize, std::uint32_t minorVersion) {
  BuildOptions result;
  result.listKind = kind;
  result.riLeafSize = riLeafSize;
  result.minorVersion = minorVersion;
  return result;
}

TEST(HiveBuilder, BinsAreTiledWithCellsAndEveryLayoutOffsetIsACell) {
  // Each round pairs a different list kind with a different minor version, with and without split
  // lists.
  for (const BuildOptions& opts : {options(ListKind::Lh, 3, 5), options(ListKind::Lf, 0, 4), options(ListKind::Li, 2, 3)}) {
    SCOPED_TRACE(opts.minorVersion);
    const hivebuild::BuiltHive hive = hivebuild::buildHive(sampleTree(), opts);
    const View v{hive.bytes};
    // Stops here if the base block and one smallest bin are not there, since the reads below do
    // not check their range.
    ASSERT_GE(hive.bytes.size(), kBins + 4096);
    EXPECT_EQ(v.sig(0) + v.sig(2), "regf");
    EXPECT_EQ(v.u32(4), v.u32(8));  // clean: sequence numbers equal
    EXPECT_EQ(v.u32(24), opts.minorVersion);
    // The stored length covers the bins only, without the base block.
    EXPECT_EQ(v.u32(40), hive.bytes.size() - kBins);
    std::uint32_t sum = 0;
    // The checksum is the XOR of the 127 numbers before it and sits directly after them, at 508.
    for (std::size_t at = 0; at < 508; at += 4) sum ^= v.u32(at);
    EXPECT_EQ(v.u32(508), sum);

    // Collects the offsets of allocated cells while walking, to test the layout map against them
    // afterwards.
    std::set<std::uint32_t> cells;
    std::size_t bin = kBins;
    while (bin < hive.bytes.size()) {
      ASSERT_EQ(v.sig(bin) + v.sig(bin + 2), "hbin");
      EXPECT_EQ(v.u32(bin + 4), bin - kBins);
      const std::uint32_t binSize = v.u32(bin + 8);
      // Must be an assertion that ends the test: a bin size of 0 would keep the loop from ever
      // advancing.
      ASSERT_TRUE(binSize >= 4096 && binSize % 4096 == 0 && bin + binSize <= hive.bytes.size()) << binSize;
      // The first cell follows the bin's 32-byte header.
      std::size_t cell = bin + 32;
      while (cell < bin + binSize) {
        // The sign tells the state: negative is allocated, positive is free. The length is negated
        // as an unsigned number, which is defined even for the smallest signed value.
        const auto size = static_cast<std::int32_t>(v.u32(cell));
        const std::uint32_t length = size < 0 ? 0u - static_cast<std::uint32_t>(size) : static_cast<std::uint32_t>(size);
        // The minimum of 8 guarantees progress, and the upper limit keeps a cell from running into
        // the next bin.
        ASSERT_TRUE(length >= 8 && length % 8 == 0 && cell + length <= bin + binSize) << "cell at " << cell;
        // Only the space left at the end of a bin is free.
        if (size > 0) {
          EXPECT_EQ(cell + length, bin + binSize);
        }
        if (size < 0) cells.insert(static_cast<std::uint32_t>(cell - kBins));
        cell += length;
      }
      bin += binSize;
    }
    // The last bin must end exactly where the file does, with no bytes left over.
    EXPECT_EQ(bin, hive.bytes.size());

    const auto& layout = hive.layout;
    // The base block names the root key's cell, which the layout files under the empty path.
    EXPECT_EQ(v.u32(36), lookup(layout.keyCells, u""));
    for (const auto* map : {&layout.keyCells, &layout.subkeyLists, &layout.valueLists, &layout.valueCells,
                            &layout.dataCells, &layout.classCells}) {
      for (const auto& [name, offset] : *map) EXPECT_TRUE(cells.count(offset)) << toUtf8(name);
    }
    // The layout has a single security cell, and the key nodes refer to it.
    EXPECT_TRUE(cells.count(layout.securityCell));
    EXPECT_EQ(v.sig(hivebuild::payloadAt(layout.securityCell)), "sk");
  }
}

TEST(HiveBuilder, KeyNodesHoldTheTreeAndItsMaxima) {
  const Key tree = sampleTree();
  const hivebuild::BuiltHive hive = hivebuild::buildHive(tree);
  const View v{hive.bytes};
  const auto& layout = hive.layout;

  struct Expected {
    std::u16string path;
    std::uint16_t flags;
    std::uint32_t parent, subkeys, values, maxSubkeyName, maxSubkeyClass, maxValueName, maxValueData;
    std::u16string className;
  };
  // Stored where a node has no class, subkey list or value list. In the parent column it means
  // instead that the field is not compared, as for the root.
  const std::uint32_t none = 0xFFFFFFFFu;
  // Name and class maxima count two bytes per character even when names are stored as Latin-1.
  // Vendor's longest subkey name has 25 characters, giving 50, and its longest class has 15,
  // giving 30; "LongestValueName" has 16, giving 32. Flag 0x20 means a one-byte name, so it is
  // absent for Жук, which does not fit, and for _x, which was asked for as UTF-16. The root adds
  // 0x0C, marking it as the hive's root and not deletable.
  const std::vector<Expected> rows = {
      {u"", 0x2C, none, 2, 1, 12, 0, 6, 4, u""},
      {u"Vendor", 0x20, lookup(layout.keyCells, u""), 2, 0, 50, 30, 0, 0, u""},
      {u"Vendor\\Settings", 0x20, lookup(layout.keyCells, u"Vendor"), 0, 4, 0, 0, 32, 9000, u"SettingsClass"},
      {u"Sorted", 0x20, lookup(layout.keyCells, u""), 9, 0, 12, 0, 0, 0, u""},
      {u"Sorted\\Жук", 0x00, lookup(layout.keyCells, u"Sorted"), 0, 0, 0, 0, 0, 0, u""},
      {u"Sorted\\_x", 0x00, lookup(layout.keyCells, u"Sorted"), 0, 0, 0, 0, 0, 0, u""},
      {u"Sorted\\ÿes", 0x20, lookup(layout.keyCells, u"Sorted"), 0, 0, 0, 0, 0, 0, u""},
  };
  std::uint32_t keyCount = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(toUtf8(row.path));
    const std::size_t at = hivebuild::payloadAt(lookup(layout.keyCells, row.path));
    EXPECT_EQ(v.sig(at), "nk");
    EXPECT_EQ(v.u16(at + 2), row.flags);
    if (row.parent != none) {
      EXPECT_EQ(v.u32(at + 16), row.parent);
    }
    EXPECT_EQ(v.u32(at + 20), row.subkeys);
    EXPECT_EQ(v.u32(at + 36), row.values);
    EXPECT_EQ(v.u32(at + 44), layout.securityCell);
    EXPECT_EQ(v.u32(at + 52), row.maxSubkeyName);
    EXPECT_EQ(v.u32(at + 56), row.maxSubkeyClass);
    EXPECT_EQ(v.u32(at + 60), row.maxValueName);
    EXPECT_EQ(v.u32(at + 64), row.maxValueData);
    // The class length is in bytes, so it is twice the number of characters.
    EXPECT_EQ(v.u16(at + 74), row.className.size() * 2);
    if (row.className.empty()) {
      EXPECT_EQ(v.u32(at + 48), none);
    } else {
      const std::size_t cls = hivebuild::payloadAt(v.u32(at + 48));
      std::u16string className;
      for (std::size_t i = 0; i < row.className.size(); ++i) className += static_cast<char16_t>(v.u16(cls + 2 * i));
      EXPECT_EQ(className, row.className);
    }
    // Without subkeys there must be no list cell at all, not an empty list; the same holds for
    // values below.
    if (row.subkeys == 0) {
      EXPECT_EQ(v.u32(at + 28), none);
    }
    if (row.values == 0) {
      EXPECT_EQ(v.u32(at + 40), none);
    }
    if (!row.path.empty()) {
      // The name is what follows the last backslash. For a top-level key rfind gives npos, and
      // adding 1 wraps to 0, so the whole path is taken.
      EXPECT_EQ(v.keyName(lookup(layout.keyCells, row.path)), row.path.substr(row.path.rfind(u'\\') + 1));
    }
  }
  // All keys share one security cell, so its reference count equals the number of keys: 14 for
  // this tree.
  keyCount = static_cast<std::uint32_t>(layout.keyCells.size());
  EXPECT_EQ(v.u32(hivebuild::payloadAt(layout.securityCell) + 12), keyCount);  // sk reference count

  // Value names: compressed unless beyond Latin-1 or asked for UTF-16.
  for (const auto& [path, flags] : std::vector<std::pair<std::u16string, std::uint16_t>>{
           {u"Vendor\\Settings|", 1}, {u"Vendor\\Settings|Wide 日本", 0}, {u"Vendor\\Settings|Latin1", 0}, {u"|Top", 1}}) {
    SCOPED_TRACE(toUtf8(path));
    // The layout files a value under its key's path, a bar and its name, so "|Top" belongs to the
    // root and a trailing bar is the default value. Flag 1 means a one-byte name and is set for
    // the empty name too.
    const std::size_t vk = hivebuild::payloadAt(lookup(layout.valueCells, path));
    EXPECT_EQ(v.sig(vk), "vk");
    EXPECT_EQ(v.u16(vk + 16), flags);
  }
}

TEST(HiveBuilder, SubkeyListsFollowWindowsOrderWithHashesAndHints) {
  // The hash Windows itself stored for this name (BigDataHive, made on Windows).
  EXPECT_EQ(hivebuild::lhHash(u"key_with_bigdata"), 0xDF79B74Bu);

  for (const BuildOptions& opts : {options(ListKind::Lh, 0, 5), options(ListKind::Lf, 4, 5), options(ListKind::Li, 4, 3)}) {
    SCOPED_TRACE(static_cast<int>(opts.listKind));
    const hivebuild::BuiltHive hive = hivebuild::buildHive(sampleTree(), opts);
    const View v{hive.bytes};
    const std::uint32_t list = lookup(hive.layout.subkeyLists, u"Sorted");
    // The signature expected on leaves, whether the list is one leaf or sits under an ri.
    const std::string kind = opts.listKind == ListKind::Lh ? "lh" : opts.listKind == ListKind::Lf ? "lf" : "li";

    std::vector<std::u16string> names;
    for (const auto& [cell, second] : v.listElements(list)) {
      const std::u16string name = v.keyName(cell);
      names.push_back(name);
      if (opts.listKind == ListKind::Lh) {
        EXPECT_EQ(second, hivebuild::lhHash(name)) << toUtf8(name);
      }
      if (opts.listKind == ListKind::Lf) {
        std::uint32_t hint = 0;
        // The first four characters go in one byte each, lowest byte first: "beta" gives
        // 0x61746562. Shorter names leave the upper bytes 0, so "_x" gives 0x785F.
        for (std::size_t i = 0; i < 4 && i < name.size(); ++i) hint |= static_cast<std::uint32_t>(name[i]) << (8 * i);
        // Testing only the first character is enough here, because the sample names with
        // characters beyond Latin-1 begin with one.
        if (name[0] >= 0x100) hint = 0;  // not representable: no hint
        EXPECT_EQ(second, hint) << toUtf8(name);
      }
    }
    // Checked over the joined leaves, so the order must also hold across leaf borders.
    EXPECT_EQ(names, kWindowsOrder);

    const std::size_t at = hivebuild::payloadAt(list);
    if (opts.riLeafSize == 0) {
      EXPECT_EQ(v.sig(at), kind);
      EXPECT_EQ(hive.layout.riLeaves.count(u"Sorted"), 0u);
    } else {
      EXPECT_EQ(v.sig(at), "ri");
      const std::vector<std::uint32_t>& leaves = lookup(hive.layout.riLeaves, u"Sorted");
      // These two assertions protect the indexing below; the expected leaves hold 4, 4 and 1
      // subkeys.
      ASSERT_EQ(v.u16(at + 2), 3u);  // 9 subkeys in leaves of 4
      ASSERT_EQ(leaves.size(), 3u);
      for (std::size_t i = 0; i < leaves.size(); ++i) {
        EXPECT_EQ(v.u32(at + 4 + 4 * i), leaves[i]);
        EXPECT_EQ(v.sig(hivebuild::payloadAt(leaves[i])), kind);
        EXPECT_EQ(v.u16(hivebuild::payloadAt(leaves[i]) + 2), i < 2 ? 4u : 1u);
      }
    }
  }

  // With sorting off, the list must keep the order in which sampleTree added the keys.
  BuildOptions unsorted;
  unsorted.sortSubkeys = false;
  const hivebuild::BuiltHive hive = hivebuild::buildHive(sampleTree(), unsorted);
  const View v{hive.bytes};
  std::vector<std::u16string> names;
  for (const auto& element : v.listElements(lookup(hive.layout.subkeyLists, u"Sorted"))) names.push_back(v.keyName(element.first));
  EXPECT_EQ(names, kUnsortedNames);
}

TEST(HiveBuilder, ValueDataIsResidentInACellOrInBigDataSegments) {
  struct Row {
    std::size_t size;
    std::uint32_t minorVersion;
    std::size_t segments;  // 0: resident or one data cell
  };
  // The rows sit on both sides of each limit: 4 bytes is the most kept in the value record, and
  // 16344 the most in one cell from version 4 on. 40000 bytes need three segments, the last with
  // 7312, but stay in one cell in version 3. Three times 16344 must not start a fourth segment.
  const Row rows[] = {{0, 5, 0}, {1, 5, 0}, {4, 5, 0}, {5, 5, 0}, {16344, 5, 0}, {16345, 5, 2},
                      {40000, 4, 3}, {40000, 3, 0}, {16344 * 3, 5, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.size) + " bytes, version 1." + std::to_string(row.minorVersion));
    const std::vector<std::byte> data = pattern(row.size);
    BuildOptions opts;
    opts.minorVersion = row.minorVersion;
    const hivebuild::BuiltHive hive = hivebuild::buildHive(named(u"", {{u"V", 3, data}}), opts);
    const View v{hive.bytes};
    const std::size_t vk = hivebuild::payloadAt(lookup(hive.layout.valueCells, u"|V"));
    const std::uint32_t size = v.u32(vk + 4);

    std::vector<std::byte> stored;
    if (row.size <= 4) {
      // The top bit says that the data lies in the record itself, so 4 bytes give 0x80000004. The
      // bytes then take the place of the cell offset at vk + 8.
      EXPECT_EQ(size, 0x80000000u | row.size);
      EXPECT_EQ(hive.layout.dataCells.count(u"|V"), 0u);
      stored.assign(hive.bytes.begin() + static_cast<std::ptrdiff_t>(vk + 8),
                    hive.bytes.begin() + static_cast<std::ptrdiff_t>(vk + 8 + row.size));
    } else {
      EXPECT_EQ(size, row.size);
      const std::uint32_t cell = v.u32(vk + 8);
      EXPECT_EQ(cell, lookup(hive.layout.dataCells, u"|V"));
      if (row.segments == 0) {
        // A lower limit only, because a cell also holds its 4-byte size and is rounded up to a
        // multiple of 8.
        EXPECT_GE(v.cellSize(cell), row.size + 4);
        const auto from = hive.bytes.begin() + static_cast<std::ptrdiff_t>(hivebuild::payloadAt(cell));
        stored.assign(from, from + static_cast<std::ptrdiff_t>(row.size));
      } else {
        const std::size_t db = hivebuild::payloadAt(cell);
        EXPECT_EQ(v.sig(db), "db");
        // Ends the test on a wrong count, before the loop reads offsets past the end of the
        // segment list.
        ASSERT_EQ(v.u16(db + 2), row.segments);
        EXPECT_EQ(v.u32(db + 4), lookup(hive.layout.segmentLists, u"|V"));
        for (std::size_t i = 0; i < row.segments; ++i) {
          // The db record points to a list cell, and that cell holds the offsets of the segments.
          const std::uint32_t segment = v.u32(hivebuild::payloadAt(v.u32(db + 4)) + 4 * i);
          // 16344 bytes and the 4-byte size make 16348, rounded up to 16352.
          EXPECT_EQ(v.cellSize(segment), 16352u);  // full size, the last segment too
          const auto from = hive.bytes.begin() + static_cast<std::ptrdiff_t>(hivebuild::payloadAt(segment));
          // Takes no more than is still missing, so padding in the last segment stays out: 40000
          // bytes are read as 16344, 16344 and 7312.
          stored.insert(stored.end(), from, from + static_cast<std::ptrdiff_t>(std::min<std::size_t>(16344, row.size - stored.size())));
        }
      }
    }
    // Whichever way the data was stored, reading it back must give the same bytes in the same
    // order.
    EXPECT_EQ(stored, data);
  }
}

TEST(HiveBuilder, CommittedFixtureHivesAreCurrent) {
  // Rebuilds each fixture in memory and compares it with the file in the source tree, so a change
  // in the builder's output fails here until the files are written again.
  for (const hivebuild::FixtureHive& hive : hivebuild::fixtureHives()) {
    SCOPED_TRACE(hive.fileName);
    const std::filesystem::path path = std::filesystem::path(KESTRUN_SOURCE_DIR) / "tests" / "fixtures" / hive.fileName;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::vector<std::byte> committed;
    // istreambuf_iterator passes on every byte; istream_iterator would skip those that look like
    // white space.
    for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>(); ++it) {
      committed.push_back(static_cast<std::byte>(*it));
    }
    // Comparing inside EXPECT_TRUE keeps the hive's bytes out of the failure message.
    EXPECT_TRUE(committed == hive.bytes) << "regenerate them: build/default/make_test_hives tests/fixtures";
  }
}

}  // namespace
