#pragma once
// Deleted keys and values of an offline hive ("/u"): the records the deleted-record scan found in the
// hive's unused space, handed to the listing under the keys they belong to.
//
// A deleted key belongs below the key its parent field names: a live key, or a deleted key that
// is itself listed. A deleted value belongs to the deleted key whose (unused, intact) value list
// names it, or to a live key whose value list names it in the list's unused tail. Each record is
// listed once, with the first key that claims it as the walk goes; what no key claims is gathered
// in one more key, the unassociated block, whose subkeys are the deleted keys whose chain of
// parents breaks (each at the top of what is left of its chain).
#include <cstdint>
#include <span>

#include "registry/offline_backend.h"

struct DeletedInfo;

/// Runs the deleted-record scan over the open hive (once; later calls do nothing).
void offlineFindDeleted(OfflineHive& hive);

/// The deleted subkeys and values that `key` lists (claiming them), with their longest names and
/// largest data. All zero before the scan.
std::uint32_t offlineQueryDeletedInfo(OfflineHive& hive, std::uintptr_t key, DeletedInfo& info);
/// Name of the deleted subkey at `index` (ascending file offset).
[[nodiscard]] std::uint32_t offlineEnumDeletedSubkey(OfflineHive& hive, std::uintptr_t key, std::uint32_t index,
                                                     std::span<char16_t> name, std::uint32_t& nameLength);
/// Opens the deleted subkey at `index`; fails when it was listed already.
[[nodiscard]] std::uint32_t offlineOpenDeletedSubkey(OfflineHive& hive, std::uintptr_t key, std::uint32_t index,
                                                     std::uintptr_t& subkey);
/// The deleted value at `index`: as enumValue, and whether its data could still be read (when not,
/// `dataSize` is 0).
[[nodiscard]] std::uint32_t offlineEnumDeletedValue(OfflineHive& hive, std::uintptr_t key, std::uint32_t index,
                                                    std::span<char16_t> name, std::uint32_t& nameLength,
                                                    std::uint32_t& type, std::span<std::byte> data,
                                                    std::uint32_t& dataSize, bool& dataRecovered);
/// Opens the block of unassociated records; fails when every deleted record has been claimed.
[[nodiscard]] std::uint32_t offlineOpenUnassociated(OfflineHive& hive, std::uintptr_t& key);

/// queryKeyInfo for a deleted key (or the unassociated block): its time and class; no live
/// subkeys or values.
std::uint32_t offlineQueryDeletedKeyInfo(OfflineHive& hive, const OpenKey& record, KeyInfo& info);
