#include "registry/live_backend.h"

#include <array>

#include "platform/registry_api.h"

std::uint32_t liveBackendOpenKey(std::uintptr_t rootKey, std::uint32_t registryView, std::u16string_view path,
                                 std::uintptr_t& key) {
  return liveOpenKey(rootKey, path, KEY_READ | registryView, key);
}

std::uint32_t liveBackendQueryKeyInfo(std::uintptr_t key, KeyInfo& info) {
  info = KeyInfo{};
  std::array<char16_t, kClassCapacity> classBuffer{};
  const std::uint32_t status = liveQueryKey(key, classBuffer, info);
  if (status == ERROR_SUCCESS) return status;
  // When the class alone did not fit, a query without it still gives the rest: the key's
  // values and subkeys stay listed instead of being hidden behind an oversized class.
  return liveQueryKey(key, {}, info) == ERROR_SUCCESS ? ERROR_MORE_DATA : status;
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
