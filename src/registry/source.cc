/*
 * Gives callers one set of registry calls that end in either the live backend or the offline one,
 * with results passed through as status codes. A source starts as live; a successful openHive,
 * openHiveImage or openHiveView turns it into a hive source, and from then on its key calls go to
 * the OfflineHive it owns. Keys are opened first, then queried or enumerated through the handle,
 * and closed through the same source, since a handle's value has meaning just to the backend that
 * made it. Calls with no live counterpart test the kind first and give a fixed answer for a live
 * source.
 */
#include "registry/source.h"

#include "platform/registry_api.h"
#include "registry/live_backend.h"
#include "registry/offline_backend.h"
#include "registry/offline_deleted.h"

// Each operation picks its backend by the source's kind.

void OfflineHiveDeleter::operator()(OfflineHive* hive) const { delete hive; }

namespace {

// Makes the hive object on first use and returns the same object afterwards, so a source can be
// opened again without a new allocation. The reference stays good until source.hive is reset or
// destroyed.
OfflineHive& hiveOf(RegistrySource& source) {
  if (!source.hive) source.hive.reset(new OfflineHive);
  return *source.hive;
}

}  // namespace

std::uint32_t openHive(RegistrySource& source, std::u16string_view path, bool withLogs,
                       HiveOpenReport& report) {
  const std::uint32_t status = offlineOpenHive(hiveOf(source), path, withLogs, report);
  // The kind changes after success alone: when the first open fails, the source stays Live
  // although its hive object now exists. This is why other functions test the kind and not just
  // the pointer.
  if (status == ERROR_SUCCESS) source.kind = SourceKind::Hive;
  return status;
}

std::uint32_t openHiveImage(RegistrySource& source, std::span<const std::byte> image) {
  const std::uint32_t status = offlineOpenHiveImage(hiveOf(source), image);
  if (status == ERROR_SUCCESS) source.kind = SourceKind::Hive;
  return status;
}

void closeHive(RegistrySource& source) {
  // The object and the kind both stay as they are, so a closed hive source does not fall back to
  // the live registry. On a source that never had a hive this does nothing.
  if (source.hive) offlineCloseHive(*source.hive);
}

std::uint64_t hiveImageSize(const RegistrySource& source) {
  // The order matters: the pointer is tested before `open` is read through it. The source is
  // const, so hiveOf cannot be used here to fill in a missing hive.
  if (source.kind != SourceKind::Hive || !source.hive || !source.hive->open) return 0;
  return source.hive->file.image.size();
}

HiveDamage hiveDamageAtOpen(const RegistrySource& source) {
  if (source.kind != SourceKind::Hive || !source.hive || !source.hive->open) return HiveDamage::None;
  const HiveFile& file = source.hive->file;
  // Tested first so that a hive with both flags set reports the worse result, Lost.
  if (file.binsLost) return HiveDamage::Lost;
  return file.binsHealed ? HiveDamage::Repaired : HiveDamage::None;
}

bool sourceExists(const RegistrySource& source) {
  return source.kind == SourceKind::Hive || liveRegistryExists();
}

std::uint32_t openKey(RegistrySource& source, std::u16string_view path, KeyHandle& key) {
  switch (source.kind) {
    case SourceKind::Hive: {
      if (source.hiveRootPath.empty()) return offlineOpenKey(hiveOf(source), path, key.value);
      // With hiveRootPath "ControlSet001" and path "Services" this opens "ControlSet001\Services".
      // An empty path adds no separator and opens "ControlSet001" itself.
      std::u16string below = source.hiveRootPath;
      if (!path.empty()) below.append(u"\\").append(path);
      return offlineOpenKey(hiveOf(source), below, key.value);
    }
    case SourceKind::Live: return liveBackendOpenKey(source.rootKey, source.registryView, path, key.value);
  }
  return ERROR_FILE_NOT_FOUND;
}

std::uint32_t queryKeyInfo(RegistrySource& source, KeyHandle key, KeyInfo& info) {
  switch (source.kind) {
    case SourceKind::Hive: return offlineQueryKeyInfo(hiveOf(source), key.value, info);
    case SourceKind::Live: return liveBackendQueryKeyInfo(key.value, info);
  }
  // Reached when the kind is neither enumerator. Clearing `info` keeps a caller that ignores the
  // status from reading values left by an earlier query.
  info = KeyInfo{};
  return ERROR_FILE_NOT_FOUND;
}

std::uint32_t queryOwnKeyInfo(RegistrySource& source, KeyHandle key, KeyInfo& info) {
  switch (source.kind) {
    case SourceKind::Hive: return offlineQueryOwnKeyInfo(hiveOf(source), key.value, info);
    case SourceKind::Live: return liveBackendQueryOwnKeyInfo(key.value, info);
  }
  info = KeyInfo{};
  return ERROR_FILE_NOT_FOUND;
}

std::uint32_t querySubkeyInfo(RegistrySource& source, KeyHandle key, KeyInfo& info) {
  switch (source.kind) {
    case SourceKind::Hive: return offlineQuerySubkeyInfo(hiveOf(source), key.value, info);
    case SourceKind::Live: return liveBackendQuerySubkeyInfo(key.value, info);
  }
  // Clears just the two fields this query is about; what the caller holds in the other fields is
  // left alone.
  info.subkeyCount = 0;
  info.maxSubkeyNameLength = 0;
  return ERROR_FILE_NOT_FOUND;
}

std::uint32_t enumSubkey(RegistrySource& source, KeyHandle key, std::uint32_t index,
                         std::span<char16_t> buffer, SubkeyRecord& subkey) {
  switch (source.kind) {
    case SourceKind::Hive: return offlineEnumSubkey(hiveOf(source), key.value, index, buffer, subkey);
    case SourceKind::Live: return liveBackendEnumSubkey(key.value, index, buffer, subkey);
  }
  return ERROR_FILE_NOT_FOUND;
}

std::uint32_t enumValue(RegistrySource& source, KeyHandle key, std::uint32_t index,
                        std::span<char16_t> nameBuffer, std::span<std::byte> dataBuffer, ValueRecord& value) {
  switch (source.kind) {
    case SourceKind::Hive: return offlineEnumValue(hiveOf(source), key.value, index, nameBuffer, dataBuffer, value);
    case SourceKind::Live: return liveBackendEnumValue(key.value, index, nameBuffer, dataBuffer, value);
  }
  return ERROR_FILE_NOT_FOUND;
}

void closeKey(RegistrySource& source, KeyHandle key) {
  switch (source.kind) {
    case SourceKind::Hive: offlineCloseKey(hiveOf(source), key.value); return;
    case SourceKind::Live: liveBackendCloseKey(key.value); return;
  }
}

void findDeletedRecords(RegistrySource& source) {
  if (source.kind == SourceKind::Hive) offlineFindDeleted(hiveOf(source));
}

std::uint32_t openDeletedSubkey(RegistrySource& source, KeyHandle key, std::uint32_t index, KeyHandle& subkey) {
  if (source.kind == SourceKind::Hive) return offlineOpenDeletedSubkey(hiveOf(source), key.value, index, subkey.value);
  // A live source answers as an enumeration that has run out, whatever the index.
  return ERROR_NO_MORE_ITEMS;
}

std::uint32_t openUnassociated(RegistrySource& source, KeyHandle& key) {
  // The bool chooses which gathering key is opened: false for the records no key claimed, true in
  // openDamagedParts for those from unreadable parts.
  if (source.kind == SourceKind::Hive) return offlineOpenLeftOver(hiveOf(source), false, key.value);
  return ERROR_FILE_NOT_FOUND;
}

std::uint32_t openDamagedParts(RegistrySource& source, KeyHandle& key) {
  if (source.kind == SourceKind::Hive) return offlineOpenLeftOver(hiveOf(source), true, key.value);
  return ERROR_FILE_NOT_FOUND;
}

std::uint32_t openHiveView(RegistrySource& view, const RegistrySource& from) {
  // Looks at from.hive directly, because `from` is const and must not be given an empty hive just
  // by being asked for a view.
  if (from.kind != SourceKind::Hive || !from.hive) return ERROR_INVALID_HANDLE;
  const std::uint32_t status = offlineOpenView(hiveOf(view), *from.hive);
  if (status == ERROR_SUCCESS) {
    view.kind = SourceKind::Hive;
    // Copied so that one path opens the same key through either source. If the view fails to open,
    // its kind and root path stay unchanged.
    view.hiveRootPath = from.hiveRootPath;
  }
  return status;
}

std::uint32_t keyLocation(RegistrySource& source, KeyHandle key, KeyLocation& location) {
  // Tested before hiveOf, which would otherwise allocate a hive for a live source.
  if (source.kind != SourceKind::Hive) return ERROR_INVALID_HANDLE;
  return offlineKeyLocation(hiveOf(source), key.value, location);
}

std::uint32_t openKeyAt(RegistrySource& source, const KeyLocation& location, KeyHandle& key) {
  if (source.kind != SourceKind::Hive) return ERROR_INVALID_HANDLE;
  return offlineOpenKeyAt(hiveOf(source), location, key.value);
}

std::uint32_t shareKey(RegistrySource& source, KeyHandle key, SharedKey& shared) {
  if (source.kind != SourceKind::Hive) return ERROR_INVALID_HANDLE;
  return offlineShareKey(hiveOf(source), key.value, shared);
}

std::uint32_t openSharedKey(RegistrySource& view, const SharedKey& shared, KeyHandle& key) {
  if (view.kind != SourceKind::Hive) return ERROR_INVALID_HANDLE;
  return offlineOpenSharedKey(hiveOf(view), shared, key.value);
}
