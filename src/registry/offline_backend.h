#pragma once
// The offline backend of the registry source: a hive file read by our own regf reader. Each key
// lists its live subkeys and values first, then (after offlineFindDeleted) its deleted ones.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/registry_types.h"
#include "registry/offline_hive.h"
#include "registry/records.h"

/// Opens the hive file at `path`; `withLogs`: the transaction logs of a dirty hive are replayed,
/// and `report` tells what was done (left empty when the image of the last opening of the same,
/// unchanged file is taken again).
[[nodiscard]] std::uint32_t offlineOpenHive(OfflineHive& hive, std::u16string_view path, bool withLogs,
                                            HiveOpenReport& report);
[[nodiscard]] std::uint32_t offlineOpenHiveImage(OfflineHive& hive, std::span<const std::byte> image);
void offlineCloseHive(OfflineHive& hive);

[[nodiscard]] std::uint32_t offlineOpenKey(OfflineHive& hive, std::u16string_view path,
                                           std::uintptr_t& key);
std::uint32_t offlineQueryKeyInfo(OfflineHive& hive, std::uintptr_t key, KeyInfo& info);
std::uint32_t offlineQueryOwnKeyInfo(OfflineHive& hive, std::uintptr_t key, KeyInfo& info);
std::uint32_t offlineQuerySubkeyInfo(OfflineHive& hive, std::uintptr_t key, KeyInfo& info);
[[nodiscard]] std::uint32_t offlineEnumSubkey(OfflineHive& hive, std::uintptr_t key, std::uint32_t index,
                                              std::span<char16_t> buffer, SubkeyRecord& subkey);
[[nodiscard]] std::uint32_t offlineEnumValue(OfflineHive& hive, std::uintptr_t key, std::uint32_t index,
                                             std::span<char16_t> nameBuffer, std::span<std::byte> dataBuffer,
                                             ValueRecord& value);
/// Opens the deleted subkey that offlineEnumSubkey gave at `index`.
[[nodiscard]] std::uint32_t offlineOpenDeletedSubkey(OfflineHive& hive, std::uintptr_t key, std::uint32_t index,
                                                     std::uintptr_t& subkey);
void offlineCloseKey(OfflineHive& hive, std::uintptr_t key);

/// Makes `view` a second reader of the hive open in `from`, for another thread: it views the same
/// bytes, shares the cell index and keeps its own open keys and caches (the rule for threads is
/// stated beside SelfFillingCellIndex, hive/hive_file.h). It reads the deleted records `from`
/// found and claimed, and claims none itself. `from` must stay open, and its bytes and found
/// records unchanged, while the view is used.
[[nodiscard]] std::uint32_t offlineOpenView(OfflineHive& view, const OfflineHive& from);
/// The key node cell of an open key (live or deleted, not the unassociated block), its value
/// count, and the deleted values it claimed (claimed now if its query has not).
[[nodiscard]] std::uint32_t offlineKeyLocation(OfflineHive& hive, std::uintptr_t key, KeyLocation& location);
/// Opens the key at `location` for its values, time and class alone: it reports no subkeys, and
/// lists the deleted values the location names.
[[nodiscard]] std::uint32_t offlineOpenKeyAt(OfflineHive& hive, const KeyLocation& location, std::uintptr_t& key);
/// What a view needs to open the live key `key` again without looking it up (SharedKey); fails for
/// a deleted key and the blocks of deleted records.
[[nodiscard]] std::uint32_t offlineShareKey(OfflineHive& hive, std::uintptr_t key, SharedKey& shared);
/// Opens the key `shared` describes, shared from a reader of the same hive.
[[nodiscard]] std::uint32_t offlineOpenSharedKey(OfflineHive& hive, const SharedKey& shared, std::uintptr_t& key);
