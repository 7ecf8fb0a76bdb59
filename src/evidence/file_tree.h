#pragma once
// The files an evidence search reads, behind one small interface: list a folder, open a file as a
// byte source, find a hive's logs beside it. A folder of the file system, or the file systems of
// a disk image (evidence/image_tree.h); the search above does not tell them apart.
//
// A path inside a tree is its components joined by "/", relative to the tree's top ("" is the top).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "disk/byte_source.h"
#include "evidence/image_tree.h"
#include "evidence/zip_tree.h"
#include "platform/folder.h"

enum class TreeKind : std::uint8_t { Folder, Image, Zip };

struct FileTree {
  TreeKind kind = TreeKind::Folder;
  std::u16string top;  ///< Folder: the folder as typed; Image: what "/h" names
  ImageTree image;     ///< Image: its volumes
  std::shared_ptr<const ZipArchive> zip = {};  ///< Zip: the archive, its members the tree's files
};

/// The tree `path` names: a folder, or a disk or volume image (a file that is not a hive but holds
/// one, or IMAGE#pN). False (`out` untouched) when it names neither.
[[nodiscard]] bool openFileTree(std::u16string_view path, FileTree& out);

/// True when `path` names a tree (openFileTree), not a file to read as a hive.
[[nodiscard]] bool namesFileTree(std::u16string_view path);

/// True when reading the tree met a part of an image it could not read (never for a folder).
[[nodiscard]] bool treePartlyRead(const FileTree& tree);

/// The entries of the folder at `path`, links told apart (platform/folder.h). Returns 0 or a
/// non-zero error; `entries` is untouched on failure.
[[nodiscard]] std::uint32_t listTreeFolder(const FileTree& tree, std::u16string_view path,
                                           std::vector<FolderEntry>& entries);

/// Opens the file at `path` for reading. False (`out` untouched) when it cannot be opened.
[[nodiscard]] bool openTreeFile(const FileTree& tree, std::u16string_view path, ByteSource& out);

/// The path as the user is shown it, and as it is opened again: the folder as typed, then the
/// components with the OS's separator; in an image, IMAGE#pN/path (IMAGE#/path for a volume image).
std::u16string shownTreePath(const FileTree& tree, std::u16string_view path);

/// The tree paths of the logs of the hive at `path`, in replay order, those that exist only.
std::vector<std::u16string> findTreeLogs(const FileTree& tree, std::u16string_view path);
