#include "platform/registry_api.h"

#include <windows.h>

#include <limits>
#include <string>

#include "platform/win32/wide_path.h"

namespace {

// The predefined keys are 32-bit values that the Windows headers sign-extend to pointer width
// (HKEY_CURRENT_USER is 0xFFFFFFFF80000001 in a 64-bit process). A root given as 0x80000001 is
// widened the same way, so advapi32 sees exactly the handle its own headers define.
HKEY rootKey(std::uintptr_t root) {
  if (root >= 0x80000000u && root <= 0xFFFFFFFFu) {
    const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(root));
    return reinterpret_cast<HKEY>(static_cast<std::intptr_t>(value));
  }
  return reinterpret_cast<HKEY>(root);
}

HKEY openKey(std::uintptr_t handle) { return reinterpret_cast<HKEY>(handle); }

// Buffer capacities go to the API as DWORD counts.
template <typename T>
DWORD capacityOf(std::span<T> buffer) {
  constexpr std::size_t kMax = std::numeric_limits<DWORD>::max();
  return static_cast<DWORD>(buffer.size() < kMax ? buffer.size() : kMax);
}

}  // namespace

std::uint32_t liveOpenKey(std::uintptr_t root, std::u16string_view path, std::uint32_t access,
                          std::uintptr_t& handle) {
  const std::wstring name = toWide(path);
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExW(rootKey(root), name.c_str(), 0, access, &key);
  if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
  handle = reinterpret_cast<std::uintptr_t>(key);
  return 0;
}

std::uint32_t liveQueryKey(std::uintptr_t handle, std::span<char16_t> classBuffer, KeyInfo& info) {
  DWORD classLength = capacityOf(classBuffer);
  DWORD subkeys = 0;
  DWORD maxSubkeyName = 0;
  DWORD values = 0;
  DWORD maxValueName = 0;
  DWORD maxData = 0;
  FILETIME written{};
  const LSTATUS status = RegQueryInfoKeyW(
      openKey(handle), classBuffer.empty() ? nullptr : reinterpret_cast<wchar_t*>(classBuffer.data()),
      classBuffer.empty() ? nullptr : &classLength, nullptr, &subkeys, &maxSubkeyName, nullptr, &values,
      &maxValueName, &maxData, nullptr, &written);
  // Wine reports a class too long for the buffer as ERROR_INSUFFICIENT_BUFFER; Windows as
  // ERROR_MORE_DATA, which callers are told to expect.
  if (status == ERROR_INSUFFICIENT_BUFFER && !classBuffer.empty()) return ERROR_MORE_DATA;
  if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
  if (!classBuffer.empty() && classLength >= classBuffer.size()) return ERROR_MORE_DATA;
  info.subkeyCount = subkeys;
  info.maxSubkeyNameLength = maxSubkeyName;
  info.valueCount = values;
  info.maxValueNameLength = maxValueName;
  info.maxValueDataSize = maxData;
  info.lastWriteTime = (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  if (classBuffer.empty()) {
    info.className.clear();
  } else {
    info.className.assign(classBuffer.data(), classLength);
  }
  return 0;
}

std::uint32_t liveQuerySubkeys(std::uintptr_t handle, std::uint32_t& subkeyCount,
                               std::uint32_t& maxSubkeyNameLength) {
  DWORD subkeys = 0;
  DWORD maxName = 0;
  const LSTATUS status = RegQueryInfoKeyW(openKey(handle), nullptr, nullptr, nullptr, &subkeys, &maxName, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
  if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
  subkeyCount = subkeys;
  maxSubkeyNameLength = maxName;
  return 0;
}

std::uint32_t liveEnumKey(std::uintptr_t handle, std::uint32_t index, std::span<char16_t> name,
                          std::uint32_t& nameLength) {
  wchar_t none = 0;  // a zero capacity still needs a buffer, or the call reports sizes only
  DWORD length = capacityOf(name);
  const LSTATUS status = RegEnumKeyExW(openKey(handle), index, name.empty() ? &none : reinterpret_cast<wchar_t*>(name.data()),
                                       &length, nullptr, nullptr, nullptr, nullptr);
  if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
  if (length >= name.size()) return ERROR_MORE_DATA;  // no room was left for the terminator
  nameLength = length;
  return 0;
}

std::uint32_t liveEnumValue(std::uintptr_t handle, std::uint32_t index, std::span<char16_t> name,
                            std::uint32_t& nameLength, std::uint32_t& type, std::span<std::byte> data,
                            std::uint32_t& dataSize) {
  // With no data buffer RegEnumValueW succeeds and reports the size it would have written; a
  // one-byte stand-in of capacity 0 makes it fail with ERROR_MORE_DATA as a full buffer does.
  wchar_t noName = 0;
  BYTE noData = 0;
  DWORD length = capacityOf(name);
  DWORD valueType = 0;
  DWORD size = capacityOf(data);
  const LSTATUS status = RegEnumValueW(
      openKey(handle), index, name.empty() ? &noName : reinterpret_cast<wchar_t*>(name.data()), &length, nullptr,
      &valueType, data.empty() ? &noData : reinterpret_cast<BYTE*>(data.data()), &size);
  if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
  if (length >= name.size() || size > data.size()) return ERROR_MORE_DATA;
  nameLength = length;
  type = valueType;
  dataSize = size;
  return 0;
}

void liveCloseKey(std::uintptr_t handle) { RegCloseKey(openKey(handle)); }

bool liveRegistryExists() { return true; }
