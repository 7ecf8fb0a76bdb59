#include "platform/file.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <utility>

#include "platform/win32/wide_path.h"

namespace {

std::uint32_t lastError() {
  const DWORD code = GetLastError();
  return code != 0 ? code : ERROR_GEN_FAILURE;  // never report success for a failure
}

// ReadFile and WriteFile take a DWORD count; large buffers go in pieces.
constexpr std::size_t kIoPiece = std::size_t{1} << 30;

}  // namespace

std::uint32_t openInputFile(std::u16string_view path, OsFile& out, std::uint64_t& size) {
  const std::wstring wide = toWide(path);
  // Others may keep the file open for writing, renaming or deleting (a loaded hive and its logs),
  // as long as we only read.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastError();
  // Only a plain disk file is read: a folder, a device (NUL, CON) or a pipe is refused.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || GetFileInformationByHandle(file, &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(file);
    return ERROR_ACCESS_DENIED;
  }
  out.value = reinterpret_cast<std::intptr_t>(file);
  size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return 0;
}

std::uint32_t readFileBytes(OsFile file, std::span<std::byte> bytes, std::size_t& done) {
  const HANDLE handle = reinterpret_cast<HANDLE>(file.value);
  std::size_t total = 0;
  while (total < bytes.size()) {
    const std::size_t want = bytes.size() - total < kIoPiece ? bytes.size() - total : kIoPiece;
    DWORD got = 0;
    if (ReadFile(handle, bytes.data() + total, static_cast<DWORD>(want), &got, nullptr) == 0) return lastError();
    if (got == 0) break;
    total += got;
  }
  done = total;
  return 0;
}

std::uint32_t readFileBytesAt(OsFile file, std::uint64_t offset, std::span<std::byte> bytes, std::size_t& done) {
  const HANDLE handle = reinterpret_cast<HANDLE>(file.value);
  std::size_t total = 0;
  while (total < bytes.size()) {
    const std::size_t want = bytes.size() - total < kIoPiece ? bytes.size() - total : kIoPiece;
    const std::uint64_t at = offset + total;
    // On a handle opened for plain reads, an offset in the OVERLAPPED makes the read positional.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (ReadFile(handle, bytes.data() + total, static_cast<DWORD>(want), &got, &where) == 0) {
      const std::uint32_t error = lastError();
      if (error == ERROR_HANDLE_EOF) break;
      return error;
    }
    if (got == 0) break;
    total += got;
  }
  done = total;
  return 0;
}

std::uint32_t seekFile(OsFile file, std::uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (SetFilePointerEx(reinterpret_cast<HANDLE>(file.value), to, nullptr, FILE_BEGIN) == 0) return lastError();
  return 0;
}

std::uint32_t listFolder(std::u16string_view folder, std::vector<std::u16string>& names) {
  std::u16string pattern(folder);
  if (!pattern.empty() && !isPathSeparator(pattern.back()) && pattern.back() != u':') pattern.push_back(u'\\');
  pattern.push_back(u'*');
  const std::wstring wide = toWide(pattern);
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return lastError();
  std::vector<std::u16string> found;
  do {
    const std::u16string name(entry.cFileName, entry.cFileName + wcslen(entry.cFileName));
    if (name != u"." && name != u"..") found.push_back(name);
  } while (FindNextFileW(search, &entry) != 0);
  FindClose(search);
  names = std::move(found);
  return 0;
}

bool pathExists(std::u16string_view path) {
  const std::wstring wide = toWide(path);
  return GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// The volume and file index of the file at `path`, read through a handle that asks for no access.
bool fileIdentity(std::u16string_view path, BY_HANDLE_FILE_INFORMATION& out) {
  const std::wstring wide = toWide(path);
  const HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(file, &out) != 0;
  CloseHandle(file);
  return ok;
}

}  // namespace

bool sameFile(std::u16string_view a, std::u16string_view b) {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  if (!fileIdentity(a, first) || !fileIdentity(b, second)) return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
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
    const std::size_t count = bytes.size() < kIoPiece ? bytes.size() : kIoPiece;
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

std::size_t folderPartLength(std::u16string_view path) {
  const std::size_t separator = path.find_last_of(u"\\/");
  if (separator != std::u16string_view::npos) return separator + 1;
  return path.size() >= 2 && path[1] == u':' ? 2 : 0;  // "C:name": the current folder of drive C
}
