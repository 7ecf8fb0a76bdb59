// The real hives of the shared test set, walked whole, with facts checked by hand against
// independent readers (reglookup, hivexsh, regfexport).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "registry/source.h"
#include "support/shared_hives.h"
#include "support/test_walk.h"
#include "text/utf.h"

using namespace std::literals;
using testwalk::SeenKey;
using testwalk::Walk;

namespace {

const std::filesystem::path kHives = sharedHivesFolder();

// Seconds since 1970 of a FILETIME, as the readers print it.
std::int64_t unixSeconds(std::uint64_t fileTime) {
  return static_cast<std::int64_t>(fileTime / 10'000'000) - 11'644'473'600;
}

struct Listed {
  RegistrySource source;
  Walk walk;
};

void walkHive(const char* file, Listed& out) {
  const std::u16string path = decodeUtf8((kHives / file).string());
  HiveOpenReport report;
  ASSERT_EQ(openHive(out.source, path, true, report), ERROR_SUCCESS) << file;
  out.walk = testwalk::walkAll(out.source);
}

std::vector<std::u16string> pathsOf(const Walk& walk) {
  std::vector<std::u16string> out;
  for (const SeenKey& k : walk.keys) out.push_back(k.path);
  return out;
}

const SeenKey& keyAt(const Walk& walk, std::u16string_view path) {
  const SeenKey* key = walk.find(path);
  EXPECT_NE(key, nullptr) << toUtf8(path);
  static const SeenKey missing;
  return key != nullptr ? *key : missing;
}

std::vector<std::byte> utf16z(std::u16string_view text) {
  std::vector<std::byte> out;
  for (const char16_t c : text) {
    out.push_back(static_cast<std::byte>(c & 0xFF));
    out.push_back(static_cast<std::byte>(c >> 8));
  }
  out.resize(out.size() + 2);
  return out;
}

// The set lives beside the repository, not in it: a clone without it skips these tests (the
// fixture hives under tests/fixtures cover the same shapes).
class SharedHives : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(kHives)) {
      GTEST_SKIP() << "the shared real hives are missing (" << kHives.string() << ")";
    }
  }
};

}  // namespace

// Every hive of the set lists to the end, every enumerated index reads, and every key the walk
// met opens by its full path.
TEST_F(SharedHives, EveryHiveWalksWhole) {
  std::size_t hives = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kHives)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < 4 || name.substr(name.size() - 4) != "Hive") continue;
    SCOPED_TRACE(name);
    ++hives;
    Listed listed;
    walkHive(name.c_str(), listed);
    EXPECT_EQ(listed.walk.failedOpens(), 0u);
    std::size_t incomplete = 0;
    for (const SeenKey& k : listed.walk.keys) {
      EXPECT_EQ(k.failedValues, 0u) << toUtf8(k.path);
      EXPECT_EQ(k.failedSubkeys, 0u) << toUtf8(k.path);
      if (k.info.subkeysIncomplete || k.info.valuesIncomplete) ++incomplete;
    }
    // What could not be read is told only where a part of the hive is lost (BadListHive's list
    // names a key of another: nothing of it is lost).
    EXPECT_EQ(incomplete != 0, name == "TruncatedHive") << incomplete;
    closeHive(listed.source);
  }
  EXPECT_EQ(hives, 14u);
}

TEST_F(SharedHives, SmallHivesListWhatTheOtherReadersList) {
  struct Case {
    const char* file;
    std::vector<std::u16string> paths;
  };
  const Case cases[] = {
      {"EmptyHive", {u""}},
      {"GarbageHive", {u""}},
      {"BogusKeyNamesHive", {u"", u"testnew\r\nne", u"testnu\u0000l"s}},
      {"CompHive", {u"", u"\u009F", u"\u009F\\123", u"\u0178"}},
      {"UnicodeHive", {u"", u"\u041F\u0440\u0438\u0432\u0435\u0442",
                       u"\u041F\u0440\u0438\u0432\u0435\u0442\\\u041A\u043B\u044E\u0447"}},
      {"ExtendedASCIIHive", {u"", u"\u00EBigenaardig"}},
      // Stored out of order: listed in stored order, and all open.
      {"WrongOrderHive", {u"", u"1", u"1\\2", u"1\\1", u"1\\3", u"1\\4", u"2", u"2\\\u0430",
                          u"2\\\u0431", u"2\\\u0433", u"2\\\u0432"}},
      // Key 2's list is key 3's: 2\subkey is 3's subkey, listed under both.
      {"BadListHive", {u"", u"1", u"2", u"2\\subkey", u"3", u"3\\subkey", u"4"}},
      // Cut inside the bins: the key whose 5000 subkeys were in the lost part shows none.
      {"TruncatedHive", {u"", u"key_with_many_subkeys"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Listed listed;
    walkHive(c.file, listed);
    EXPECT_EQ(pathsOf(listed.walk), c.paths);
  }
}

TEST_F(SharedHives, KeyFactsMatchTheOtherReaders) {
  Listed empty;
  walkHive("EmptyHive", empty);
  const SeenKey& root = keyAt(empty.walk, u"");
  EXPECT_EQ(unixSeconds(root.info.lastWriteTime), 1488645451);  // 2017-03-04 16:37:31 UTC
  EXPECT_EQ(root.info.subkeyCount, 0u);
  EXPECT_EQ(root.info.valueCount, 0u);
  EXPECT_EQ(root.info.className, u"");

  Listed comp;
  walkHive("CompHive", comp);
  EXPECT_EQ(unixSeconds(keyAt(comp.walk, u"\u009F").info.lastWriteTime), 1490447347);  // 13:09:07
  // Looked up by name: U+00FF folds to U+0178, and never to the compressed byte 0x9F.
  KeyHandle key;
  ASSERT_EQ(openKey(comp.source, u"\u00FF", key), ERROR_SUCCESS);
  KeyInfo info;
  (void)queryKeyInfo(comp.source, key, info);
  EXPECT_EQ(info.subkeyCount, 0u);
  closeKey(comp.source, key);

  Listed wrong;
  walkHive("WrongOrderHive", wrong);
  for (const std::u16string& path : {u"2\\\u0412"s, u"1\\3"s, u"2\\\u0433"s}) {
    ASSERT_EQ(openKey(wrong.source, path, key), ERROR_SUCCESS) << toUtf8(path);
    closeKey(wrong.source, key);
  }

  for (const char* file : {"ManySubkeysHive", "DuplicateSubkeysHive"}) {
    SCOPED_TRACE(file);
    Listed many;
    walkHive(file, many);
    const SeenKey& parent = keyAt(many.walk, u"key_with_many_subkeys");
    EXPECT_EQ(parent.info.subkeyCount, 5000u);
    EXPECT_EQ(parent.info.maxSubkeyNameLength, 4u);
    EXPECT_EQ(many.walk.keys.size(), 5003u);  // one of them has a subkey, 2119\find_me
    ASSERT_EQ(openKey(many.source, u"KEY_WITH_MANY_SUBKEYS\\2119\\Find_Me", key), ERROR_SUCCESS);
    closeKey(many.source, key);
    std::multiset<std::u16string> names(parent.subkeys.begin(), parent.subkeys.end());
    // The duplicate hive has a second key named 4500 in place of 4501.
    const bool duplicate = file == "DuplicateSubkeysHive"s;
    EXPECT_EQ(names.count(u"4500"), duplicate ? 2u : 1u);
    EXPECT_EQ(names.count(u"4501"), duplicate ? 0u : 1u);
    EXPECT_EQ(names.count(u"1"), 1u);
    EXPECT_EQ(names.count(u"5000"), 1u);
  }
}

TEST_F(SharedHives, ValuesMatchTheOtherReaders) {
  Listed big;
  walkHive("BigDataHive", big);
  const SeenKey& bigKey = keyAt(big.walk, u"key_with_bigdata");
  ASSERT_EQ(bigKey.values.size(), 2u);
  EXPECT_EQ(bigKey.info.maxValueDataSize, 81725u);
  EXPECT_EQ(bigKey.values[0].name, u"");
  EXPECT_EQ(bigKey.values[0].type, 3u);
  EXPECT_EQ(bigKey.values[0].data, std::vector<std::byte>(16345, std::byte{'1'}));
  EXPECT_EQ(bigKey.values[1].name, u"v");
  EXPECT_EQ(bigKey.values[1].data, std::vector<std::byte>(81725, std::byte{'2'}));

  Listed strings;
  walkHive("StringValuesHive", strings);
  const SeenKey& s = keyAt(strings.walk, u"key");
  const std::u16string text = u"test \u0442\u0435\u0441\u0442";
  ASSERT_EQ(s.values.size(), 4u);
  EXPECT_EQ(s.values[0].name, u"");
  EXPECT_EQ(s.values[0].type, 1u);
  EXPECT_EQ(s.values[0].data, utf16z(text));
  EXPECT_EQ(s.values[1].name, u"1");
  EXPECT_EQ(s.values[1].type, 3u);
  EXPECT_EQ(s.values[1].data, (std::vector<std::byte>{std::byte{'t'}, std::byte{'e'}, std::byte{'s'}, std::byte{'t'}}));
  EXPECT_EQ(s.values[2].type, 2u);
  EXPECT_EQ(s.values[2].data, utf16z(text));
  EXPECT_EQ(s.values[3].data, utf16z(text + u" "));

  Listed multi;
  walkHive("MultiSzHive", multi);
  const SeenKey& m = keyAt(multi.walk, u"key");
  ASSERT_EQ(m.values.size(), 2u);
  EXPECT_EQ(m.values[0].type, 7u);
  EXPECT_EQ(m.values[0].data, std::vector<std::byte>(2));
  std::vector<std::byte> two = utf16z(u"\u043F\u0440\u0438\u0432\u0435\u0442");
  const std::vector<std::byte> second = utf16z(u"\u043A\u0430\u043A \u0434\u0435\u043B\u0430?");
  two.insert(two.end(), second.begin(), second.end());
  two.resize(two.size() + 2);
  EXPECT_EQ(m.values[1].data, two);

  Listed latin;
  walkHive("ExtendedASCIIHive", latin);
  const SeenKey& l = keyAt(latin.walk, u"\u00EBigenaardig");
  ASSERT_EQ(l.values.size(), 1u);
  EXPECT_EQ(l.values[0].name, u"\u00EBigenaardig");
  EXPECT_EQ(l.values[0].data, utf16z(u"\u00EBigenaardig"));
}
