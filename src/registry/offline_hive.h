#pragma once
// The state of an open hive of the offline backend, shared by its live and its deleted records.
//
// An open key is a slot of a table (KeyHandle = slot + 1); slot 0 is the hive root, which lives
// from openHive to closeHive. Each slot remembers the path it was opened by, the cells from the
// root down to it, and its subkey list flattened at first need. openKey resolves a path one
// component at a time, but the walk's pattern (enumerate a subkey of an open key, then open
// "that key's path\name") is answered from the slot of the enumerating key without a search.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hive/hive_file.h"
#include "hive/hive_image.h"
#include "hive/key_node.h"
#include "hive/deleted_scan.h"
#include "hive/subkey_list.h"
#include "hive/value_key.h"
#include "platform/registry_types.h"
#include "registry/retained_image.h"

inline constexpr std::uintptr_t kHiveRootHandle = 1;
inline constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
/// DeletedKeyPart::key of the block that gathers the deleted records no key claims.
inline constexpr std::uint32_t kUnassociatedKey = 0xFFFFFFFEu;
/// DeletedKeyPart::key of the block that gathers the records found in damaged parts.
inline constexpr std::uint32_t kDamagedPartsKey = 0xFFFFFFFDu;

/// Whether DeletedKeyPart::key `key` is one of the two blocks of what no key lists: no record of
/// its own, no time and no class.
[[nodiscard]] inline bool isLeftOverBlock(std::uint32_t key) { return key == kUnassociatedKey || key == kDamagedPartsKey; }

/// A value of a key as its query located it, so that enumerating it does not read it again.
struct LocatedValue {
  HiveStatus status = HiveStatus::Ok;
  ValueKey key;
  ValueData data;
};
/// Keys with more values than this are not kept: enumerating reads them again.
inline constexpr std::size_t kMaxLocatedValues = 1u << 16;

/// How an open key was reached through the live tree, and its live subkeys. A deleted key has none:
/// its part says so (no subkeys, not descended into).
struct LiveKeyPart {
  // False when the key was reached through the list of a key that is not its recorded parent: it
  // is shown with its values, but its own subkeys are not followed. Each key has one parent cell,
  // so this keeps a hive whose lists share keys from unfolding into an exponential tree.
  bool descend = true;
  std::u16string path;                   ///< as opened
  std::vector<std::uint32_t> pathCells;  ///< root first, this key last
  bool subkeysReady = false;
  SubkeyList subkeys;
  /// Once the key was shared with another view (or opened from a share), its list is read here,
  /// held by both readers and changed by neither; `subkeys` is then empty.
  std::shared_ptr<const SubkeyList> shared;
  std::uint32_t lastEnumerated = 0;      ///< index of the last subkey enumerated
  std::uint32_t findHint = 0;            ///< index after the last subkey found by name
};

/// The deleted records an open key lists after its live ones (only after offlineFindDeleted).
struct DeletedKeyPart {
  /// kNoSlot for a live key, else the key's index among the scan's keys, kUnassociatedKey or
  /// kDamagedPartsKey.
  std::uint32_t key = kNoSlot;
  bool ready = false;
  std::vector<std::uint32_t> subkeys;  ///< scan indexes of the deleted keys listed below it
  /// The deleted values listed with it: `valueCount` entries of the claim log from `valuesFrom`.
  std::uint32_t valuesFrom = 0;
  std::uint32_t valueCount = 0;
};

struct KeySlot {
  bool inUse = false;
  std::uint32_t cell = kNoCell;
  KeyNode node;
  LiveKeyPart live;
  DeletedKeyPart deleted;
};

/// The live subkeys of an open key, its own or those it shares.
[[nodiscard]] inline const SubkeyList& liveSubkeys(const KeySlot& slot) {
  return slot.live.shared ? *slot.live.shared : slot.live.subkeys;
}

/// What the deleted-record scan found, and which of it the listing has claimed so far: each deleted
/// key and value is listed once, with the first key that claims it. A record found in a damaged
/// part is listed only with another such record or in the block of damaged parts, and a deleted
/// one never there: the two kinds never list each other.
struct DeletedState {
  bool scanned = false;
  OwnedBytes tail;  ///< the file past the image, read for the scan; `file.tail` views it
  DeletedRecords records;
  std::vector<std::uint32_t> byParent;        ///< scan indexes of the keys, by (parent, cell)
  std::vector<std::uint8_t> keyListed;
  std::vector<std::uint8_t> valueListed;
  /// A deleted key's value list names the value, and both are damaged or neither is.
  std::vector<std::uint8_t> valueOfDeletedKey;
  /// Scan indexes of the values claimed so far, in the order they were claimed: each key's are
  /// consecutive. Sized by the scan for every value once, so that it never moves: views on other
  /// threads read the entries of the keys handed to them while the walk appends.
  std::vector<std::uint32_t> claims;
  std::uint32_t claimCount = 0;
};

struct OfflineHive {
  bool open = false;
  FileImage owned;     ///< the file as read; `file.image` views it (or a caller's buffer)
  FileImage retained;  ///< the image of the hive closed last (retained_image.h)
  HiveFile file;
  std::vector<KeySlot> keys;           ///< slot 0: the root
  std::vector<std::uint32_t> freeSlots;
  std::uint32_t lastEnumSlot = kNoSlot; ///< slot that enumerated a subkey last
  CellMarks marks;
  SubkeyList scratchList;              ///< lists of keys on a path that are not open
  /// The live values of the key last queried, as the query read them, for the enumeration that
  /// follows: one key's at a time, as a walk reads a key's values before it descends.
  std::vector<LocatedValue> located;
  std::uint32_t locatedSlot = kNoSlot;
  std::vector<std::uint32_t> scratchCells;
  DeletedState deleted;
  /// A view's (offlineOpenView): the deleted records of the hive it views, only read. Null for
  /// the hive itself, whose `deleted` they are.
  const DeletedState* viewed = nullptr;
};

/// The deleted records `hive` lists: its own, or a view's those of the hive it views.
[[nodiscard]] inline const DeletedState& deletedOf(const OfflineHive& hive) {
  return hive.viewed != nullptr ? *hive.viewed : hive.deleted;
}

/// The slot of `key`, or null when it is not an open key of an open hive.
[[nodiscard]] KeySlot* offlineSlotOf(OfflineHive& hive, std::uintptr_t key);
/// A free slot of the key table (grown when none is free).
[[nodiscard]] std::uint32_t offlineTakeSlot(OfflineHive& hive);
/// Makes `slot` that of a new open key with nothing read yet (in use, a live key), keeping the
/// memory of its lists.
void resetKeySlot(KeySlot& slot);
/// Gives the slot of `key` back; the hive root is never given back.
void offlineReleaseSlot(OfflineHive& hive, std::uintptr_t key);

/// Copies `stored` into `buffer` with a terminator and views it in `name`; ERROR_MORE_DATA (and
/// `name` untouched) when it does not fit.
[[nodiscard]] std::uint32_t copyStoredName(const HiveName& stored, std::span<char16_t> buffer,
                                           std::u16string_view& name);
