#pragma once
// The live registry of the running system, as plain calls that return Windows error codes
// (0 = success). Keys cross as opaque values: a predefined root (0x80000000 to 0x80000005, as
// 32-bit values) or a handle that liveOpenKey returned. One implementation per OS: advapi32 on
// Windows; elsewhere there is no live registry and every open fails.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/registry_types.h"

/// Opens `path` below the predefined key `root` with `access` (KEY_READ | a view flag); an
/// empty path opens a new handle to the root itself. `handle` is untouched on failure.
[[nodiscard]] std::uint32_t liveOpenKey(std::uintptr_t root, std::u16string_view path, std::uint32_t access,
                                        std::uintptr_t& handle);

/// Fills `info` with counts, maxima, last-write time and class (read through `classBuffer`; an
/// empty buffer skips the class and leaves it empty). A class that does not fit gives
/// ERROR_MORE_DATA. `info` is untouched on failure.
[[nodiscard]] std::uint32_t liveQueryKey(std::uintptr_t handle, std::span<char16_t> classBuffer, KeyInfo& info);

/// Queries the subkey count and the longest subkey name only.
[[nodiscard]] std::uint32_t liveQuerySubkeys(std::uintptr_t handle, std::uint32_t& subkeyCount,
                                             std::uint32_t& maxSubkeyNameLength);

/// The name of subkey `index` into `name` (capacity name.size() characters, terminator included);
/// `nameLength` receives its length without the terminator. Out-values are untouched on failure.
[[nodiscard]] std::uint32_t liveEnumKey(std::uintptr_t handle, std::uint32_t index, std::span<char16_t> name,
                                        std::uint32_t& nameLength);

/// Value `index`: its name (as liveEnumKey), type, and data into `data` (capacity data.size() bytes)
/// with `dataSize` its size in bytes.
[[nodiscard]] std::uint32_t liveEnumValue(std::uintptr_t handle, std::uint32_t index, std::span<char16_t> name,
                                          std::uint32_t& nameLength, std::uint32_t& type, std::span<std::byte> data,
                                          std::uint32_t& dataSize);

/// Closes a handle from liveOpenKey.
void liveCloseKey(std::uintptr_t handle);

/// False where the OS has no live registry (every live key name is then reported missing).
bool liveRegistryExists();
