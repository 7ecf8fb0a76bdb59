/*
 * Presents a flat list of archive members as a tree, with folders inferred from the names alone.
 * Each function fills a local result and hands it over at the end.
 */
#include "evidence/zip_tree.h"

bool openZipTree(std::u16string_view path, std::shared_ptr<const ZipArchive>& out) {
  return openZipArchive(path, out) == DiskStatus::Ok;
}

std::uint32_t listZipTree(const ZipArchive& archive, std::u16string_view folder, std::vector<FolderEntry>& entries) {
  std::vector<FolderEntry> found;
  std::u16string prefix(folder);
  if (!prefix.empty()) prefix += u'/';
  for (const std::u16string& name : zipFolderNames(archive, folder)) {
    // A name that other members continue below is a folder; a member of that name alone a file.
    const std::u16string full = prefix + name;
    bool isFolder = false;
    for (const ZipEntry& e : archive.entries) {
      // The size test guards the index, and the slash keeps "logs" from becoming a folder because
      // of "logs.txt".
      if (e.name.size() > full.size() && e.name.starts_with(full) && e.name[full.size()] == u'/') {
        isFolder = true;
        break;
      }
    }
    found.push_back({name, isFolder ? EntryKind::Folder : EntryKind::File});
  }
  entries = std::move(found);
  return 0;
}

bool openZipTreeFile(const std::shared_ptr<const ZipArchive>& archive, std::u16string_view path, ByteSource& out) {
  auto member = std::make_shared<ZipMember>();
  if (openZipMember(archive, path, *member) != DiskStatus::Ok) return false;
  ByteSource source;
  // The size must be taken before `member` is moved into the source below.
  source.size = member->size;
  source.inZip = std::move(member);
  out = std::move(source);
  return true;
}
