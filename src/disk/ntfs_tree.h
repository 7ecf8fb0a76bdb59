#pragma once
// Names on an NTFS volume: a folder's entries as a listing shows them (one name a file and folder
// entry: DOS short names are matched, not listed), a path looked up component by component with
// the volume's case, and a file's named streams. A file whose record is no longer in use, or has
// been reused, is never reached by a name.
#include <string>
#include <string_view>
#include <vector>

#include "disk/disk_entry.h"
#include "disk/ntfs_index.h"

/// The entries of the folder of reference `folder`. NotFound when it is no folder; `partial` is
/// set when parts of its index could not be read.
[[nodiscard]] DiskStatus listNtfsFolder(const NtfsVolume& volume, std::uint64_t folder, std::vector<DiskEntry>& out,
                                        bool& partial);

/// The file at `path` ('/' or '\' between components, any case, long or 8.3 names) from the
/// root; a last component's ":stream" goes to `stream`. NotFound when the folders, read in full,
/// hold no such name; Damaged when one on the way could not be read in full and the name was not
/// in what was read.
[[nodiscard]] DiskStatus findNtfsPath(const NtfsVolume& volume, std::u16string_view path, NtfsFile& file,
                                      std::u16string& stream);

/// The names of the file's named $DATA streams, in record order.
void ntfsStreamNames(const NtfsFile& file, std::vector<std::u16string>& out);
