#pragma once
// ZIP archives (a collection tool's triage output), read-only: the end of central directory
// record ("PK\5\6", found in the last 64 KiB), its ZIP64 form ("PK\6\6" through its locator
// "PK\6\7"), the central directory ("PK\1\2" a member: method, sizes, the local header's offset,
// ZIP64 sizes in extra field 1), and each member's local header ("PK\3\4") before its data.
// Stored and deflated members are read; a member is named ARCHIVE#NAME.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "disk/container_file.h"

struct ZipEntry {
  std::u16string name;  ///< as stored, '/' between components
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint64_t packedSize = 0, size = 0, localHeader = 0;
};

struct ZipArchive {
  ContainerFile file;
  std::vector<ZipEntry> entries;
  bool damaged = false;  ///< the directory ended before the count it gives
  ZipArchive() = default;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive() { closeContainerFile(file); }
};

/// A member opened for reading: a stored one straight from the archive, a deflated one inflated
/// into memory when opened.
struct ZipMember {
  std::shared_ptr<const ZipArchive> archive;
  std::uint64_t dataAt = 0;  ///< stored: where its bytes begin in the archive
  std::uint64_t size = 0;
  std::vector<std::byte> inflated;
  bool stored = false;
};

/// Reads the directory of the archive at `path`. NotFound when the file is no ZIP; Damaged when its
/// directory lies outside it.
[[nodiscard]] DiskStatus openZipArchive(std::u16string_view path, std::shared_ptr<const ZipArchive>& out);
/// The same over `file` (a file or bytes in memory), which it takes and closes.
[[nodiscard]] DiskStatus openZipFile(ContainerFile file, std::shared_ptr<const ZipArchive>& out);
/// Opens the member named `name` ('/' or '\' between components, ASCII letters in any case).
/// NotFound when there is none; Damaged when its header or data lie outside the archive or do not
/// inflate to its size; NotSupported for another method or an encrypted member.
[[nodiscard]] DiskStatus openZipMember(const std::shared_ptr<const ZipArchive>& archive, std::u16string_view name,
                                       ZipMember& out);
/// Fills `room` from `offset`; `done` gets the count (fewer at the member's end).
[[nodiscard]] DiskStatus readZipMember(const ZipMember& member, std::uint64_t offset, std::span<std::byte> room,
                                       std::size_t& done);
/// The names of the members and folders directly in `folder` ("" for the top).
[[nodiscard]] std::vector<std::u16string> zipFolderNames(const ZipArchive& archive, std::u16string_view folder);
/// Opens the member that `path` names as ARCHIVE#NAME, trying each '#' from the last.
[[nodiscard]] DiskStatus openZipPath(std::u16string_view path, ZipMember& out);
