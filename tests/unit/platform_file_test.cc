/*
 * Exercises file creation, writing, reading, folder listing and existence checks on real files.
 * The fixture gives each test its own temporary folder, where standard streams and std::filesystem
 * prepare the content; the calls under test then take UTF-16 paths into it. Open, create, read and
 * list report success as 0, while write and close return a bool. Written output is verified by
 * reopening it and reading it in pieces of several sizes.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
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
    // The random suffix keeps two simultaneous runs of one test from sharing, and deleting, the
    // same folder.
    dir_ = fs::temp_directory_path() / (std::string("kestrun_file_test_") + info->name() + "-" + std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The error_code overload reports a failed delete without throwing, so a leftover folder does
    // not fail the test.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::u16string path(const char* name) const { return (dir_ / name).u16string(); }
  void writeRaw(const char* name, const std::string& bytes) const {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the code under test opens it.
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

// Reads a whole file back through the input-file service, in pieces of `piece` bytes.
std::string readBack(const std::u16string& path, std::size_t piece, std::uint64_t& size) {
  OsFile file;
  if (openInputFile(path, file, size) != 0) return "<open failed>";
  std::string text;
  std::vector<std::byte> buffer(piece);
  for (;;) {
    std::size_t done = 0;
    if (readFileBytes(file, buffer, done) != 0) return "<read failed>";
    text += asString(std::span<const std::byte>(buffer).first(done));
    // Only a short read ends the loop. Eight bytes in pieces of 3 arrive as 3, 3, 2; in pieces of
    // 8 they take a full read and then one of 0 bytes.
    if (done < piece) break;
  }
  EXPECT_TRUE(closeFile(file));
  return text;
}

TEST_F(PlatformFile, OutputFileHoldsExactlyTheBytesWrittenAndReadsBack) {
  writeRaw("out.txt", std::string(100, 'x'));  // an older, longer file is replaced, not overwritten in place
  OsFile file;
  ASSERT_EQ(createOutputFile(path("out.txt"), file), 0u);
  // The literal is split because the letter a would otherwise be read as another hex digit of
  // \xFE; the s suffix keeps the NULs.
  const std::string bytes = "\xFF\xFE" "a\0\r\0\n\0"s;  // no translation of CR/LF/NUL by the OS layer
  EXPECT_TRUE(writeFileBytes(file, asBytes(bytes)));
  EXPECT_TRUE(writeFileBytes(file, {}));
  EXPECT_TRUE(closeFile(file));

  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, bytes.size(), std::size_t{4096}}) {
    std::uint64_t size = 0;
    EXPECT_EQ(readBack(path("out.txt"), piece, size), bytes) << piece;
    EXPECT_EQ(size, bytes.size());
  }
  writeRaw("empty", "");
  // Starting from a nonzero size proves that opening an empty file really stores 0.
  std::uint64_t size = 7;
  EXPECT_EQ(readBack(path("empty"), 16, size), "");
  EXPECT_EQ(size, 0u);
}

TEST_F(PlatformFile, InputRefusesFolderAndMissingFileLeavingOutsUntouched) {
  fs::create_directory(dir_ / "folder");
  for (const char* name : {"folder", "missing", "missing/below"}) {
    SCOPED_TRACE(name);
    // Arbitrary marker values reveal any write to the outputs on failure; 42 is not an opened
    // handle, so nothing is closed here.
    OsFile file{42};
    std::uint64_t size = 7;
    EXPECT_NE(openInputFile(path(name), file, size), 0u);
    EXPECT_EQ(file.value, 42);
    EXPECT_EQ(size, 7u);
  }
}

TEST_F(PlatformFile, ListFolderNamesEveryEntryAsStored) {
  writeRaw("Hive.DAT", "x");
  writeRaw("hive.dat.log1", "");
  fs::create_directory(dir_ / "sub");
  std::vector<std::u16string> names;
  ASSERT_EQ(listFolder(dir_.u16string(), names), 0u);
  // Listing order is not guaranteed, so the names are sorted by code unit, which puts "Hive.DAT"
  // before "hive.dat.log1".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Hive.DAT", u"hive.dat.log1", u"sub"}));
  EXPECT_NE(listFolder(path("missing"), names), 0u);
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
