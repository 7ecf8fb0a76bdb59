#pragma once
// What a hive's content says about it: its role (which of the machine's hives it is), the path
// Windows last loaded it from, and what the mounts need (a SYSTEM's current control set, a
// SOFTWARE's profile list, a SID a user hive holds).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "disk/byte_source.h"
#include "hive/byte_cursor.h"

enum class HiveRole : std::uint8_t {
  System, Software, Sam, Security, Components, Drivers, Bcd, Bbi, Elam, Default, Ntuser, Usrclass, Amcache, Unknown,
};

/// The role as "/i" names it ("SYSTEM", "NTUSER", ...).
std::u16string_view roleName(HiveRole role);

/// A profile of the SOFTWARE hive's ProfileList.
struct ProfileEntry {
  std::u16string sid;
  std::u16string imagePath;  ///< ProfileImagePath as stored ("%SystemDrive%\\Users\\Alice")
};

struct HiveFacts {
  HiveRole role = HiveRole::Unknown;  ///< by content alone: a user hive is Ntuser until its place says DEFAULT
  bool dirty = false;
  std::u16string loadedFrom;          ///< the base block's file name: the tail of the path it was loaded from
  std::u16string rootName;            ///< the root key's own name
  std::u16string heldSid;             ///< a user hive: the SID of a "<SID>_Classes" root, or one its keys are named by
  std::optional<std::uint32_t> currentControlSet;  ///< SYSTEM: what Select\Current names
  std::vector<ProfileEntry> profiles;  ///< SOFTWARE: its ProfileList
};

/// The facts of the hive in `source`, whose first bytes (its base block) are `head`, as stored (a
/// dirty hive's logs are not applied). False when it is no hive whose root key can be read; the
/// base block's fields are filled even then.
bool readHiveFacts(const ByteSource& source, Bytes head, HiveFacts& out);

/// True for "S-1-" followed by numbers separated by "-".
[[nodiscard]] bool looksLikeSid(std::u16string_view text);
