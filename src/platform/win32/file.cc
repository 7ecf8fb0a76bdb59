#include "platform/file.h"

#include <windows.h>

#include <cstdint>

#include "platform/win32/wide_path.h"

namespace {

std::uint32_t lastError() {
  const DWORD code = GetLastError();
  return code != 0 ? code : ERROR_GEN_FAILURE;  // never report success for a failure
}

// WriteFile takes a DWORD count; large buffers go in pieces.
constexpr std::size_t kWritePiece = std::size_t{1} << 30;

}  // namespace

std::uint32_t mapFile(std::u16string_view path, MappedFile& out) {
  const std::wstring wide = toWide(path);
  // Others may keep the hive open for writing (a loaded hive, an editor), as long as we only read.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastError();

  // Only a plain disk file can be mapped: a folder, a device (NUL, CON) or a pipe is refused.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || GetFileInformationByHandle(file, &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(file);
    return ERROR_ACCESS_DENIED;
  }
  const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size == 0) {
    // An empty file cannot be mapped; it is an empty image, which the reader rejects itself.
    CloseHandle(file);
    out.bytes = {};
    out.mapping = 0;
    return 0;
  }
  if (size > SIZE_MAX) {  // more than a 32-bit process can address
    CloseHandle(file);
    return ERROR_NOT_ENOUGH_MEMORY;
  }

  const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) {
    const std::uint32_t code = lastError();
    CloseHandle(file);
    return code;
  }
  const void* base = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  const std::uint32_t code = base == nullptr ? lastError() : 0;
  // The view keeps the section and the file alive; the handles are no longer needed.
  CloseHandle(mapping);
  CloseHandle(file);
  if (base == nullptr) return code;
  out.bytes = {static_cast<const std::byte*>(base), static_cast<std::size_t>(size)};
  out.mapping = 1;
  return 0;
}

void unmapFile(MappedFile& file) {
  if (file.mapping != 0 && !file.bytes.empty()) UnmapViewOfFile(file.bytes.data());
  file = {};
}

bool pathExists(std::u16string_view path) {
  const std::wstring wide = toWide(path);
  return GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::uint32_t createOutputFile(std::u16string_view path, OsFile& out) {
  const std::wstring wide = toWide(path);
  // The same sharing the C runtime's fopen grants, so the file can be watched while it grows.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastError();
  out.value = reinterpret_cast<std::intptr_t>(file);
  return 0;
}

bool writeFileBytes(OsFile file, std::span<const std::byte> bytes) {
  const HANDLE handle = reinterpret_cast<HANDLE>(file.value);
  while (!bytes.empty()) {
    const std::size_t count = bytes.size() < kWritePiece ? bytes.size() : kWritePiece;
    DWORD written = 0;
    if (WriteFile(handle, bytes.data(), static_cast<DWORD>(count), &written, nullptr) == 0 || written == 0) {
      return false;
    }
    bytes = bytes.subspan(written);
  }
  return true;
}

bool closeFile(OsFile file) { return CloseHandle(reinterpret_cast<HANDLE>(file.value)) != 0; }

bool fullPath(std::u16string_view path, std::size_t maxLength, std::u16string& out) {
  // GetFullPathNameW is what the runtime's _wfullpath calls: it resolves "." and "..", the
  // current folder of a drive ("C:name"), and forward slashes, without touching the disk.
  if (path.empty() || path.find(u'\0') != std::u16string_view::npos) return false;
  const std::wstring wide = toWide(path);
  std::wstring buffer(maxLength + 1, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (length == 0 || length > maxLength) return false;  // failed, or the size it would need
  out.assign(buffer.begin(), buffer.begin() + length);
  return true;
}

bool isPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
