#include "registry/offline_backend.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <array>
#include <filesystem>

#include "registry/source.h"
#include "support/hive_records.h"
#include "support/test_walk.h"
#include "support/hive_builder.h"

using namespace hivebuild;
using namespace std::literals;

namespace {

// Subkeys stay in the order written, so that a test can place look-alike names next to each other.
BuiltHive build(const Key& root) { return buildHive(root, {.sortSubkeys = false}); }

// UTF-16 data up to its first terminator.
std::u16string textOf(std::span<const std::byte> data) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    const auto unit = static_cast<char16_t>(std::to_integer<unsigned>(data[i]) |
                                            std::to_integer<unsigned>(data[i + 1]) << 8);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// A source over an image that the test keeps alive.
struct Opened {
  ByteVec bytes;
  RegistrySource source;
  explicit Opened(ByteVec image) : bytes(std::move(image)) {
    EXPECT_EQ(openHiveImage(source, bytes), ERROR_SUCCESS);
  }
  std::uint32_t open(std::u16string_view path, KeyHandle& key) { return openKey(source, path, key); }
  bool opens(std::u16string_view path) {
    KeyHandle key;
    if (open(path, key) != ERROR_SUCCESS) return false;
    closeKey(source, key);
    return true;
  }
  // The first value of the key at `path`, as text.
  std::u16string firstValue(std::u16string_view path) {
    KeyHandle key;
    if (open(path, key) != ERROR_SUCCESS) return u"<not opened>";
    char16_t name[64];
    std::byte data[64] = {};
    ValueRecord value;
    const std::uint32_t status = enumValue(source, key, 0, name, data, value);
    closeKey(source, key);
    if (status != ERROR_SUCCESS) return u"<no value>";
    return textOf(value.data);
  }
};

Key tagged(std::u16string name, std::u16string tag, std::vector<Key> subkeys = {}) {
  Key k{.name = std::move(name), .subkeys = std::move(subkeys)};
  k.values.push_back({.name = u"tag", .data = sz(tag)});
  return k;
}

}  // namespace

TEST(OfflineOpenKey, ResolvesPathsIgnoringCaseAsTheRegistryDoes) {
  const Key root{.name = u"ROOT",
                 .subkeys = {Key{.name = u"Software",
                                 .subkeys = {Key{.name = u"Vendor", .subkeys = {Key{.name = u"App"}}}}},
                             Key{.name = u"\u00C9t\u00E9"},
                             Key{.name = u"\u041F\u0440\u0438"}}};
  Opened hive(build(root).bytes);
  const std::pair<std::u16string, bool> cases[] = {
      {u"Software\\Vendor\\App", true},
      {u"software\\VENDOR\\aPP", true},
      {u"\u00E9T\u00C9", true},
      {u"\u043F\u0420\u0418", true},
      {u"Software\\Missing", false},
      {u"Softwar", false},
      {u"Software\\", false},
      {u"\\Software", false},
      {u"Software\\\\Vendor", false},
      {u"App", false},
  };
  for (const auto& [path, opens] : cases) {
    SCOPED_TRACE(testing::PrintToString(path));
    EXPECT_EQ(hive.opens(path), opens);
  }
  KeyHandle key;
  ASSERT_EQ(hive.open(u"", key), ERROR_SUCCESS);
  EXPECT_EQ(key.value, kHiveRootHandle);
}

TEST(OfflineOpenKey, EveryEnumeratedKeyOpensAsItself) {
  // Names that a path cannot tell apart by splitting or by case: each key must still open as
  // itself when the walk asks for "parent\name" right after enumerating it.
  const Key root{
      .name = u"ROOT",
      .subkeys = {tagged(u"a", u"a", {tagged(u"b", u"a>b")}), tagged(u"a\\b", u"a\\b"),
                  tagged(u"Dup", u"first"), tagged(u"Dup", u"second"), tagged(u"DUP", u"upper"),
                  tagged(u"", u"empty"), tagged(u"n\u0000l\r\n"s, u"nul")}};
  // (A key without a name is left out: Windows cannot make one, and at the top it would have the
  // path of the root itself.)
  Opened hive(build(root).bytes);
  const testwalk::Walk walk = testwalk::walkAll(hive.source);
  EXPECT_EQ(walk.failedOpens(), 0u);
  std::vector<std::pair<std::u16string, std::u16string>> seen;
  for (const auto& key : walk.keys) {
    if (!key.values.empty()) seen.emplace_back(key.path, textOf(key.values[0].data));
  }
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"a", u"a"},          {u"a\\b", u"a>b"},   {u"a\\b", u"a\\b"}, {u"Dup", u"first"},
      {u"Dup", u"second"},   {u"DUP", u"upper"},  {u"n\u0000l\r\n"s, u"nul"}};
  EXPECT_EQ(seen, expected);

  // Asked for by path alone, an exact name wins over one that differs in case.
  EXPECT_EQ(hive.firstValue(u"DUP"), u"upper");
  EXPECT_EQ(hive.firstValue(u"dup"), u"first");
  EXPECT_EQ(hive.firstValue(u"A\\B"), u"a>b");
}

TEST(OfflineOpenKey, RefusesPathsBackOntoThemselvesAndKeysTooDeep) {
  // root -> A -> B; B's list holds A and the root again, A's list holds A itself.
  CellWriter w;
  const auto root = w.reserve(keyNode({.name = u"R"}).size());
  const auto a = w.reserve(keyNode({.name = u"A"}).size());
  const auto b = w.reserve(keyNode({.name = u"B"}).size());
  const auto rootList = w.add(subkeyList("lh", {a}));
  const auto aList = w.add(subkeyList("lh", {b, a}));
  const auto bList = w.add(subkeyList("ri", {w.add(subkeyList("li", {a, root}))}));
  w.fill(root, keyNode({.name = u"R", .parent = b, .subkeyCount = 1, .subkeyList = rootList}));
  w.fill(a, keyNode({.name = u"A", .parent = root, .subkeyCount = 2, .subkeyList = aList}));
  w.fill(b, keyNode({.name = u"B", .parent = a, .subkeyCount = 2, .subkeyList = bList}));
  Opened hive(w.finish(root));
  const testwalk::Walk walk = testwalk::walkAll(hive.source);
  std::vector<std::pair<std::u16string, bool>> visited;
  for (const auto& k : walk.keys) visited.emplace_back(k.path, k.opened);
  const std::vector<std::pair<std::u16string, bool>> expected = {
      {u"", true}, {u"A", true}, {u"A\\B", true}, {u"A\\B\\A", false}, {u"A\\B\\R", false},
      {u"A\\A", false}};
  EXPECT_EQ(visited, expected);
  EXPECT_FALSE(hive.opens(u"A\\B\\R\\A"));

  // A chain deeper than Windows allows: the keys down to the limit open, the next does not.
  Key chain{.name = u"ROOT"};
  Key* tip = &chain;
  for (std::size_t i = 0; i < kMaxKeyDepth + 3; ++i) {
    tip->subkeys.push_back(Key{.name = u"k"});
    tip = &tip->subkeys.back();
  }
  Opened deep(build(chain).bytes);
  std::u16string path = u"k";
  for (std::size_t i = 1; i < kMaxKeyDepth; ++i) path += u"\\k";
  EXPECT_TRUE(deep.opens(path));
  EXPECT_FALSE(deep.opens(path + u"\\k"));
  const testwalk::Walk deepWalk = testwalk::walkAll(deep.source);
  EXPECT_EQ(deepWalk.keys.size(), kMaxKeyDepth + 2);  // the root, 512 keys, one refused
  EXPECT_EQ(deepWalk.failedOpens(), 1u);
}

TEST(OfflineOpenKey, AKeyListedByAnotherKeyIsShownButNotEnteredThere) {
  // Lists that share keys: level i has keys A and B, and both list level i+1's two keys, whose
  // recorded parent is A. Followed everywhere this would be 2^40 paths.
  CellWriter w;
  constexpr int kLevels = 40;
  const auto root = w.reserve(keyNode({.name = u"R"}).size());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> levels;
  for (int i = 0; i < kLevels; ++i) {
    levels.emplace_back(w.reserve(keyNode({.name = u"A"}).size()), w.reserve(keyNode({.name = u"B"}).size()));
  }
  for (int i = 0; i < kLevels; ++i) {
    const std::uint32_t parent = i == 0 ? root : levels[static_cast<std::size_t>(i - 1)].first;
    NodeFields a{.name = u"A", .parent = parent}, b{.name = u"B", .parent = parent};
    if (i + 1 < kLevels) {
      const auto& next = levels[static_cast<std::size_t>(i + 1)];
      a.subkeyCount = b.subkeyCount = 2;
      a.subkeyList = b.subkeyList = w.add(subkeyList("lh", {next.first, next.second}));
    }
    b.valueCount = 1;
    b.valueList = w.add(u32List({w.add(valueKey(u"v", 4, 0x80000004u, 42))}));
    w.fill(levels[static_cast<std::size_t>(i)].first, keyNode(a));
    w.fill(levels[static_cast<std::size_t>(i)].second, keyNode(b));
  }
  w.fill(root, keyNode({.name = u"R", .subkeyCount = 2,
                        .subkeyList = w.add(subkeyList("lh", {levels[0].first, levels[0].second}))}));
  Opened hive(w.finish(root));
  const testwalk::Walk walk = testwalk::walkAll(hive.source);
  EXPECT_EQ(walk.keys.size(), 1u + 2 * kLevels + 2 * (kLevels - 1));
  EXPECT_EQ(walk.failedOpens(), 0u);
  const testwalk::SeenKey* shared = walk.find(u"B\\A");
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->info.subkeyCount, 0u);  // shown, not entered
  EXPECT_TRUE(hive.opens(u"A\\B"));
  EXPECT_EQ(hive.firstValue(u"A\\B"), u"*");  // its value still reads (42 = '*')
  EXPECT_FALSE(hive.opens(u"B\\A\\A"));
}

TEST(OfflineQueryKeyInfo, MaximaFitEveryReadableNameAndData) {
  // The key node's stored maxima are set to 1 below: the query must not believe them.
  Key key{.name = u"K", .className = u"Class\u0416"};
  key.subkeys = {Key{.name = u"abc"}, Key{.name = u"\u0416\u0416\u0416\u0416\u0416"}};
  key.values = {Value{.name = std::u16string(300, u'v'), .type = 3, .data = ByteVec(5000, std::byte{1})},
                Value{.name = u"", .type = 4, .data = bytesOf({1, 2})},
                Value{.name = u"broken", .type = 3, .data = ByteVec(9000, std::byte{2})},
                Value{.name = u"\u0416\u0416", .type = 1, .data = sz(u"x")}};
  const Key root{.name = u"ROOT", .subkeys = {key}};
  BuiltHive built = build(root);
  // Make "broken" unreadable: its data size one past its cell.
  putU32(built.bytes, payloadAt(built.layout.valueCells[u"K|broken"]) + 4, 9000 + 5);
  const std::size_t node = payloadAt(built.layout.keyCells[u"K"]);
  for (std::size_t field = 52; field < 68; field += 4) putU32(built.bytes, node + field, 1);
  Opened hive(built.bytes);

  KeyHandle k;
  ASSERT_EQ(hive.open(u"K", k), ERROR_SUCCESS);
  KeyInfo info;
  info.className = u"stale";
  ASSERT_EQ(queryKeyInfo(hive.source, k, info), ERROR_SUCCESS);
  EXPECT_EQ(info.subkeyCount, 2u);
  EXPECT_EQ(info.maxSubkeyNameLength, 5u);
  EXPECT_EQ(info.valueCount, 4u);
  EXPECT_EQ(info.maxValueNameLength, 300u);
  EXPECT_EQ(info.maxValueDataSize, 5000u);
  EXPECT_EQ(info.className, u"Class\u0416");
  EXPECT_EQ(info.lastWriteTime, kDefaultTime);

  KeyInfo subkeysOnly;
  ASSERT_EQ(querySubkeyInfo(hive.source, k, subkeysOnly), ERROR_SUCCESS);
  EXPECT_EQ(subkeysOnly.subkeyCount, 2u);
  EXPECT_EQ(subkeysOnly.maxSubkeyNameLength, 5u);
  EXPECT_EQ(subkeysOnly.valueCount, 0u);

  // Buffers of exactly the reported sizes read every value but the broken one.
  const testwalk::Walk walk = testwalk::walkAll(hive.source);
  const testwalk::SeenKey* seen = walk.find(u"K");
  ASSERT_NE(seen, nullptr);
  ASSERT_EQ(seen->values.size(), 3u);
  EXPECT_EQ(seen->failedValues, 1u);
  EXPECT_EQ(seen->values[0].data.size(), 5000u);
  EXPECT_EQ(seen->values[1].name, u"");
  EXPECT_EQ(seen->values[1].type, 4u);
  EXPECT_EQ(seen->values[1].data, bytesOf({1, 2}));
  EXPECT_EQ(seen->values[2].name, u"\u0416\u0416");
  closeKey(hive.source, k);
}

TEST(OfflineQueryKeyInfo, AClassThatCannotBeShownIsLeftOutAndTheRestStays) {
  struct Case {
    const char* what;
    std::size_t length;
    bool damaged;
    std::uint32_t status;
    std::size_t shown;
  };
  const Case cases[] = {
      {"259 characters fit", 259, false, ERROR_SUCCESS, 259},
      {"260 do not", 260, false, ERROR_MORE_DATA, 0},
      {"class cell nowhere", 10, true, ERROR_REGISTRY_CORRUPT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Key key{.name = u"K", .className = std::u16string(c.length, u'c'), .subkeys = {Key{.name = u"S"}}};
    key.values = {Value{.name = u"v", .data = sz(u"x")}};
    BuiltHive built = build(Key{.name = u"R", .subkeys = {key}});
    if (c.damaged) putU32(built.bytes, payloadAt(built.layout.keyCells[u"K"]) + 48, kNone);
    Opened hive(built.bytes);
    KeyHandle k;
    ASSERT_EQ(hive.open(u"K", k), ERROR_SUCCESS);
    KeyInfo info;
    EXPECT_EQ(queryKeyInfo(hive.source, k, info), c.status);
    EXPECT_EQ(info.className.size(), c.shown);
    EXPECT_EQ(info.subkeyCount, 1u);
    EXPECT_EQ(info.valueCount, 1u);
    EXPECT_EQ(info.maxValueDataSize, 4u);
    EXPECT_EQ(info.lastWriteTime, kDefaultTime);
  }
}

TEST(OfflineEnum, ReportsSmallBuffersEndsAndBadHandles) {
  Key key{.name = u"Key", .subkeys = {Key{.name = u"Sub"}}};
  key.values = {Value{.name = u"Val", .type = 3, .data = ByteVec(8, std::byte{7})}};
  Opened hive(build(Key{.name = u"R", .subkeys = {key}}).bytes);
  KeyHandle k;
  ASSERT_EQ(hive.open(u"Key", k), ERROR_SUCCESS);
  char16_t name[8];
  std::byte data[16];
  const ValueRecord untouched{u"untouched", 99, {}, true, false};
  ValueRecord value = untouched;
  EXPECT_EQ(enumValue(hive.source, k, 0, std::span(name, 3), data, value), ERROR_MORE_DATA);
  EXPECT_EQ(enumValue(hive.source, k, 0, name, std::span(data, 7), value), ERROR_MORE_DATA);
  EXPECT_EQ(enumValue(hive.source, k, 1, name, data, value), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(value.name, untouched.name);
  EXPECT_EQ(value.type, 99u);
  ASSERT_EQ(enumValue(hive.source, k, 0, std::span(name, 4), std::span(data, 8), value), ERROR_SUCCESS);
  EXPECT_EQ(value.name, u"Val");
  EXPECT_EQ(std::u16string(name), u"Val");  // terminated in the buffer
  EXPECT_EQ(value.data.size(), 8u);
  EXPECT_EQ(value.type, 3u);
  EXPECT_FALSE(value.deleted);
  EXPECT_TRUE(value.dataRecovered);
  SubkeyRecord subkey;
  EXPECT_EQ(enumSubkey(hive.source, k, 0, std::span(name, 3), subkey), ERROR_MORE_DATA);
  EXPECT_EQ(enumSubkey(hive.source, k, 1, name, subkey), ERROR_NO_MORE_ITEMS);
  ASSERT_EQ(enumSubkey(hive.source, k, 0, std::span(name, 4), subkey), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Sub");
  EXPECT_EQ(subkey.name, u"Sub");
  EXPECT_FALSE(subkey.deleted);

  closeKey(hive.source, k);
  closeKey(hive.source, k);  // twice: harmless
  KeyInfo info;
  EXPECT_EQ(queryKeyInfo(hive.source, k, info), ERROR_INVALID_HANDLE);
  EXPECT_EQ(enumSubkey(hive.source, KeyHandle{12345}, 0, name, subkey), ERROR_INVALID_HANDLE);
  EXPECT_EQ(enumSubkey(hive.source, KeyHandle{0}, 0, name, subkey), ERROR_INVALID_HANDLE);

  // The root handle survives closeKey; after closeHive nothing answers.
  KeyHandle root;
  ASSERT_EQ(hive.open(u"", root), ERROR_SUCCESS);
  closeKey(hive.source, root);
  EXPECT_EQ(querySubkeyInfo(hive.source, root, info), ERROR_SUCCESS);
  EXPECT_EQ(info.subkeyCount, 1u);
  closeHive(hive.source);
  EXPECT_NE(hive.open(u"", root), ERROR_SUCCESS);
  EXPECT_NE(hive.open(u"Key", root), ERROR_SUCCESS);
  EXPECT_EQ(querySubkeyInfo(hive.source, KeyHandle{kHiveRootHandle}, info), ERROR_INVALID_HANDLE);
}

TEST(OfflineOpenHive, OpensOnlyHiveFiles) {
  RegistrySource source;
  HiveOpenReport report;
  EXPECT_NE(openHive(source, u"/nonexistent/hive", true, report), ERROR_SUCCESS);
  EXPECT_NE(openHive(source, u"" KESTRUN_SOURCE_DIR "/tests/fixtures/README.md", true, report), ERROR_SUCCESS);
  EXPECT_NE(openHive(source, u"" KESTRUN_SOURCE_DIR "/tests/fixtures", true, report), ERROR_SUCCESS);  // a folder
  KeyHandle key;
  EXPECT_NE(openKey(source, u"", key), ERROR_SUCCESS);
  ASSERT_EQ(openHive(source, u"" KESTRUN_SOURCE_DIR "/tests/fixtures/empty.hiv", true, report), ERROR_SUCCESS);
  EXPECT_EQ(source.kind, SourceKind::Hive);
  EXPECT_EQ(openKey(source, u"", key), ERROR_SUCCESS);
  closeHive(source);
  closeHive(source);
}

// The run opens the hive twice; the second opening takes the first one's image only while the
// file is unchanged, so that a hive the run has since overwritten (named as its own output file)
// is not listed from memory.
TEST(OfflineOpenHive, SecondOpeningReadsAgainOnlyWhenTheFileChanged) {
  // A name of this process's own: the suites of several checkouts may run at once.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kestrun_reopen_test-" + std::to_string(std::random_device{}()) + ".hiv");
  const std::u16string path = file.u16string();
  hivebuild::Key root;
  root.subkeys.emplace_back();
  root.subkeys[0].name = u"First";
  const std::vector<std::byte> first = hivebuild::buildHive(root).bytes;
  root.subkeys[0].name = u"Other";
  const std::vector<std::byte> other = hivebuild::buildHive(root).bytes;
  const auto firstName = [](RegistrySource& source) {
    std::array<char16_t, 16> name{};
    SubkeyRecord subkey;
    if (enumSubkey(source, KeyHandle{kHiveRootHandle}, 0, name, subkey) != ERROR_SUCCESS) return std::u16string();
    return std::u16string(subkey.name);
  };
  RegistrySource source;
  HiveOpenReport report;
  ASSERT_TRUE(hivebuild::writeFile(file.string(), first));
  ASSERT_EQ(openHive(source, path, true, report), ERROR_SUCCESS);
  closeHive(source);
  ASSERT_EQ(openHive(source, path, true, report), ERROR_SUCCESS);
  EXPECT_EQ(firstName(source), u"First");
  closeHive(source);

  // Same size, other content, written as a hive writer does: with the sequence numbers moved on.
  std::vector<std::byte> changed = other;
  ASSERT_EQ(changed.size(), first.size());
  hivebuild::putU32(changed, 4, 2);
  hivebuild::putU32(changed, 8, 2);
  hivebuild::fixChecksum(changed);
  ASSERT_TRUE(hivebuild::writeFile(file.string(), changed));
  ASSERT_EQ(openHive(source, path, true, report), ERROR_SUCCESS);
  EXPECT_EQ(firstName(source), u"Other");
  closeHive(source);

  ASSERT_TRUE(hivebuild::writeFile(file.string(), {}));  // emptied, as an output file is
  EXPECT_NE(openHive(source, path, true, report), ERROR_SUCCESS);
  closeHive(source);
  std::filesystem::remove(file);
}

// What a key shows through one reader: its subkey count, and each subkey as the walk opens it
// (enumerated, then opened by "path\name"), with its first value and its own subkey count.
std::vector<std::u16string> subkeysSeen(RegistrySource& source, KeyHandle key, std::u16string_view path) {
  std::vector<std::u16string> seen;
  KeyInfo info;
  if (querySubkeyInfo(source, key, info) != ERROR_SUCCESS) return {u"<no query>"};
  seen.push_back(u"count " + std::u16string(1, static_cast<char16_t>(u'0' + info.subkeyCount)));
  std::vector<char16_t> name(info.maxSubkeyNameLength + 1);
  for (std::uint32_t i = 0; i < info.subkeyCount; ++i) {
    SubkeyRecord subkey;
    if (enumSubkey(source, key, i, name, subkey) != ERROR_SUCCESS) {
      seen.push_back(u"<no enum>");
      continue;
    }
    std::u16string childPath(path);
    if (!childPath.empty()) childPath += u'\\';
    childPath += subkey.name;
    KeyHandle child;
    if (openKey(source, childPath, child) != ERROR_SUCCESS) {
      seen.push_back(childPath + u" <not opened>");
      continue;
    }
    char16_t valueName[16];
    std::byte data[32] = {};
    ValueRecord value;
    KeyInfo childInfo;
    (void)querySubkeyInfo(source, child, childInfo);
    const bool hasValue = enumValue(source, child, 0, valueName, data, value) == ERROR_SUCCESS;
    seen.push_back(childPath + u" = " + (hasValue ? textOf(value.data) : u"-") + u" / " +
                   static_cast<char16_t>(u'0' + childInfo.subkeyCount));
    closeKey(source, child);
  }
  return seen;
}

TEST(OfflineShareKey, AViewOpensASharedKeyAsItsOwnerHasIt) {
  // Look-alike names, a name holding a backslash, and a key whose list names a key of another
  // parent (shown there, not entered).
  CellWriter w;
  const auto root = w.reserve(keyNode({.name = u"R"}).size());
  const auto top = w.reserve(keyNode({.name = u"Top"}).size());
  const auto other = w.reserve(keyNode({.name = u"Other"}).size());
  // Each leaf's one value holds a letter, its data inline.
  const auto leaf = [&](std::u16string name, std::uint32_t parent, char16_t tag) {
    const auto list = w.add(u32List({w.add(valueKey(u"tag", 4, 0x80000004u, tag))}));
    return w.add(keyNode({.name = std::move(name), .parent = parent, .valueCount = 1, .valueList = list}));
  };
  const auto deep = leaf(u"Deep", other, u'd');
  const auto dup1 = leaf(u"Dup", top, u'1');
  const auto dup2 = leaf(u"Dup", top, u'2');
  const auto slash = leaf(u"a\\b", top, u's');
  w.fill(other, keyNode({.name = u"Other", .parent = top, .subkeyCount = 1, .subkeyList = w.add(subkeyList("lh", {deep}))}));
  w.fill(top, keyNode({.name = u"Top", .parent = root, .subkeyCount = 4,
                       .subkeyList = w.add(subkeyList("lh", {dup1, dup2, slash, other}))}));
  // Other is listed by the root too: shown there, its subkeys not followed.
  w.fill(root, keyNode({.name = u"R", .subkeyCount = 2, .subkeyList = w.add(subkeyList("lh", {top, other}))}));
  Opened hive(w.finish(root));
  RegistrySource view;
  ASSERT_EQ(openHiveView(view, hive.source), ERROR_SUCCESS);
  for (const std::u16string& path : {u""s, u"Top"s, u"Top\\Other"s, u"Other"s}) {
    SCOPED_TRACE(testing::PrintToString(path));
    KeyHandle key;
    ASSERT_EQ(hive.open(path, key), ERROR_SUCCESS);
    const std::vector<std::u16string> before = subkeysSeen(hive.source, key, path);
    SharedKey shared;
    ASSERT_EQ(shareKey(hive.source, key, shared), ERROR_SUCCESS);
    KeyHandle viewed;
    ASSERT_EQ(openSharedKey(view, shared, viewed), ERROR_SUCCESS);
    EXPECT_EQ(subkeysSeen(view, viewed, path), before);
    // The owner reads its list where it now shares it, and shares it again alike.
    EXPECT_EQ(subkeysSeen(hive.source, key, path), before);
    SharedKey again;
    ASSERT_EQ(shareKey(hive.source, key, again), ERROR_SUCCESS);
    EXPECT_EQ(again.subkeys, shared.subkeys);
    closeKey(hive.source, key);
    // Closed on its first side, the list stays with the view.
    EXPECT_EQ(subkeysSeen(view, viewed, path), before);
    closeKey(view, viewed);
  }
  closeHive(view);
}
