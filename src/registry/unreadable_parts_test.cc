// What of a key could not be read is told by its query, apart from what is absent: each kind of
// damage to a key's lists and records against the flags of every key of the hive.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "registry/source.h"
#include "support/hive_builder.h"
#include "support/hive_records.h"

using namespace hivebuild;

namespace {

// The defaulted comparison lets whole maps of flags be compared in one expectation.
struct Flags {
  bool subkeys = false;
  bool values = false;
  bool operator==(const Flags&) const = default;
};

// The query's flags of every key below the root, by path, and of the root ("").
std::map<std::u16string, Flags> flagsOf(const ByteVec& bytes) {
  RegistrySource source;
  EXPECT_EQ(openHiveImage(source, bytes), ERROR_SUCCESS);
  std::map<std::u16string, Flags> flags;
  for (const std::u16string path : {u"", u"K", u"K\\A", u"K\\B", u"K\\C", u"L"}) {
    KeyHandle key;
    // A key that does not open gets no entry, so a lost key shows up in the comparison as a
    // missing path rather than as a flag.
    if (openKey(source, path, key) != ERROR_SUCCESS) continue;
    KeyInfo info;
    (void)queryKeyInfo(source, key, info);
    flags[path] = {info.subkeysIncomplete, info.valuesIncomplete};
    // Each query gets a fresh KeyInfo, so a flag set by one cannot be mistaken for the result of
    // another.
    KeyInfo own;
    (void)queryOwnKeyInfo(source, key, own);
    EXPECT_FALSE(own.subkeysIncomplete);  // it does not read the subkeys
    EXPECT_EQ(own.valuesIncomplete, info.valuesIncomplete);
    KeyInfo subkeys;
    (void)querySubkeyInfo(source, key, subkeys);
    EXPECT_EQ(subkeys.subkeysIncomplete, info.subkeysIncomplete);
    if (path != u"") closeKey(source, key);
  }
  closeHive(source);
  return flags;
}

// Marks the cell at `cell` free, its size kept: the bin's chain of cells stays whole.
void freeCell(ByteVec& bytes, std::uint32_t cell) {
  // Cell offsets count from the start of the bins, not of the file. A cell in use stores its size
  // as a negative number, so negating it marks the cell free: 0xFFFFFFF0 (-16) becomes 16. The
  // cell must be in use beforehand, as a second call would turn it back.
  const std::size_t at = kBinsStart + cell;
  putU32(bytes, at, static_cast<std::uint32_t>(-static_cast<std::int32_t>(getU32(bytes, at))));
}

}  // namespace

TEST(UnreadableParts, EachDamageFlagsTheKeyThatLostAPart) {
  const Key root{.subkeys = {Key{.name = u"K",
                                 .values = {{.name = u"x", .data = sz(u"ex")}, {.name = u"y", .data = sz(u"why")}},
                                 .subkeys = {Key{.name = u"A"}, Key{.name = u"B"}, Key{.name = u"C"}}},
                             Key{.name = u"L", .values = {{.name = u"z", .type = REG_DWORD, .data = dword(7)}}}}};
  // Leaves of two entries split K's three subkeys into A and B, then C. K therefore has an ri over
  // two leaves, which the leaf case below relies on when it damages leaf 1 and expects only C to
  // go.
  const BuiltHive built = buildHive(root, {.riLeafSize = 2});
  const Layout& at = built.layout;
  const std::map<std::u16string, Flags> sound = {
      {u"", {}}, {u"K", {}}, {u"K\\A", {}}, {u"K\\B", {}}, {u"K\\C", {}}, {u"L", {}}};
  // Shows that the undamaged hive opens all six keys with no flag set, so a difference seen in a
  // case comes from its damage.
  ASSERT_EQ(flagsOf(built.bytes), sound);
  ASSERT_EQ(at.riLeaves.at(u"K").size(), 2u);

  struct Case {
    const char* what;
    std::function<void(ByteVec&)> damage;
    std::u16string key;  ///< the one key flagged
    Flags flags;
    std::vector<std::u16string> gone;  ///< keys that no longer open
  };
  // The flag belongs to the key whose list or values lost something: damage to K\B flags K, while
  // K\B itself no longer opens. Damage to the root's list takes away every path below it. Value
  // damage leaves all keys open, so `gone` is empty there. In the last case the top bit of
  // 0x80000008 says the data lies inside the value record, where four bytes fit, but the remaining
  // bits claim 8.
  const Case cases[] = {
      {"a subkey's signature", [&](ByteVec& b) { putAscii(b, payloadAt(at.keyCells.at(u"K\\B")), "xx"); },
       u"K", {.subkeys = true}, {u"K\\B"}},
      {"a subkey's cell freed", [&](ByteVec& b) { freeCell(b, at.keyCells.at(u"K\\B")); },
       u"K", {.subkeys = true}, {u"K\\B"}},
      {"a subkey's name length past its cell",
       [&](ByteVec& b) { putU16(b, payloadAt(at.keyCells.at(u"K\\A")) + 72, 0x4000); }, u"K", {.subkeys = true},
       {u"K\\A"}},
      {"a leaf of the ri", [&](ByteVec& b) { putAscii(b, payloadAt(at.riLeaves.at(u"K")[1]), "zz"); },
       u"K", {.subkeys = true}, {u"K\\C"}},
      {"the ri itself", [&](ByteVec& b) { putU16(b, payloadAt(at.subkeyLists.at(u"K")) + 2, 0x7000); },
       u"K", {.subkeys = true}, {u"K\\A", u"K\\B", u"K\\C"}},
      {"the root's list", [&](ByteVec& b) { freeCell(b, at.subkeyLists.at(u"")); },
       u"", {.subkeys = true}, {u"K", u"K\\A", u"K\\B", u"K\\C", u"L"}},
      {"a value's signature", [&](ByteVec& b) { putAscii(b, payloadAt(at.valueCells.at(u"K|y")), "nk"); },
       u"K", {.values = true}, {}},
      {"a value's data length", [&](ByteVec& b) { putU32(b, payloadAt(at.valueCells.at(u"K|x")) + 4, 0x3000); },
       u"K", {.values = true}, {}},
      {"a value's data cell", [&](ByteVec& b) { putU32(b, payloadAt(at.valueCells.at(u"K|x")) + 8, 0x7FFF0); },
       u"K", {.values = true}, {}},
      {"a value list", [&](ByteVec& b) { freeCell(b, at.valueLists.at(u"L")); },
       u"L", {.values = true}, {}},
      {"a resident value's size", [&](ByteVec& b) { putU32(b, payloadAt(at.valueCells.at(u"L|z")) + 4, 0x80000008u); },
       u"L", {.values = true}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy for each case keeps damage from adding up. The offsets in `at` still hold,
    // because the damage overwrites bytes in place and moves nothing.
    ByteVec bytes = built.bytes;
    c.damage(bytes);
    // Starting from the sound map also checks that the damage does not spread: a flag on another
    // key, or another key lost, fails the comparison.
    std::map<std::u16string, Flags> expected = sound;
    expected[c.key] = c.flags;
    for (const std::u16string& path : c.gone) expected.erase(path);
    EXPECT_EQ(flagsOf(bytes), expected);
  }
}

// An unreadable value keeps its place in the enumeration. K still counts three values with y
// damaged, index 1 fails, and index 2 still gives w, so a caller must go on past a failed index to
// list the rest.
TEST(UnreadableParts, AnUnreadableValueStillFailsWhereItIsEnumerated) {
  const Key root{.subkeys = {Key{.name = u"K",
                                 .values = {{.name = u"x", .data = sz(u"ex")},
                                            {.name = u"y", .data = sz(u"why")},
                                            {.name = u"w", .data = sz(u"double-u")}}}}};
  BuiltHive built = buildHive(root);
  // Overwrites the signature of y's record with that of a key record, so it is no longer
  // recognised as a value, while the value list still points to it.
  putAscii(built.bytes, payloadAt(built.layout.valueCells.at(u"K|y")), "nk");
  RegistrySource source;
  ASSERT_EQ(openHiveImage(source, built.bytes), ERROR_SUCCESS);
  KeyHandle key;
  ASSERT_EQ(openKey(source, u"K", key), ERROR_SUCCESS);
  KeyInfo info;
  (void)queryKeyInfo(source, key, info);
  EXPECT_EQ(info.valueCount, 3u);
  EXPECT_TRUE(info.valuesIncomplete);
  // Large enough for the longest data, "double-u", which takes 18 bytes with a terminator, so a
  // failure below cannot come from a short buffer.
  char16_t name[16];
  std::byte data[32];
  ValueRecord value;
  EXPECT_EQ(enumValue(source, key, 0, name, data, value), ERROR_SUCCESS);
  EXPECT_EQ(enumValue(source, key, 1, name, data, value), ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(enumValue(source, key, 2, name, data, value), ERROR_SUCCESS);
  EXPECT_EQ(value.name, u"w");
  closeKey(source, key);
  closeHive(source);
}
