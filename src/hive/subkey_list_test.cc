/*
 * Builds small hives in memory and checks what the list flattener and the name search make of
 * them. A flattening case lets the fixture lay out the child keys, adds its own list cell, and
 * only then is the owner's payload written, because it has to name that list. The finished bytes
 * go through openHiveFile and readKeyNodeAt, so the cases see the hive as a caller would. The
 * search cases pass key offsets straight in and need no list cell.
 */
#include "hive/subkey_list.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/hive_records.h"

using namespace hivebuild;

namespace {

// An owner key with three subkeys A, Bb and C (C's name in UTF-16) whose list each case builds.
struct Fixture {
  CellWriter w;
  std::uint32_t owner = 0;
  std::uint32_t a = 0, b = 0, c = 0;
  // A well-formed cell that is no key node, to be listed by mistake.
  std::uint32_t value = 0;

  // The owner's cell is reserved first because the children store its offset as their parent. It
  // is sized with the same name it is later filled with, so the final payload fits.
  Fixture() {
    owner = w.reserve(keyNode({.name = u"owner"}).size());
    a = w.add(keyNode({.name = u"A", .parent = owner}));
    b = w.add(keyNode({.name = u"Bb", .parent = owner}));
    c = w.add(keyNode({.name = u"C\u0416\u0416", .compressed = false, .parent = owner}));
    value = w.add(valueKey(u"v", 4, 0x80000000u, 0));
  }
  std::uint32_t list(const char* kind, const std::vector<std::uint32_t>& cells) {
    return w.add(subkeyList(kind, cells));
  }
};

// Turns cells back into names, so that a case can state what it expects without knowing where the
// writer put each key.
std::vector<std::u16string> namesOf(const HiveFile& hive, const SubkeyList& list) {
  std::vector<std::u16string> out;
  for (const std::uint32_t cell : list.keys) {
    KeyNode node;
    EXPECT_EQ(readKeyNodeAt(hive, cell, node), HiveStatus::Ok);
    out.emplace_back();
    appendName(node.name, out.back());
  }
  return out;
}

}  // namespace

TEST(FlattenSubkeys, ReadsEveryListShapeAndLeavesOutDamagedParts) {
  using Names = std::vector<std::u16string>;
  // Three UTF-16 units but six stored bytes, so the maxNameLength check would notice a length
  // counted in bytes.
  const std::u16string c = u"C\u0416\u0416";
  struct Case {
    const char* what;
    // Builds the list and returns its cell (the owner's subkey count is 1 unless it returns 0).
    std::function<std::uint32_t(Fixture&)> build;
    HiveStatus status;
    Names names;
  };
  const Case cases[] = {
      {"li", [](Fixture& f) { return f.list("li", {f.a, f.b, f.c}); }, HiveStatus::Ok, {u"A", u"Bb", c}},
      {"lf keeps stored order", [](Fixture& f) { return f.list("lf", {f.c, f.a}); }, HiveStatus::Ok, {c, u"A"}},
      {"lh", [](Fixture& f) { return f.list("lh", {f.a, f.b}); }, HiveStatus::Ok, {u"A", u"Bb"}},
      {"ri over leaves",
       [](Fixture& f) { return f.list("ri", {f.list("li", {f.a}), f.list("lh", {f.b, f.c})}); },
       HiveStatus::Ok, {u"A", u"Bb", c}},
      {"same key twice: listed once", [](Fixture& f) { return f.list("lh", {f.a, f.b, f.a}); },
       HiveStatus::Ok, {u"A", u"Bb"}},
      {"same leaf twice in an ri",
       [](Fixture& f) { const auto l = f.list("li", {f.a}); return f.list("ri", {l, l}); },
       HiveStatus::Ok, {u"A"}},
      {"ri referring to itself",
       [](Fixture& f) {
         // The cell must exist before its payload can name it, hence reserve, then fill with a
         // list of the same two-item size. The inner visit finds the cell marked and adds nothing,
         // and the li beside it is still read.
         const auto self = f.w.reserve(subkeyList("ri", {0, 0}).size());
         f.w.fill(self, subkeyList("ri", {self, f.list("li", {f.b})}));
         return self;
       },
       HiveStatus::Ok, {u"Bb"}},
      {"leaf referring to itself",
       [](Fixture& f) {
         // Here the cell's own offset is taken for a key. Reading an li as a key node fails, so
         // that item is dropped and A is kept.
         const auto self = f.w.reserve(subkeyList("li", {0, 0}).size());
         f.w.fill(self, subkeyList("li", {self, f.a}));
         return self;
       },
       HiveStatus::Ok, {u"A"}},
      {"key without a name",
       [](Fixture& f) { return f.list("li", {f.w.add(keyNode({.name = u"", .parent = f.owner})), f.b}); },
       HiveStatus::Ok, {u"Bb"}},
      {"entries that are no key node",
       [](Fixture& f) { return f.list("li", {f.a + 8, f.value, kNone, 0x7FFFFFF8u, f.c}); },
       HiveStatus::Ok, {c}},
      {"leaf count one past its cell",
       [](Fixture& f) {
         // Two lf items make a payload of 4 + 2 * 8 = 20 bytes, which with the 4-byte cell size
         // fills 24 exactly. No padding can pass for a third item.
         ByteVec l = subkeyList("lf", {f.a, f.b});
         putU16(l, 2, 3);
         return f.w.add(l);
       },
       HiveStatus::BadList, {}},
      {"damaged leaf inside an ri",
       [](Fixture& f) {
         // Below an ri, an unreadable leaf costs only its own keys: the status stays Ok, where the
         // same damage in the top cell gives BadList.
         ByteVec l = subkeyList("li", {f.a});
         putU16(l, 2, 3);  // the cell has room for two (padding), not three
         return f.list("ri", {f.w.add(l), f.list("li", {f.b})});
       },
       HiveStatus::Ok, {u"Bb"}},
      {"ri nested to the limit",
       [](Fixture& f) {
         // With a limit of 4, the ri cells are read at nesting 0 to 3 and the leaf at 4. The limit
         // is tested for ri cells only, so the leaf still counts.
         std::uint32_t cell = f.list("li", {f.a});
         for (unsigned i = 0; i < kMaxIndexRootNesting; ++i) cell = f.list("ri", {cell});
         return cell;
       },
       HiveStatus::Ok, {u"A"}},
      {"ri nested past the limit",
       [](Fixture& f) {
         // Five ri cells under one more: the chain starts at nesting 1, and its fourth ri, at
         // nesting 4, is refused. A is never reached, while the sibling leaf still gives Bb.
         std::uint32_t cell = f.list("li", {f.a});
         for (unsigned i = 0; i <= kMaxIndexRootNesting; ++i) cell = f.list("ri", {cell});
         return f.list("ri", {cell, f.list("li", {f.b})});
       },
       HiveStatus::Ok, {u"Bb"}},
      {"unknown list signature", [](Fixture& f) { return f.list("xx", {f.a}); }, HiveStatus::BadList, {}},
      {"list is a key node", [](Fixture& f) { return f.a; }, HiveStatus::BadList, {}},
      {"list offset nowhere", [](Fixture&) { return kNone; }, HiveStatus::BadList, {}},
      {"subkey count zero", [](Fixture&) { return 0u; }, HiveStatus::Ok, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Fixture f;
    const std::uint32_t list = k.build(f);
    // The flattener only asks whether the count is zero, so 1 serves for lists of every length.
    f.w.fill(f.owner, keyNode({.name = u"owner", .subkeyCount = list == 0 ? 0u : 1u, .subkeyList = list}));
    const ByteVec bytes = f.w.finish(f.owner);
    HiveFile hive;
    ASSERT_EQ(openHiveFile(bytes, hive), HiveStatus::Ok);
    KeyNode owner;
    ASSERT_EQ(readKeyNodeAt(hive, f.owner, owner), HiveStatus::Ok);
    CellMarks marks;
    SubkeyList out;
    // Stale keys, which must be gone even when the list is bad or the count is zero.
    out.keys = {1, 2, 3};
    EXPECT_EQ(flattenSubkeys(hive, owner, marks, out), k.status);
    EXPECT_EQ(namesOf(hive, out), k.names);
    // Worked out from the expected names, so a key that was left out must not have raised the
    // maximum either.
    std::uint32_t longest = 0;
    for (const auto& n : k.names) longest = std::max(longest, static_cast<std::uint32_t>(n.size()));
    EXPECT_EQ(out.maxNameLength, longest);
    // The marks are clean again, so a second run gives the same answer.
    SubkeyList again;
    (void)flattenSubkeys(hive, owner, marks, again);
    EXPECT_EQ(again.keys, out.keys);
  }
}

// KEY is stored before key, so a search that settled for the first match with case ignored would
// answer 0 for "key".
TEST(FindSubkey, PrefersAnExactMatchThenIgnoresCase) {
  CellWriter w;
  const auto owner = w.reserve(keyNode({.name = u"owner"}).size());
  const auto upper = w.add(keyNode({.name = u"KEY", .parent = owner}));
  const auto lower = w.add(keyNode({.name = u"key", .parent = owner}));
  const auto other = w.add(keyNode({.name = u"\u0416x", .compressed = false, .parent = owner}));
  w.fill(owner, keyNode({.name = u"owner"}));
  const ByteVec bytes = w.finish(owner);
  HiveFile hive;
  ASSERT_EQ(openHiveFile(bytes, hive), HiveStatus::Ok);
  const std::vector<std::uint32_t> keys = {upper, lower, other};

  struct Case {
    std::u16string_view name;
    std::size_t hint;
    bool found;
    std::size_t index;  ///< 99: left untouched
  };
  // A hint counts only on an exact match: "key" with hint 0 meets KEY, falls back to the scan and
  // gets 1. "Key" has no exact match and gets the first one that differs in case. The Cyrillic
  // name shows that case is ignored outside ASCII too.
  const Case cases[] = {
      {u"key", 0, true, 1},          {u"KEY", 1, true, 0}, {u"Key", 0, true, 0},
      {u"\u0436X", 7, true, 2},      // a hint past the end
      {u"ke", 0, false, 99},         {u"", 0, false, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "name of " << c.name.size() << " units, hint " << c.hint);
    std::size_t index = 99;
    EXPECT_EQ(findSubkey(hive, keys, c.name, c.hint, index), c.found);
    EXPECT_EQ(index, c.index);
  }
}
