/*
 * Lists a folder's direct entries and tells whether a path is a folder, both from file attributes.
 * The listing gathers its hits in a local list and hands them over once the search is closed, so a
 * failed start leaves the caller's list untouched.
 */
#include "platform/folder.h"

#include <windows.h>

#include <cwchar>
#include <utility>

#include "platform/win32/wide_path.h"

std::uint32_t listFolderEntries(std::u16string_view folder, std::vector<FolderEntry>& entries) {
  std::u16string pattern(folder);
  // "C:" gets no backslash: "C:*" searches the drive's current folder, "C:\*" its root.
  if (!pattern.empty() && pattern.back() != u'\\' && pattern.back() != u'/' && pattern.back() != u':') {
    pattern.push_back(u'\\');
  }
  pattern.push_back(u'*');
  const std::wstring wide = toWide(pattern);
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code != 0 ? code : ERROR_GEN_FAILURE;
  }
  std::vector<FolderEntry> found;
  do {
    FolderEntry item{std::u16string(entry.cFileName, entry.cFileName + wcslen(entry.cFileName)), EntryKind::Other};
    // In a do-while, continue still runs the condition, so the search moves on.
    if (item.name == u"." || item.name == u"..") continue;
    // A reparse point (a symbolic link, a junction) is neither entered nor read.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      item.kind = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder : EntryKind::File;
    }
    found.push_back(std::move(item));
  } while (FindNextFileW(search, &entry) != 0);
  FindClose(search);
  entries = std::move(found);
  return 0;
}

// A junction carries the directory attribute too, so it passes here although the listing calls it
// Other.
bool isFolder(std::u16string_view path) {
  const std::wstring wide = toWide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
