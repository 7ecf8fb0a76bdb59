/*
 * Fills the registry source's records from the platform layer's live calls, handing on their
 * Windows error codes. Enumerated records are built from views into the caller's buffers and are
 * written only on success, while the info queries reset their fields before asking.
 */
#include "registry/live_backend.h"

#include <algorithm>
#include <array>

#include "platform/registry_api.h"

namespace {

// The name the OS wrote into `buffer`, never longer than the buffer whatever it reported.
std::u16string_view viewOf(std::span<const char16_t> buffer, std::uint32_t length) {
  // A reported length of 300 for a 256-unit buffer gives a view of 256 units.
  return {buffer.data(), std::min<std::size_t>(length, buffer.size())};
}

}  // namespace

std::uint32_t liveBackendOpenKey(std::uintptr_t rootKey, std::uint32_t registryView, std::u16string_view path,
                                 std::uintptr_t& key) {
  // Windows takes the 32-bit or 64-bit view as bits of the access mask, so it is combined with the
  // rights here.
  return liveOpenKey(rootKey, path, KEY_READ | registryView, key);
}

std::uint32_t liveBackendQueryKeyInfo(std::uintptr_t key, KeyInfo& info) {
  info = KeyInfo{};
  std::array<char16_t, kClassCapacity> classBuffer{};
  const std::uint32_t status = liveQueryKey(key, classBuffer, info);
  // Any failure leads to the second query, not only a class that is too long; when that one fails
  // too, the first status is returned.
  if (status == ERROR_SUCCESS) return status;
  // When the class alone did not fit, a query without it still gives the rest: the key's
  // values and subkeys stay listed instead of being hidden behind an oversized class.
  return liveQueryKey(key, {}, info) == ERROR_SUCCESS ? ERROR_MORE_DATA : status;
}

std::uint32_t liveBackendQueryOwnKeyInfo(std::uintptr_t key, KeyInfo& info) {
  const std::uint32_t status = liveBackendQueryKeyInfo(key, info);
  // The full query brings the subkey fields along, so they are cleared afterwards, whatever the
  // status.
  info.subkeyCount = 0;
  info.maxSubkeyNameLength = 0;
  return status;
}

std::uint32_t liveBackendQuerySubkeyInfo(std::uintptr_t key, KeyInfo& info) {
  // Only these two fields are touched, so `info` may already hold the key's other fields from
  // liveBackendQueryOwnKeyInfo.
  info.subkeyCount = 0;
  info.maxSubkeyNameLength = 0;
  return liveQuerySubkeys(key, info.subkeyCount, info.maxSubkeyNameLength);
}

std::uint32_t liveBackendEnumSubkey(std::uintptr_t key, std::uint32_t index, std::span<char16_t> buffer,
                                    SubkeyRecord& subkey) {
  std::uint32_t length = 0;
  const std::uint32_t status = liveEnumKey(key, index, buffer, length);
  if (status == ERROR_SUCCESS) subkey = SubkeyRecord{viewOf(buffer, length), false};
  return status;
}

std::uint32_t liveBackendEnumValue(std::uintptr_t key, std::uint32_t index, std::span<char16_t> nameBuffer,
                                   std::span<std::byte> dataBuffer, ValueRecord& value) {
  std::uint32_t nameLength = 0;
  std::uint32_t type = 0;
  std::uint32_t dataSize = 0;
  const std::uint32_t status = liveEnumValue(key, index, nameBuffer, nameLength, type, dataBuffer, dataSize);
  // The lengths reported with a failure are dropped: the caller gets the status alone.
  if (status != ERROR_SUCCESS) return status;
  // first() with a count past the span's end is undefined, hence the cut: 40 reported bytes in a
  // 32-byte buffer give 32.
  value = ValueRecord{viewOf(nameBuffer, nameLength), type,
                      dataBuffer.first(std::min<std::size_t>(dataSize, dataBuffer.size())), false, true};
  return status;
}

void liveBackendCloseKey(std::uintptr_t key) { liveCloseKey(key); }
