#pragma once
// The entries of a folder with what each is, for a search of a whole tree: links are told apart
// from what they point to, so that the search never follows one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class EntryKind : std::uint8_t {
  File,    ///< a regular file
  Folder,  ///< a folder, not a link to one
  Other,   ///< a symbolic link, junction, device, pipe or socket: neither entered nor read
};

struct FolderEntry {
  std::u16string name;
  EntryKind kind = EntryKind::Other;
};

/// The entries of `folder`, without "." and "..", in no particular order. Returns 0 or a non-zero
/// OS error; `entries` is untouched on failure.
[[nodiscard]] std::uint32_t listFolderEntries(std::u16string_view folder, std::vector<FolderEntry>& entries);

/// True when `path` is a folder, a link to one included (the folder a user names may be a link).
[[nodiscard]] bool isFolder(std::u16string_view path);
