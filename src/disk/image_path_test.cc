/*
 * Checks how paths with '#' split into readings, on text alone with no image opened. Each row
 * lists the expected images, partitions and inner paths side by side, in the order the readings
 * must come.
 */
#include "disk/image_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ImagePath, ReadingsOfAPathWithHashes) {
  struct Case {
    std::u16string path;
    std::vector<std::u16string> images;  // each reading's image, longest first
    std::vector<std::uint32_t> partitions;
    std::vector<std::u16string> inner;
  };
  const std::vector<Case> cases = {
      {u"disk.dd#p2/Windows/SYSTEM", {u"disk.dd"}, {2}, {u"/Windows/SYSTEM"}},
      {u"disk.dd#P12\\a", {u"disk.dd"}, {12}, {u"\\a"}},
      {u"vol.img#/Users/x", {u"vol.img"}, {0}, {u"/Users/x"}},
      {u"disk.dd#p3", {u"disk.dd"}, {3}, {u""}},
      // A '#' in a folder's name: the last one that reads as an image's comes first.
      {u"case#p1/disk.dd#p2/x", {u"case#p1/disk.dd", u"case"}, {2, 1}, {u"/x", u"/disk.dd#p2/x"}},
      {u"disk.dd#p/x", {}, {}, {}},
      {u"disk.dd#p1x/y", {}, {}, {}},
      {u"disk.dd#x", {}, {}, {}},
      {u"#p1/x", {}, {}, {}},
      {u"plain/file", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    const std::vector<ImagePathParts> readings = imagePathReadings(c.path);
    // Fatal on a mismatch, because the loop below uses the same index for the readings and for the
    // row's lists.
    ASSERT_EQ(readings.size(), c.images.size());
    for (std::size_t i = 0; i < readings.size(); ++i) {
      EXPECT_EQ(readings[i].image, c.images[i]);
      EXPECT_EQ(readings[i].partition, c.partitions[i]);
      // The rows have no column for this: partition 0 stands for the "#/" form, so no row can use
      // #p0.
      EXPECT_EQ(readings[i].wholeVolume, c.partitions[i] == 0);
      EXPECT_EQ(readings[i].inner, c.inner[i]);
    }
  }
}

}  // namespace
