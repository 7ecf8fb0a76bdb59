#pragma once
// File services: read-only mapping of a hive, output files, path checks.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

/// An open OS file; the value is the descriptor or HANDLE.
struct OsFile {
  std::intptr_t value = -1;
};

/// A read-only view of a whole file.
struct MappedFile {
  std::span<const std::byte> bytes;
  std::intptr_t mapping = 0;  ///< OS bookkeeping for unmapFile
};

/// Maps `path` read-only. Returns 0 or a non-zero OS error; `out` is untouched on failure.
[[nodiscard]] std::uint32_t mapFile(std::u16string_view path, MappedFile& out);
void unmapFile(MappedFile& file);

/// True when something (file or folder) exists at `path`.
[[nodiscard]] bool pathExists(std::u16string_view path);

/// Creates or truncates `path` for writing. Returns 0 or a non-zero OS error.
[[nodiscard]] std::uint32_t createOutputFile(std::u16string_view path, OsFile& out);
/// Writes all of `bytes`; false on any failure.
[[nodiscard]] bool writeFileBytes(OsFile file, std::span<const std::byte> bytes);
/// Closes the file; false when the close reports a failure (lost data).
[[nodiscard]] bool closeFile(OsFile file);

/// The absolute form of `path` (relative to the current directory, "." and ".." resolved), without
/// requiring it to exist. False when it cannot be formed or exceeds `maxLength` characters.
[[nodiscard]] bool fullPath(std::u16string_view path, std::size_t maxLength, std::u16string& out);

/// True for a character that separates path components on this OS.
bool isPathSeparator(char16_t c);
