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
#include "registry/records.h"

enum class SourceKind : std::uint8_t { Live, Hive };

/// An open key of either backend.
struct KeyHandle {
  std::uintptr_t value = 0;
};

struct OfflineHive;
struct OfflineHiveDeleter {
  void operator()(OfflineHive* hive) const;
};

/// The run-wide registry source; the backend is fixed for the run.
struct RegistrySource {
  SourceKind kind = SourceKind::Live;
  std::uintptr_t rootKey = 0;        ///< live: predefined root key
  std::uint32_t registryView = 0;    ///< live: KEY_WOW64_64KEY or KEY_WOW64_32KEY
  /// offline: the hive, made by the first openHive. Held by pointer so that the listing and the
  /// front end, which include this header, never see the hive reader's headers.
  std::unique_ptr<OfflineHive, OfflineHiveDeleter> hive;
  /// offline: the key that stands for the root (a path below the hive's root; empty: the root
  /// itself). Keys are opened below it, as a mount shows a key of its hive under another name
  /// (CurrentControlSet for the control set that Select\Current names).
  std::u16string hiveRootPath;
};

/// Offline only: opens the hive file at `path` (read into memory; with `withLogs` the transaction
/// logs of a dirty hive are replayed, as `report` tells); on success the source's kind
/// becomes Hive. Fails for a file that is not a hive or whose root key cannot be read.
[[nodiscard]] std::uint32_t openHive(RegistrySource& source, std::u16string_view path, bool withLogs,
                                     HiveOpenReport& report);
/// Offline only: opens a hive held in memory (tests, fuzzing). The bytes must outlive the hive.
[[nodiscard]] std::uint32_t openHiveImage(RegistrySource& source, std::span<const std::byte> image);
void closeHive(RegistrySource& source);
/// What opening a hive found of damage to its bins, before any key is read.
enum class HiveDamage : std::uint8_t {
  None,
  Repaired,  ///< a damaged bin was read past, every cell of it kept
  Lost,      ///< a part of the bins could not be read, or the file ends before its bins do
};
/// The damage the open hive's bins showed when it was opened (None for the live registry). The
/// keys may still show more: their query tells what of them could not be read.
[[nodiscard]] HiveDamage hiveDamageAtOpen(const RegistrySource& source);
/// The size in bytes of the open hive's image (base block and bins); 0 when no hive is open.
[[nodiscard]] std::uint64_t hiveImageSize(const RegistrySource& source);

/// False for a live source where the OS has no live registry (every live key is then missing).
[[nodiscard]] bool sourceExists(const RegistrySource& source);

/// Opens the key at `path` below the root (empty: the root itself).
[[nodiscard]] std::uint32_t openKey(RegistrySource& source, std::u16string_view path, KeyHandle& key);
/// Fills `info`; for a handle that is not open `info` is all zero with an empty class. A class
/// longer than kClassCapacity - 1 characters is left empty (ERROR_MORE_DATA) while every other
/// field is filled, so the key's values and subkeys are still listed. The maxima are worked out
/// from the key's records, so that every readable name and data fits buffers of that size. Once
/// findDeletedRecords has run, the counts and maxima take in the deleted subkeys and values the
/// key lists after its live ones.
std::uint32_t queryKeyInfo(RegistrySource& source, KeyHandle key, KeyInfo& info);
/// All but the subkey count and longest subkey name, which are left zero: for a key whose own lines
/// are listed apart from the walk through its subkeys (cheaper on a hive: its subkey lists are not
/// read again).
std::uint32_t queryOwnKeyInfo(RegistrySource& source, KeyHandle key, KeyInfo& info);
/// Only the subkey count and longest subkey name (cheaper: no values, no class).
std::uint32_t querySubkeyInfo(RegistrySource& source, KeyHandle key, KeyInfo& info);
/// The subkey at `index` (live ones first, then deleted ones), its name copied into `buffer`
/// (room for a terminator needed).
[[nodiscard]] std::uint32_t enumSubkey(RegistrySource& source, KeyHandle key, std::uint32_t index,
                                       std::span<char16_t> buffer, SubkeyRecord& subkey);
/// The value at `index` (live ones first, then deleted ones), its name copied into `nameBuffer`
/// and its data into `dataBuffer` (capacities in characters and bytes).
[[nodiscard]] std::uint32_t enumValue(RegistrySource& source, KeyHandle key, std::uint32_t index,
                                      std::span<char16_t> nameBuffer, std::span<std::byte> dataBuffer,
                                      ValueRecord& value);
/// Closes a key; the hive root is never closed.
void closeKey(RegistrySource& source, KeyHandle key);

// A hive read by several threads at once, offline only. Each thread has a source of its own.

/// Makes `view` a second source over the hive open in `from`, for another thread: it reads the
/// same bytes (nobody writes them while both are in use), shares the cell index and has its own
/// open keys and caches (the rule: SelfFillingCellIndex, hive/hive_file.h). `from` stays open for
/// as long as the view is used; closeHive(view) ends the view.
[[nodiscard]] std::uint32_t openHiveView(RegistrySource& view, const RegistrySource& from);
/// Where the open key `key` lies, live or deleted, with the deleted values its query claimed
/// (records.h); fails for the unassociated block and for the live registry.
[[nodiscard]] std::uint32_t keyLocation(RegistrySource& source, KeyHandle key, KeyLocation& location);
/// Opens the key at `location` for its values, time and class alone: its query reports no
/// subkeys, and the deleted values the location names. The view must have been opened after
/// findDeletedRecords. The key is closed by closeKey.
[[nodiscard]] std::uint32_t openKeyAt(RegistrySource& source, const KeyLocation& location, KeyHandle& key);
/// What another reader of the same hive needs to open the live key `key` again, subkeys and all,
/// without looking it up (records.h); fails for a deleted key and for the live registry.
[[nodiscard]] std::uint32_t shareKey(RegistrySource& source, KeyHandle key, SharedKey& shared);
/// Opens in `view` the key that `shareKey` gave from a reader of the same hive; it then acts as if
/// opened by its path. Closed by closeKey.
[[nodiscard]] std::uint32_t openSharedKey(RegistrySource& view, const SharedKey& shared, KeyHandle& key);

// Deleted keys and values ("/u"), offline only: the live registry has none to give.

/// Scans the open hive for deleted records, so that the operations above find them. Each deleted
/// record is listed with the first key whose query claims it, so a walk queries once per key.
void findDeletedRecords(RegistrySource& source);
/// Opens the deleted subkey that enumSubkey gave at `index`; its key is a deleted one with no live
/// subkeys or values. Fails when that key was listed already.
[[nodiscard]] std::uint32_t openDeletedSubkey(RegistrySource& source, KeyHandle key, std::uint32_t index,
                                              KeyHandle& subkey);
/// Opens the key that gathers the deleted records no key claimed; fails when there are none.
[[nodiscard]] std::uint32_t openUnassociated(RegistrySource& source, KeyHandle& key);
/// Opens the key that gathers the records found in parts of the hive that could not be read (not
/// known to be deleted); fails when there are none.
[[nodiscard]] std::uint32_t openDamagedParts(RegistrySource& source, KeyHandle& key);
