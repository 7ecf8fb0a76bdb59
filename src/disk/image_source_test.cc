/*
 * Checks piece naming as plain string work, then split images through real files in a temporary
 * directory. The pieces are cut from one known string, so reads at chosen offsets are compared
 * with the same range of that string. One ImageSource serves for both the split and the
 * single-file open, with closeImage after each before the directory is removed.
 */
#include "disk/image_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(ImageSource, NextPieceNames) {
  // The number may grow a digit (999 to 1000), while two digits, a missing dot or nothing before
  // the dot give an empty text.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"disk.001", u"disk.002"}, {u"disk.000", u"disk.001"}, {u"d/x.099", u"d/x.100"},
      {u"x.999", u"x.1000"},      {u"x.01", u""},             {u"x001", u""},
      {u".001", u""},             {u"x.dd", u""},
  };
  for (const auto& [name, next] : cases) EXPECT_EQ(nextPieceName(name), next) << std::string(name.begin(), name.end());
}

TEST(ImageSource, SplitPiecesReadAsOneImage) {
  const fs::path dir = fs::temp_directory_path() / ("kestrun_image_source_test-" + std::to_string(std::random_device{}()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string all;
  // The values repeat only after 256 bytes, so a read shifted by a few bytes cannot match by
  // chance.
  for (int i = 0; i < 300; ++i) all += static_cast<char>(i * 7);
  // Pieces of 100, 1 and 199 bytes, then a gap in the numbers: .005 is not read.
  std::ofstream(dir / "img.001", std::ios::binary) << all.substr(0, 100);
  std::ofstream(dir / "img.002", std::ios::binary) << all.substr(100, 1);
  std::ofstream(dir / "img.003", std::ios::binary) << all.substr(101);
  std::ofstream(dir / "img.005", std::ios::binary) << "never";
  ImageSource image;
  ASSERT_EQ(openImageFile((dir / "img.001").u16string(), image), DiskStatus::Ok);
  EXPECT_EQ(image.kind, ImageKind::Split);
  EXPECT_EQ(image.size, 300u);
  // Three bytes from 99 take one from each piece; zero bytes at 300, the very end, is still Ok.
  for (const auto& [at, n] : {std::pair<std::size_t, std::size_t>{0, 300}, {99, 3}, {100, 1}, {250, 50}, {300, 0}}) {
    std::string room(n, '\0');
    ASSERT_EQ(readImageAt(image, at, std::as_writable_bytes(std::span(room))), DiskStatus::Ok) << at;
    EXPECT_EQ(room, all.substr(at, n));
  }
  // Bytes 299 and 300 are asked for, but 299 is the last one.
  std::string past(2, '\0');
  EXPECT_EQ(readImageAt(image, 299, std::as_writable_bytes(std::span(past))), DiskStatus::Damaged);
  closeImage(image);

  // A later piece named alone is a file of its own.
  ASSERT_EQ(openImageFile((dir / "img.002").u16string(), image), DiskStatus::Ok);
  EXPECT_EQ(image.kind, ImageKind::File);
  EXPECT_EQ(image.size, 1u);
  closeImage(image);
  EXPECT_EQ(openImageFile((dir / "img.009").u16string(), image), DiskStatus::ReadFailed);
  fs::remove_all(dir);
}

}  // namespace
