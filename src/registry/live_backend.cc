#include "registry/live_backend.h"

#include <array>

#include "platform/registry_api.h"
#include "registry/source.h"

std::uint32_t liveBackendOpenKey(std::uintptr_t rootKey, std::uint32_t registryView, std::u16string_view path,
                                 std::uintptr_t& key) {
  return liveOpenKey(rootKey, path, kKeyRead | registryView, key);
}

std::uint32_t liveBackendQueryKeyInfo(std::uintptr_t key, KeyInfo& info) {
  info = KeyInfo{};
  std::array<char16_t, kClassCapacity> classBuffer{};
  LiveKeyFacts facts;
  std::uint32_t status = liveQueryKey(key, classBuffer, facts);
  if (status != ERROR_SUCCESS) {
    // When the class alone did not fit, a query without it still gives the rest: the key's
    // values and subkeys stay listed instead of being hidden behind an oversized class.
    if (liveQueryKey(key, {}, facts) != ERROR_SUCCESS) return status;
    status = ERROR_MORE_DATA;
  }
  info.subkeyCount = facts.subkeyCount;
  info.maxSubkeyNameLength = facts.maxSubkeyNameLength;
  info.valueCount = facts.valueCount;
  info.maxValueNameLength = facts.maxValueNameLength;
  info.maxValueDataSize = facts.maxValueDataSize;
  info.lastWriteTime = facts.lastWriteTime;
  info.className.assign(classBuffer.data(), status == ERROR_SUCCESS ? facts.classLength : 0);
  return status;
}

std::uint32_t liveBackendQuerySubkeyInfo(std::uintptr_t key, KeyInfo& info) {
  info.subkeyCount = 0;
  info.maxSubkeyNameLength = 0;
  return liveQuerySubkeys(key, info.subkeyCount, info.maxSubkeyNameLength);
}

std::uint32_t liveBackendEnumSubkey(std::uintptr_t key, std::uint32_t index, std::span<char16_t> name,
                                    std::uint32_t& nameLength) {
  return liveEnumKey(key, index, name, nameLength);
}

std::uint32_t liveBackendEnumValue(std::uintptr_t key, std::uint32_t index, std::span<char16_t> name,
                                   std::uint32_t& nameLength, std::uint32_t& type, std::span<std::byte> data,
                                   std::uint32_t& dataSize) {
  return liveEnumValue(key, index, name, nameLength, type, data, dataSize);
}

void liveBackendCloseKey(std::uintptr_t key) { liveCloseKey(key); }
