#pragma once
// The live backend of the registry source: the running system's registry below a predefined
// root key, read in the run's registry view. A key handle is the OS handle itself; the backend
// keeps no state. Outside Windows every open fails with ERROR_FILE_NOT_FOUND. It fills the same
// records as the offline backend.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/registry_types.h"
#include "registry/records.h"

/// Opens `path` below `rootKey` (empty: a new handle to the root) with KEY_READ | `registryView`.
[[nodiscard]] std::uint32_t liveBackendOpenKey(std::uintptr_t rootKey, std::uint32_t registryView,
                                               std::u16string_view path, std::uintptr_t& key);
/// Fills `info`; on failure all zero with an empty class. A class too long for the class buffer
/// is left empty (ERROR_MORE_DATA) while every other field is filled.
std::uint32_t liveBackendQueryKeyInfo(std::uintptr_t key, KeyInfo& info);
/// liveBackendQueryKeyInfo with the subkey count and longest subkey name left zero.
std::uint32_t liveBackendQueryOwnKeyInfo(std::uintptr_t key, KeyInfo& info);
/// Fills only the subkey count and longest subkey name (zero on failure).
std::uint32_t liveBackendQuerySubkeyInfo(std::uintptr_t key, KeyInfo& info);
/// The subkey at `index`, its name copied into `buffer` (room for a terminator needed).
[[nodiscard]] std::uint32_t liveBackendEnumSubkey(std::uintptr_t key, std::uint32_t index,
                                                  std::span<char16_t> buffer, SubkeyRecord& subkey);
/// The value at `index`, its name copied into `nameBuffer` and its data into `dataBuffer`.
[[nodiscard]] std::uint32_t liveBackendEnumValue(std::uintptr_t key, std::uint32_t index,
                                                 std::span<char16_t> nameBuffer, std::span<std::byte> dataBuffer,
                                                 ValueRecord& value);
void liveBackendCloseKey(std::uintptr_t key);
