// The image kept from the hive closed last is taken again only for the same file, read the same
// way, while that file is unchanged; in every other case it is freed.
#include "registry/retained_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/hive_builder.h"

namespace {

namespace fs = std::filesystem;

}  // namespace

TEST(RetainedImage, TakenOnlyForTheSameFileReadTheSameWayAndUnchanged) {
  // A folder of this process's own: the suites of several checkouts may run at once.
  const fs::path dir = fs::temp_directory_path() / ("kestrun_retained_test-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const std::u16string path = (dir / "hive").u16string();
  const std::vector<std::byte> hive = hivebuild::buildHive(hivebuild::Key{}).bytes;
  std::vector<std::byte> changed = hive;
  hivebuild::putU32(changed, 4, 7);  // a writer moves the sequence numbers on first
  hivebuild::fixChecksum(changed);

  const struct {
    const char* name;
    std::u16string path;
    bool withLogs;
    const std::vector<std::byte>* fileNow;
    bool taken;
  } cases[] = {
      {"same file, same way", path, true, &hive, true},
      {"another path", path + u"2", true, &hive, false},
      {"read as stored this time", path, false, &hive, false},
      {"the file changed since", path, true, &changed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(hivebuild::writeFile((dir / "hive").string(), hive));
    ASSERT_TRUE(hivebuild::writeFile((dir / "hive2").string(), hive));
    FileImage closing;
    ASSERT_EQ(readHiveImage(path, closing.image, closing.stamp), HiveStatus::Ok);
    closing.path = path;
    closing.withLogs = true;
    FileImage retained;
    retainImage(closing, retained);
    FileImage empty;
    retainImage(empty, retained);  // a hive opened from memory leaves the kept image alone
    ASSERT_NE(retained.image.data, nullptr);

    ASSERT_TRUE(hivebuild::writeFile((dir / "hive").string(), *c.fileNow));
    FileImage out;
    EXPECT_EQ(takeRetainedImage(retained, c.path, c.withLogs, out), c.taken);
    EXPECT_EQ(retained.image.data, nullptr);  // taken or freed, never kept twice
    EXPECT_EQ(out.image.data != nullptr, c.taken);
  }
  fs::remove_all(dir);
}
