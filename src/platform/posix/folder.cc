/*
 * Lists a folder with the kind of each entry, taken from readdir's own type where it gives one,
 * which spares a stat call. kindOfMode serves the entries whose type is left unknown. isFolder
 * follows links, unlike the listing, so a search may start at a link without descending through
 * one.
 */
#include "platform/folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/posix/locale_env.h"
#include "platform/posix/native_text.h"

namespace {

EntryKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  return EntryKind::Other;
}

}  // namespace

std::uint32_t listFolderEntries(std::u16string_view folder, std::vector<FolderEntry>& entries) {
  std::string native;
  appendNative(folder, localeCharset(), native);
  // opendir refuses an empty name; "." is the current folder.
  if (native.empty()) native.push_back('.');
  DIR* dir = opendir(native.c_str());
  if (dir == nullptr) return static_cast<std::uint32_t>(errno);
  std::vector<FolderEntry> found;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    FolderEntry item{decodeNative(name, localeCharset()), EntryKind::Other};
    switch (entry->d_type) {
      case DT_REG: item.kind = EntryKind::File; break;
      case DT_DIR: item.kind = EntryKind::Folder; break;
      case DT_UNKNOWN: {
        // Some file systems leave the type to a look at the entry itself, which must not follow a link.
        struct stat info {};
        // The name is looked up relative to the open folder, so no path is joined. If the look
        // fails, the entry is still listed, as Other.
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) item.kind = kindOfMode(info.st_mode);
        break;
      }
      // Links, devices, pipes and sockets keep the Other set above.
      default: break;
    }
    found.push_back(std::move(item));
  }
  closedir(dir);
  entries = std::move(found);
  return 0;
}

bool isFolder(std::u16string_view path) {
  std::string native;
  appendNative(path, localeCharset(), native);
  struct stat info {};
  return stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
