#pragma once
// File services: reading a hive and its logs, output files, folder listing, path checks.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// An open OS file; the value is the descriptor or HANDLE.
struct OsFile {
  std::intptr_t value = -1;
};

/// Opens the plain file at `path` for reading only, letting others keep it open for reading and
/// writing; `size` gets its size in bytes at the time. A folder or a device is refused. Returns 0
/// or a non-zero OS error; the outs are untouched on failure. Close it with closeFile.
[[nodiscard]] std::uint32_t openInputFile(std::u16string_view path, OsFile& out, std::uint64_t& size);
/// Reads into `bytes` from the file's current position until it is full or the file ends; `done`
/// gets the count read (less than the span only at the end). Returns 0 or a non-zero OS error.
[[nodiscard]] std::uint32_t readFileBytes(OsFile file, std::span<std::byte> bytes, std::size_t& done);

/// Reads into `bytes` from `offset` bytes from the file's start, as readFileBytes does, whatever the
/// file's position: threads may read one file at different offsets at once. Returns 0 or a
/// non-zero OS error.
[[nodiscard]] std::uint32_t readFileBytesAt(OsFile file, std::uint64_t offset, std::span<std::byte> bytes,
                                            std::size_t& done);

/// Moves the file's position to `offset` bytes from its start. Returns 0 or a non-zero OS error.
[[nodiscard]] std::uint32_t seekFile(OsFile file, std::uint64_t offset);

/// The names of the entries of `folder` (an empty text: the current folder), without "." and
/// "..", in no particular order. Returns 0 or a non-zero OS error.
[[nodiscard]] std::uint32_t listFolder(std::u16string_view folder, std::vector<std::u16string>& names);

/// True when something (file or folder) exists at `path`.
[[nodiscard]] bool pathExists(std::u16string_view path);

/// True when both paths name one existing file, however each is written (links and other names
/// included); false when either cannot be looked at.
[[nodiscard]] bool sameFile(std::u16string_view a, std::u16string_view b);

/// Creates or truncates `path` for writing. Returns 0 or a non-zero OS error.
[[nodiscard]] std::uint32_t createOutputFile(std::u16string_view path, OsFile& out);
/// Writes all of `bytes`; false on any failure.
[[nodiscard]] bool writeFileBytes(OsFile file, std::span<const std::byte> bytes);
/// Closes the file; false when the close reports a failure (lost data).
[[nodiscard]] bool closeFile(OsFile file);

/// The absolute form of `path` (relative to the current directory, "." and ".." resolved), without
/// requiring it to exist. False when it cannot be formed or exceeds `maxLength` characters.
[[nodiscard]] bool fullPath(std::u16string_view path, std::size_t maxLength, std::u16string& out);

/// The length of the folder part of `path`: up to and including its last separator (or a drive
/// such as "C:" on Windows); 0 when the path is a bare name.
std::size_t folderPartLength(std::u16string_view path);

/// True for a character that separates path components on this OS.
bool isPathSeparator(char16_t c);
