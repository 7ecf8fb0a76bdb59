#pragma once
// Read-only registry operations over two backends: the live registry and an offline hive file.
// Every operation returns a Windows error code (0 = success); callers never tell failures apart.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/registry_types.h"

enum class SourceKind : std::uint8_t { Live, Hive };

/// An open key of either backend.
struct KeyHandle {
  std::uintptr_t value = 0;
};

struct OfflineHive;
struct OfflineHiveDeleter {
  void operator()(OfflineHive* hive) const;
};

/// The deleted records ("/u") a key lists after its live ones.
struct DeletedInfo {
  std::uint32_t subkeyCount = 0;
  std::uint32_t maxSubkeyNameLength = 0;  ///< characters, no terminator
  std::uint32_t valueCount = 0;
  std::uint32_t maxValueNameLength = 0;   ///< characters, no terminator
  std::uint32_t maxValueDataSize = 0;     ///< bytes of the data that can still be read
};

/// The run-wide registry source; the backend is fixed for the run.
struct RegistrySource {
  SourceKind kind = SourceKind::Live;
  std::uintptr_t rootKey = 0;        ///< live: predefined root key
  std::uint32_t registryView = 0;    ///< live: KEY_WOW64_64KEY or KEY_WOW64_32KEY
  /// offline: the hive, made by the first openHive. Held by pointer so that the listing and the
  /// front end, which include this header, never see the hive reader's headers.
  std::unique_ptr<OfflineHive, OfflineHiveDeleter> hive;
};

/// Offline only: opens the hive file at `path` (mapped, read in place); on success the source's
/// kind becomes Hive. Fails for a file that is not a hive or whose root key cannot be read.
[[nodiscard]] std::uint32_t openHive(RegistrySource& source, std::u16string_view path);
/// Offline only: opens a hive held in memory (tests, fuzzing). The bytes must outlive the hive.
[[nodiscard]] std::uint32_t openHiveImage(RegistrySource& source, std::span<const std::byte> image);
void closeHive(RegistrySource& source);

/// False for a live source where the OS has no live registry (every live key is then missing).
[[nodiscard]] bool sourceExists(const RegistrySource& source);

/// Opens the key at `path` below the root (empty: the root itself).
[[nodiscard]] std::uint32_t openKey(RegistrySource& source, std::u16string_view path, KeyHandle& key);
/// Fills `info`; for a handle that is not open `info` is all zero with an empty class. A class
/// longer than kClassCapacity - 1 characters is left empty (ERROR_MORE_DATA) while every other
/// field is filled, so the key's values and subkeys are still listed. The maxima are worked out
/// from the key's records, so that every readable name and data fits buffers of that size.
std::uint32_t queryKeyInfo(RegistrySource& source, KeyHandle key, KeyInfo& info);
/// Only the subkey count and longest subkey name (cheaper: no values, no class).
std::uint32_t querySubkeyInfo(RegistrySource& source, KeyHandle key, KeyInfo& info);
/// Subkey name at `index` into `name` (capacity = name.size(), room for a terminator needed).
[[nodiscard]] std::uint32_t enumSubkey(RegistrySource& source, KeyHandle key, std::uint32_t index,
                                       std::span<char16_t> name, std::uint32_t& nameLength);
/// Value at `index`: name (capacity in characters), type, data (capacity in bytes).
[[nodiscard]] std::uint32_t enumValue(RegistrySource& source, KeyHandle key, std::uint32_t index,
                                      std::span<char16_t> name, std::uint32_t& nameLength,
                                      std::uint32_t& type, std::span<std::byte> data,
                                      std::uint32_t& dataSize);
/// Closes a key; the hive root is never closed.
void closeKey(RegistrySource& source, KeyHandle key);

// Deleted keys and values ("/u"), offline only: the live registry has none to give.

/// Scans the open hive for deleted records, so that the operations below find them.
void findDeletedRecords(RegistrySource& source);
/// What `key` lists as deleted after its live subkeys and values. Each deleted record is listed
/// with the first key that asks, so a walk asks once per key.
std::uint32_t queryDeletedInfo(RegistrySource& source, KeyHandle key, DeletedInfo& info);
/// Name of the deleted subkey at `index` (as enumSubkey).
[[nodiscard]] std::uint32_t enumDeletedSubkey(RegistrySource& source, KeyHandle key, std::uint32_t index,
                                              std::span<char16_t> name, std::uint32_t& nameLength);
/// Opens the deleted subkey at `index`; its key is a deleted one with no live subkeys or values.
[[nodiscard]] std::uint32_t openDeletedSubkey(RegistrySource& source, KeyHandle key, std::uint32_t index,
                                              KeyHandle& subkey);
/// The deleted value at `index`, as enumValue; `dataRecovered` false (and no data) when its data
/// cells were reused or damaged.
[[nodiscard]] std::uint32_t enumDeletedValue(RegistrySource& source, KeyHandle key, std::uint32_t index,
                                             std::span<char16_t> name, std::uint32_t& nameLength,
                                             std::uint32_t& type, std::span<std::byte> data,
                                             std::uint32_t& dataSize, bool& dataRecovered);
/// Opens the key that gathers the deleted records no key claimed; fails when there are none.
[[nodiscard]] std::uint32_t openUnassociated(RegistrySource& source, KeyHandle& key);
