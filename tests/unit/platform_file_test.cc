#include "platform/file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace std::literals;

namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class PlatformFile : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("kestrun_file_test_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::u16string path(const char* name) const { return (dir_ / name).u16string(); }
  void writeRaw(const char* name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  fs::path dir_;
};

std::span<const std::byte> asBytes(const std::string& text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

std::string asString(std::span<const std::byte> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

TEST_F(PlatformFile, OutputFileHoldsExactlyTheBytesWrittenAndMapsBack) {
  writeRaw("out.txt", std::string(100, 'x'));  // an older, longer file is replaced, not overwritten in place
  OsFile file;
  ASSERT_EQ(createOutputFile(path("out.txt"), file), 0u);
  const std::string bytes = "\xFF\xFE" "a\0\r\0\n\0"s;  // no translation of CR/LF/NUL by the OS layer
  EXPECT_TRUE(writeFileBytes(file, asBytes(bytes)));
  EXPECT_TRUE(writeFileBytes(file, {}));
  EXPECT_TRUE(closeFile(file));

  MappedFile mapped;
  ASSERT_EQ(mapFile(path("out.txt"), mapped), 0u);
  EXPECT_EQ(asString(mapped.bytes), bytes);
  unmapFile(mapped);
  EXPECT_TRUE(mapped.bytes.empty());
}

TEST_F(PlatformFile, MapsEmptyFileAsEmptyImage) {
  writeRaw("empty", "");
  MappedFile mapped;
  ASSERT_EQ(mapFile(path("empty"), mapped), 0u);
  EXPECT_TRUE(mapped.bytes.empty());
  unmapFile(mapped);
}

TEST_F(PlatformFile, RefusesFolderAndMissingFileLeavingOutputUntouched) {
  fs::create_directory(dir_ / "folder");
  const std::byte marker[1] = {std::byte{0x42}};
  for (const char* name : {"folder", "missing", "missing/below"}) {
    SCOPED_TRACE(name);
    MappedFile mapped;
    mapped.bytes = marker;
    mapped.mapping = 7;
    EXPECT_NE(mapFile(path(name), mapped), 0u);
    EXPECT_EQ(mapped.bytes.data(), marker);
    EXPECT_EQ(mapped.mapping, 7);
  }
}

TEST_F(PlatformFile, PathExistsForFilesAndFoldersOnly) {
  writeRaw("file", "x");
  fs::create_directory(dir_ / "folder");
  EXPECT_TRUE(pathExists(path("file")));
  EXPECT_TRUE(pathExists(path("folder")));
  EXPECT_TRUE(pathExists(dir_.u16string()));
  EXPECT_FALSE(pathExists(path("missing")));
  EXPECT_FALSE(pathExists(path("missing/below")));
}

TEST_F(PlatformFile, CreateFailsInMissingFolder) {
  OsFile file;
  EXPECT_NE(createOutputFile(path("missing/out.txt"), file), 0u);
  EXPECT_EQ(file.value, -1);
}
