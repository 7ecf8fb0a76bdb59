#include "platform/folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "text/utf.h"

namespace {

// A link, to a folder or a file, is never taken for what it points to: a search that followed
// one could leave the tree or go round in a loop.
TEST(FolderEntries, LinksAreNeitherFilesNorFolders) {
  const std::filesystem::path top = std::filesystem::temp_directory_path() / ("kestrun_folder_entries-" + std::to_string(std::random_device{}()));
  std::filesystem::remove_all(top);
  std::filesystem::create_directories(top / "sub");
  std::ofstream(top / "file") << "x";
  std::filesystem::create_directory_symlink(top, top / "loop");
  std::filesystem::create_symlink(top / "file", top / "file_link");
  std::vector<FolderEntry> entries;
  ASSERT_EQ(listFolderEntries(decodeUtf8(top.string()), entries), 0u);
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, u"file");
  EXPECT_EQ(entries[0].kind, EntryKind::File);
  EXPECT_EQ(entries[1].name, u"file_link");
  EXPECT_EQ(entries[1].kind, EntryKind::Other);
  EXPECT_EQ(entries[2].name, u"loop");
  EXPECT_EQ(entries[2].kind, EntryKind::Other);
  EXPECT_EQ(entries[3].name, u"sub");
  EXPECT_EQ(entries[3].kind, EntryKind::Folder);
  EXPECT_TRUE(isFolder(decodeUtf8((top / "loop").string())));  // a folder named through a link is one
  EXPECT_FALSE(isFolder(decodeUtf8((top / "file").string())));
  std::vector<FolderEntry> untouched{{u"kept", EntryKind::File}};
  EXPECT_NE(listFolderEntries(decodeUtf8((top / "missing").string()), untouched), 0u);
  EXPECT_EQ(untouched.size(), 1u);
  std::filesystem::remove_all(top);
}

}  // namespace
