#pragma once
// The files an evidence search reads, behind one small interface: list a folder, open a file as a
// byte source, find a hive's logs beside it. A folder of the file system today; the file systems
// of a disk image present the same calls, as other kinds of tree, and the search above does not
// change.
//
// A path inside a tree is its components joined by "/", relative to the tree's top ("" is the top).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disk/byte_source.h"
#include "platform/folder.h"

enum class TreeKind : std::uint8_t { Folder };

struct FileTree {
  TreeKind kind = TreeKind::Folder;
  std::u16string top;  ///< Folder: the folder as typed
};

/// The entries of the folder at `path`, links told apart (platform/folder.h). Returns 0 or a
/// non-zero error; `entries` is untouched on failure.
[[nodiscard]] std::uint32_t listTreeFolder(const FileTree& tree, std::u16string_view path,
                                           std::vector<FolderEntry>& entries);

/// Opens the file at `path` for reading. False (`out` untouched) when it cannot be opened.
[[nodiscard]] bool openTreeFile(const FileTree& tree, std::u16string_view path, ByteSource& out);

/// The path as the user is shown it, and as the OS opens it: the folder as typed, then the
/// components with the OS's separator.
std::u16string shownTreePath(const FileTree& tree, std::u16string_view path);

/// The tree paths of the logs of the hive at `path`, in replay order, those that exist only.
std::vector<std::u16string> findTreeLogs(const FileTree& tree, std::u16string_view path);
