#pragma once
// What the registry source gives: the report of opening a hive, and what its enumerations give
// (one subkey, one value, live or deleted).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// What opening a hive file found and did, for the user.
struct HiveOpenReport {
  bool dirty = false;                       ///< the hive as stored needed its transaction logs
  std::vector<std::u16string> appliedLogs;  ///< each log replayed: the hive's folder as typed and its own name
};

/// One value of a key as enumValue gives it, live or deleted. `name` and `data` view the
/// caller's buffers.
struct ValueRecord {
  std::u16string_view name;         ///< empty for the key's default value
  std::uint32_t type = 0;           ///< the REG_ type number
  std::span<const std::byte> data;  ///< empty when the data was not recovered
  bool deleted = false;             ///< found in the hive's unused space ("/u")
  bool dataRecovered = true;        ///< false for a deleted value whose data cells were reused or damaged
  bool damaged = false;             ///< of those found, one in a part that could not be read: not known to be deleted
};

/// One subkey as enumSubkey gives it; `name` views the caller's buffer.
struct SubkeyRecord {
  std::u16string_view name;
  bool deleted = false;  ///< found in the hive's unused space: opened with openDeletedSubkey, not by path
  bool damaged = false;  ///< of those, found in a part that could not be read
};

/// Where a key lies in a hive file, so that another reader of the same hive (a view, on another
/// thread) can open it. With "/u" it also names the deleted values the key claimed where it was
/// located: the view lists exactly those, so that each record stays with the key that claimed it
/// first in the walk's order.
struct KeyLocation {
  std::uint32_t cell = 0;
  std::uint32_t valueCount = 0;  ///< live ones as the key declares them, and the claimed deleted ones
  bool deleted = false;          ///< a deleted key, its cell where the deleted-record scan found it
  std::uint32_t claimsFrom = 0;  ///< the key's claimed deleted values in the source's claim log
  std::uint32_t claimsCount = 0;
};

struct SubkeyList;  // hive/subkey_list.h

/// A live key open in one reader of a hive, as another reader of the same hive (a view, on another
/// thread) opens it again without looking it up: where it lies, how it was reached, and its subkey
/// list as the first reader flattened it, held by both and changed by neither. A thread handed a
/// part of a key's subkeys then pays for its part only, not for that list again.
struct SharedKey {
  std::uint32_t cell = 0;
  std::u16string path;                   ///< as it was opened
  std::vector<std::uint32_t> pathCells;  ///< root first, this key last
  bool descend = true;                   ///< its subkeys are followed
  std::shared_ptr<const SubkeyList> subkeys;
};
