/*
 * Sends listing, opening and path display to the file system, a disk image or a ZIP archive
 * according to the tree's kind. openFileTree settles the kind once, and the other functions switch
 * on it. For a folder tree, listing and opening go through shownTreePath, so the text shown to the
 * user is also the path handed to the OS. findTreeLogs works on top of listTreeFolder and
 * therefore needs no case per kind.
 */
#include "evidence/file_tree.h"

#include "evidence/log_names.h"
#include "platform/file.h"

namespace {

// The separator the OS writes between components.
char16_t osSeparator() { return isPathSeparator(u'\\') ? u'\\' : u'/'; }

}  // namespace

std::uint32_t listTreeFolder(const FileTree& tree, std::u16string_view path, std::vector<FolderEntry>& entries) {
  switch (tree.kind) {
    case TreeKind::Folder: return listFolderEntries(shownTreePath(tree, path), entries);
    case TreeKind::Image: return listImageTree(tree.image, path, entries);
    case TreeKind::Zip: return listZipTree(*tree.zip, path, entries);
  }
  return 1;
}

bool openTreeFile(const FileTree& tree, std::u16string_view path, ByteSource& out) {
  switch (tree.kind) {
    case TreeKind::Folder: return openByteSource(shownTreePath(tree, path), out);
    case TreeKind::Image: return openImageTreeFile(tree.image, path, out);
    case TreeKind::Zip: return openZipTreeFile(tree.zip, path, out);
  }
  return false;
}

bool openFileTree(std::u16string_view path, FileTree& out) {
  if (isFolder(path)) {
    out = FileTree{TreeKind::Folder, std::u16string(path), {}};
    return true;
  }
  if (std::shared_ptr<const ZipArchive> zip; openZipTree(path, zip)) {
    out = FileTree{TreeKind::Zip, std::u16string(path), {}, std::move(zip)};
    return true;
  }
  // Built aside, so that a failed openImageTree leaves `out` untouched.
  FileTree tree{TreeKind::Image, std::u16string(path), {}};
  if (!openImageTree(path, tree.image)) return false;
  out = std::move(tree);
  return true;
}

bool namesFileTree(std::u16string_view path) {
  // Opens the whole tree and drops it again, so this costs as much as openFileTree.
  FileTree tree;
  return openFileTree(path, tree);
}

bool treePartlyRead(const FileTree& tree) {
  if (tree.kind == TreeKind::Zip) return tree.zip->damaged;
  return tree.kind == TreeKind::Image && tree.image.partial->load();
}

std::u16string shownTreePath(const FileTree& tree, std::u16string_view path) {
  if (tree.kind == TreeKind::Image) return shownImagePath(tree.image, path);
  if (tree.kind == TreeKind::Zip) return tree.top + u'#' + std::u16string(path);
  std::u16string shown = tree.top;
  if (path.empty()) return shown;
  // A top such as "/" already ends in a separator and gets no second one. "C:\case" with "a/b"
  // becomes "C:\case\a\b" on Windows.
  if (!shown.empty() && !isPathSeparator(shown.back())) shown.push_back(osSeparator());
  for (char16_t c : path) shown.push_back(c == u'/' ? osSeparator() : c);
  return shown;
}

std::vector<std::u16string> findTreeLogs(const FileTree& tree, std::u16string_view path) {
  // "a/b/SYSTEM" splits into "a/b" and "SYSTEM"; a path without '/' lies in the top folder.
  const std::size_t cut = path.rfind(u'/');
  const std::u16string_view folder = cut == std::u16string_view::npos ? std::u16string_view() : path.substr(0, cut);
  const std::u16string_view name = cut == std::u16string_view::npos ? path : path.substr(cut + 1);
  std::vector<FolderEntry> entries;
  std::vector<std::u16string> logs;
  if (listTreeFolder(tree, folder, entries) != 0) return logs;
  std::vector<std::u16string> names;
  for (const FolderEntry& entry : entries) {
    // Folders and links are left out, so one that bears a log's name is not taken for a log.
    if (entry.kind == EntryKind::File) names.push_back(entry.name);
  }
  for (std::u16string_view suffix : kLogSuffixes) {
    const std::u16string log = logName(names, name, suffix);
    if (log.empty()) continue;
    logs.push_back(folder.empty() ? log : std::u16string(folder) + u'/' + log);
  }
  return logs;
}
