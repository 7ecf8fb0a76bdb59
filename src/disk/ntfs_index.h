#pragma once
// A folder's $I30 index: the entries of $INDEX_ROOT and of every INDX record of $INDEX_ALLOCATION
// reached from it, each record visited once. Only the live part of a node is read (up to its
// index length), so the names of deleted files that linger in a record's slack are never seen.
//
// Node header: entries offset u32, index length u32 at 4, allocated u32 at 8, flags u8 at 12 (1:
// has subnodes). Root value: indexed type u32, collation u32 at 4, index record size u32 at 8, the
// node header at 0x10. INDX record: multi-sector header, its VCN u64 at 0x10, the node header at
// 0x18. Entry: file reference u64, length u16 at 8, key length u16 at 0x0A, flags u16 at 0x0C (1:
// a subnode's VCN in its last 8 bytes, 2: the node's last entry, without a key), the key (a
// $FILE_NAME value) at 0x10. $FILE_NAME: parent u64, allocated size u64 at 0x28, size u64 at
// 0x30, flags u32 at 0x38 (0x10000000: a folder), name length u8 at 0x40, namespace u8 at 0x41
// (0 POSIX, 1 Win32, 2 DOS, 3 both), the name at 0x42.
#include <cstdint>
#include <string>
#include <vector>

#include "disk/ntfs_file.h"

inline constexpr std::uint8_t kNamespaceDos = 2;

struct NtfsIndexEntry {
  std::uint64_t ref = 0;
  std::u16string name;
  std::uint8_t nameSpace = 0;
  bool isFolder = false;
  std::uint64_t size = 0;  ///< as the index last recorded it
};

/// Every entry of the folder `folder`: the root's, then each record's as the walk reaches it. NotFound when it has no $I30 index (it is
/// no folder); `partial` is set when a node, a record or an entry could not be read and was left
/// out.
[[nodiscard]] DiskStatus readNtfsIndex(const NtfsVolume& volume, const NtfsFile& folder,
                                       std::vector<NtfsIndexEntry>& out, bool& partial);
