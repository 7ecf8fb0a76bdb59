#include "registry/offline_hive.h"

namespace {

// A list this large is given back to the allocator when its key closes, so that one huge key
// does not pin its memory for the rest of the run.
constexpr std::size_t kKeptListCapacity = 4096;

}  // namespace

KeySlot* offlineSlotOf(OfflineHive& hive, std::uintptr_t key) {
  if (!hive.open || key == 0 || key > hive.keys.size()) return nullptr;
  KeySlot& slot = hive.keys[key - 1];
  return slot.inUse ? &slot : nullptr;
}

std::uint32_t offlineTakeSlot(OfflineHive& hive) {
  if (!hive.freeSlots.empty()) {
    const std::uint32_t slot = hive.freeSlots.back();
    hive.freeSlots.pop_back();
    return slot;
  }
  hive.keys.emplace_back();
  return static_cast<std::uint32_t>(hive.keys.size() - 1);
}

void resetKeySlot(KeySlot& slot) {
  slot.inUse = true;
  slot.cell = kNoCell;
  slot.node = KeyNode{};
  LiveKeyPart& live = slot.live;
  live.descend = true;
  live.path.clear();
  live.pathCells.clear();
  live.subkeysReady = false;
  live.subkeys.keys.clear();
  live.subkeys.maxNameLength = 0;
  live.shared.reset();
  live.lastEnumerated = 0;
  live.findHint = 0;
  DeletedKeyPart& deleted = slot.deleted;
  deleted.key = kNoSlot;
  deleted.ready = false;
  deleted.subkeys.clear();
  deleted.valuesFrom = 0;
  deleted.valueCount = 0;
}

void offlineReleaseSlot(OfflineHive& hive, std::uintptr_t key) {
  if (key == kHiveRootHandle) return;
  KeySlot* record = offlineSlotOf(hive, key);
  if (record == nullptr) return;
  record->inUse = false;
  if (record->live.subkeys.keys.capacity() > kKeptListCapacity) record->live.subkeys.keys = {};
  record->live.shared.reset();  // the last reader of a shared list frees it
  const auto slot = static_cast<std::uint32_t>(key - 1);
  if (hive.lastEnumSlot == slot) hive.lastEnumSlot = kNoSlot;
  if (hive.locatedSlot == slot) hive.locatedSlot = kNoSlot;
  hive.freeSlots.push_back(slot);
}

std::uint32_t copyStoredName(const HiveName& stored, std::span<char16_t> buffer, std::u16string_view& name) {
  const std::size_t length = nameLength(stored);
  if (length >= buffer.size()) return ERROR_MORE_DATA;
  (void)decodeName(stored, buffer);
  buffer[length] = u'\0';
  name = std::u16string_view(buffer.data(), length);
  return ERROR_SUCCESS;
}
