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
//
// Records found in a part of the hive that could not be read are not known to be deleted: they are
// listed apart, below one more key, the block of damaged parts, by the same rules among themselves
// (a damaged key below the damaged key its parent field names, a damaged value with the damaged key
// whose value list names it), and never with a live or deleted key.
//
// The key's deleted subkeys and values follow its live ones: the indexes here count from the
// first deleted one.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/registry_types.h"
#include "registry/offline_hive.h"
#include "registry/records.h"

/// Runs the deleted-record scan over the open hive (once; later calls do nothing).
void offlineFindDeleted(OfflineHive& hive);

/// Claims what `slot` lists, as its query would, when it has not claimed yet.
void offlineClaimDeleted(OfflineHive& hive, KeySlot& slot);
/// Makes the deleted values of `slot` (a view's) the `count` entries of the claim log of the viewed
/// hive from `from`, and its deleted subkeys none; false when the log has no such entries.
[[nodiscard]] bool offlineTakeClaims(const OfflineHive& hive, KeySlot& slot, std::uint32_t from, std::uint32_t count);
/// Opens the deleted key whose former cell is at `cell` (for a view: in the hive it views).
[[nodiscard]] std::uint32_t offlineOpenDeletedAt(OfflineHive& hive, std::uint32_t cell, std::uintptr_t& key);

/// Adds to `info` the deleted subkeys (and, unless `subkeysOnly`, the deleted values) that `slot`
/// lists, claiming them, with their longest names and largest data. Nothing before the scan.
void offlineAddDeletedInfo(OfflineHive& hive, KeySlot& slot, KeyInfo& info, bool subkeysOnly);
/// queryKeyInfo for a deleted key (or the unassociated block): its time and class.
void offlineDeletedKeyInfo(OfflineHive& hive, const KeySlot& slot, KeyInfo& info);
/// The deleted subkey at `index` (ascending file offset).
[[nodiscard]] std::uint32_t offlineDeletedSubkey(OfflineHive& hive, KeySlot& slot, std::uint32_t index,
                                                     std::span<char16_t> buffer, SubkeyRecord& subkey);
/// Opens the deleted subkey at `index`; fails when it was listed already.
[[nodiscard]] std::uint32_t offlineOpenDeleted(OfflineHive& hive, KeySlot& slot, std::uint32_t index,
                                                     std::uintptr_t& subkey);
/// The deleted value at `index`; without readable data it has `dataRecovered` false and no data.
[[nodiscard]] std::uint32_t offlineDeletedValue(OfflineHive& hive, KeySlot& slot, std::uint32_t index,
                                                    std::span<char16_t> nameBuffer, std::span<std::byte> dataBuffer,
                                                    ValueRecord& value);
/// Opens the block of unassociated records, or with `damaged` that of the records found in damaged
/// parts; fails when every record of its kind has been claimed.
[[nodiscard]] std::uint32_t offlineOpenLeftOver(OfflineHive& hive, bool damaged, std::uintptr_t& key);
