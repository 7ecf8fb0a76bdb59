// The logs of a hive file as the registry layer finds them beside it: by the hive's name and a
// suffix, exactly as written if that name is there, else in another case; then replayed.
#include "registry/hive_logs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/hive_builder.h"
#include "support/log_builder.h"

namespace {

namespace fs = std::filesystem;
using logbuild::Image;

Image text(const std::string& s) {
  Image b(s.size());
  std::memcpy(b.data(), s.data(), s.size());
  return b;
}

class HiveLogFiles : public testing::Test {
 protected:
  void SetUp() override {
    // A folder per test: ctest may run the tests of this suite at once.
    dir_ = fs::temp_directory_path() /
           (std::string("kestrun_hive_logs_test_") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
            std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // Makes the folder hold just `names`, each file holding its own name; false when the file
  // system folds case, so that two of them became one.
  bool lay(const std::vector<std::string>& names) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const std::string& name : names) EXPECT_TRUE(hivebuild::writeFile((dir_ / name).string(), text(name)));
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())) ==
           names.size();
  }
  fs::path dir_;
};

}  // namespace

TEST_F(HiveLogFiles, EachSuffixTakesTheExactNameElseTheFirstInAnotherCase) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::string> found;  ///< for LOG1, LOG2, LOG; empty: none
  } cases[] = {
      {"exact names", {"Hive.DAT", "Hive.DAT.LOG1", "Hive.DAT.LOG2", "Hive.DAT.LOG"},
       {"Hive.DAT.LOG1", "Hive.DAT.LOG2", "Hive.DAT.LOG"}},
      {"other cases", {"Hive.DAT", "hive.dat.log1", "HIVE.DAT.Log"}, {"hive.dat.log1", "", "HIVE.DAT.Log"}},
      {"exact before another case", {"Hive.DAT", "hive.dat.log1", "Hive.DAT.LOG1"}, {"Hive.DAT.LOG1", "", ""}},
      {"first of two other cases", {"Hive.DAT", "hive.dat.log2", "HIVE.DAT.LOG2"}, {"", "HIVE.DAT.LOG2", ""}},
      {"longer or shorter names are not logs", {"Hive.DAT", "Hive.DAT.LOG10", "Hive.DA.LOG1", "xHive.DAT.LOG"}, {"", "", ""}},
      {"a folder with the log's name cannot be read", {"Hive.DAT"}, {"", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!lay(c.files)) continue;  // a file system that folds case holds fewer names
    if (std::string(c.name).starts_with("a folder")) fs::create_directory(dir_ / "Hive.DAT.LOG1");
    HiveLogs logs;
    readHiveLogs((dir_ / "Hive.DAT").u16string(), logs);
    ASSERT_EQ(logs.paths.size(), 3u);
    ASSERT_EQ(logs.bytes.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string& want = c.found[i];
      const Bytes got = bytesOf(logs.bytes[i]);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.data()), got.size()), want) << i;
      if (!want.empty()) {
        EXPECT_EQ(logs.paths[i], (dir_ / want).u16string()) << i;
      }
    }
  }
}

// The report names each log applied by the hive's folder as typed and the log's own name; a
// clean hive is left alone, and so is a dirty one whose logs do not apply.
TEST_F(HiveLogFiles, ReplayReportsTheLogsByTheirNames) {
  hivebuild::Key root;
  root.values.push_back({u"v", 4, hivebuild::dword(1)});
  const Image before = hivebuild::buildHive(root).bytes;
  root.values[0].data = hivebuild::dword(2);
  const Image after = hivebuild::buildHive(root).bytes;
  const Image log = logbuild::newFormatLog(before, 20, logbuild::entriesBetween({before, after}, 20));
  const struct {
    const char* name;
    Image primary;
    bool dirty;
    const Image* expected;
  } cases[] = {
      {"dirty", logbuild::dirtyPrimary(before, 20), true, &after},
      {"clean", before, false, &before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(lay({}));
    ASSERT_TRUE(hivebuild::writeFile((dir_ / "h.dat").string(), c.primary));
    ASSERT_TRUE(hivebuild::writeFile((dir_ / "H.DAT.log1").string(), log));
    HiveImage image;
    ASSERT_TRUE(resizeBytes(image, c.primary.size()));
    std::memcpy(image.data.get(), c.primary.data(), c.primary.size());
    const std::u16string typed = dir_.u16string() + u"/./h.dat";
    HiveOpenReport report;
    replayHiveLogs(typed, image, report);
    EXPECT_EQ(report.dirty, c.dirty);
    const std::vector<std::u16string> applied =
        c.dirty ? std::vector<std::u16string>{dir_.u16string() + u"/./H.DAT.log1"} : std::vector<std::u16string>{};
    EXPECT_EQ(report.appliedLogs, applied);
    ASSERT_EQ(image.size, c.expected->size());
    EXPECT_EQ(0, std::memcmp(image.data.get() + kBaseBlockSize, c.expected->data() + kBaseBlockSize,
                             c.expected->size() - kBaseBlockSize));
  }
}
