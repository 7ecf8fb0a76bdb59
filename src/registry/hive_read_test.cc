#include "registry/hive_read.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hive/hive_file.h"
#include "support/hive_builder.h"

namespace {

namespace fs = std::filesystem;
using ByteVec = std::vector<std::byte>;

// A built hive with `extraBins` empty 4096-byte bins after its own, the base block counting them.
ByteVec hiveWithBins(std::size_t extraBins) {
  hivebuild::Key root;
  root.values.push_back({u"v", 4, hivebuild::dword(7)});
  ByteVec b = hivebuild::buildHive(root).bytes;
  for (std::size_t i = 0; i < extraBins; ++i) {
    const std::size_t at = b.size();
    b.resize(at + kBinAlignment);
    std::memcpy(b.data() + at, "hbin", 4);
    hivebuild::putU32(b, at + 4, static_cast<std::uint32_t>(at - kBaseBlockSize));
    hivebuild::putU32(b, at + 8, kBinAlignment);
    hivebuild::putU32(b, at + kBinHeaderSize, kBinAlignment - kBinHeaderSize);  // one free cell
  }
  hivebuild::putU32(b, 40, static_cast<std::uint32_t>(b.size() - kBaseBlockSize));
  hivebuild::fixChecksum(b);
  return b;
}

void makeDirty(ByteVec& b) {
  hivebuild::putU32(b, 4, hivebuild::getU32(b, 8) + 1);
  hivebuild::fixChecksum(b);
}

class HiveRead : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (std::string("kestrun_image_test_") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
            std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::u16string write(const ByteVec& bytes) const {
    EXPECT_TRUE(hivebuild::writeFile((dir_ / "hive").string(), bytes));
    return (dir_ / "hive").u16string();
  }
  fs::path dir_;
};

}  // namespace

TEST_F(HiveRead, KeepsBaseBlockAndTheBinsUpToTheAnnouncedSize) {
  const ByteVec whole = hiveWithBins(2);  // bins end at whole.size()
  const std::size_t firstEnd = whole.size() - 2 * kBinAlignment;
  ByteVec garbage = whole;  // a tail that no bin claims is looked at for one page only
  garbage.insert(garbage.end(), std::size_t{1} << 20, std::byte{0x41});
  ByteVec cut = whole;
  cut.resize(whole.size() - 100);
  ByteVec broken = whole;
  broken[firstEnd + kBinAlignment] = std::byte{'x'};  // third bin's signature
  ByteVec brokenDirty = broken;
  makeDirty(brokenDirty);
  ByteVec overstated = whole;  // a size past the file's end is no reason to read or allocate more
  hivebuild::putU32(overstated, 40, 0xFFFFF000u);
  hivebuild::fixChecksum(overstated);
  ByteVec understated = whole;  // bins past the announced size are still read while they are valid
  hivebuild::putU32(understated, 40, kBinAlignment);
  hivebuild::fixChecksum(understated);
  ByteVec understatedThenGarbage = understated;
  understatedThenGarbage.insert(understatedThenGarbage.end(), std::size_t{1} << 20, std::byte{0});
  // Past 16 MiB the read is shared by two threads: each half lands in its place, and a file cut
  // short in either half keeps the bins up to the cut.
  const ByteVec big = hiveWithBins(4200);
  const std::size_t bigBins = big.size() - kBaseBlockSize;
  ByteVec bigCutLate = big;
  bigCutLate.resize(kBaseBlockSize + bigBins / 4 * 3 + 100);
  ByteVec bigCutEarly = big;
  bigCutEarly.resize(kBaseBlockSize + bigBins / 4 + 100);
  const auto binsBefore = [](const ByteVec& file) {
    return kBaseBlockSize + (file.size() - kBaseBlockSize) / kBinAlignment * kBinAlignment;
  };

  const struct {
    const char* name;
    const ByteVec& file;
    std::size_t expected;
  } cases[] = {
      {"exact", whole, whole.size()},
      {"trailing garbage", garbage, whole.size()},
      {"last bin cut short", cut, whole.size() - kBinAlignment},
      {"third bin damaged: read on to the announced size", broken, whole.size()},
      {"dirty: read on to the announced size", brokenDirty, whole.size()},
      {"announced size past the end", overstated, whole.size()},
      {"announced size too small", understated, whole.size()},
      {"announced size too small, then a long tail", understatedThenGarbage, whole.size()},
      {"big", big, big.size()},
      {"big, cut short in its second half", bigCutLate, binsBefore(bigCutLate)},
      {"big, cut short in its first half", bigCutEarly, binsBefore(bigCutEarly)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HiveImage image;
    HiveFileStamp stamp;
    ASSERT_EQ(readHiveImage(write(c.file), image, stamp), HiveStatus::Ok);
    ASSERT_EQ(image.size, c.expected);
    EXPECT_LE(image.capacity, c.expected + kBinAlignment);  // nothing read or held past one page more
    EXPECT_EQ(0, std::memcmp(image.data.get(), c.file.data(), c.expected));
    HiveFile hive;
    EXPECT_EQ(openHiveFile(bytesOf(image), hive), HiveStatus::Ok);
  }
}

TEST_F(HiveRead, RefusesWhatIsNotAHiveLeavingOutUntouched) {
  ByteVec shortFile = hiveWithBins(0);
  shortFile.resize(kBaseBlockSize - 1);
  ByteVec notRegf = hiveWithBins(0);
  notRegf[0] = std::byte{'R'};
  for (const ByteVec* file : {&shortFile, &notRegf}) {
    HiveImage image;
    HiveFileStamp stamp;
    image.size = 3;
    EXPECT_EQ(readHiveImage(write(*file), image, stamp), HiveStatus::NotAHive);
    EXPECT_EQ(image.size, 3u);
  }
  HiveImage image;
  HiveFileStamp stamp;
  EXPECT_EQ(readHiveImage((dir_ / "missing").u16string(), image, stamp), HiveStatus::NotAHive);
  EXPECT_EQ(readHiveImage(dir_.u16string(), image, stamp), HiveStatus::NotAHive);
}

TEST_F(HiveRead, HugeFileThatBeginsWithAHiveIsReadOnlyAsFarAsItsBins) {
  const ByteVec hive = hiveWithBins(1);
  const std::u16string path = write(hive);
  std::error_code error;
  fs::resize_file(dir_ / "hive", std::uintmax_t{6} << 30, error);  // sparse where the file system allows
  if (error) GTEST_SKIP() << "no room for a sparse 6 GiB file: " << error.message();
  HiveImage image;
  HiveFileStamp stamp;
  ASSERT_EQ(readHiveImage(path, image, stamp), HiveStatus::Ok);
  EXPECT_EQ(image.size, hive.size());
  EXPECT_LE(image.capacity, hive.size() + kBinAlignment);
}
