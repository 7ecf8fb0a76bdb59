#pragma once
// Where Windows mounts each hive found: its role's name below HKEY_LOCAL_MACHINE or HKEY_USERS,
// a user's SID from the SOFTWARE hive's profile list, and which one hive of several is mounted
// at a name. Pure: it works on what the search found.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "evidence/hive_search.h"

struct MountedHive {
  HiveRole role = HiveRole::Unknown;  ///< with DEFAULT told from NTUSER by the hive's place
  std::u16string mount;               ///< long form ("HKEY_USERS\\S-1-5-21-...\\_Classes"); empty: none
  bool mounted = false;               ///< the one hive listed at `mount`
  std::u16string sid;                 ///< user hives: the SID the mount names; empty: none
  bool snapshot = false;              ///< below a shadow-copy folder
  std::vector<std::size_t> duplicates;  ///< indexes of byte-identical copies
};

enum class MountStatus : std::uint8_t {
  Ok,
  NoHive,             ///< the search found no hive
  TwoInstallations,   ///< two installations hold one standard place with different content
};

/// One record per hive of `hives` (in path order), in the same order.
[[nodiscard]] MountStatus assignMounts(const std::vector<FoundHive>& hives, std::vector<MountedHive>& out);
