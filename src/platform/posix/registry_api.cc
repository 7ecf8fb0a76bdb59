// There is no live registry outside Windows: every key is missing and no handle is ever open.
#include "platform/registry_api.h"

std::uint32_t liveOpenKey(std::uintptr_t, std::u16string_view, std::uint32_t, std::uintptr_t&) {
  return ERROR_FILE_NOT_FOUND;
}

std::uint32_t liveQueryKey(std::uintptr_t, std::span<char16_t>, KeyInfo&) { return ERROR_INVALID_HANDLE; }

std::uint32_t liveQuerySubkeys(std::uintptr_t, std::uint32_t&, std::uint32_t&) { return ERROR_INVALID_HANDLE; }

std::uint32_t liveEnumKey(std::uintptr_t, std::uint32_t, std::span<char16_t>, std::uint32_t&) {
  return ERROR_INVALID_HANDLE;
}

std::uint32_t liveEnumValue(std::uintptr_t, std::uint32_t, std::span<char16_t>, std::uint32_t&, std::uint32_t&,
                            std::span<std::byte>, std::uint32_t&) {
  return ERROR_INVALID_HANDLE;
}

void liveCloseKey(std::uintptr_t) {}

bool liveRegistryExists() { return false; }
