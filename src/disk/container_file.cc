/*
 * Puts an OS file and a span of the caller's memory behind the same reads. A handle value of -1
 * marks the memory form; both forms share one bounds check against the size noted when the object
 * was made. readContainerBytes adds an allocation on top of readContainerFile, and pathBeside
 * builds the names of sibling files.
 */
#include "disk/container_file.h"

#include <algorithm>

DiskStatus openContainerFile(std::u16string_view path, ContainerFile& out) {
  ContainerFile f;
  if (openInputFile(path, f.file, f.size) != 0) return DiskStatus::ReadFailed;
  f.path.assign(path);
  out = std::move(f);
  return DiskStatus::Ok;
}

ContainerFile memoryContainerFile(std::span<const std::byte> bytes) {
  ContainerFile f;
  f.memory = bytes;
  f.size = bytes.size();
  return f;
}

DiskStatus readContainerFile(const ContainerFile& file, std::uint64_t offset, std::span<std::byte> room) {
  if (!fitsIn(offset, room.size(), file.size)) return DiskStatus::Damaged;
  if (file.file.value == -1) {
    std::copy_n(file.memory.begin() + static_cast<std::ptrdiff_t>(offset), room.size(), room.begin());
    return DiskStatus::Ok;
  }
  std::size_t done = 0;
  // The range was already checked against the size, so a short count means the file shrank or
  // failed.
  if (readFileBytesAt(file.file, offset, room, done) != 0 || done != room.size()) return DiskStatus::ReadFailed;
  return DiskStatus::Ok;
}

DiskStatus readContainerBytes(const ContainerFile& file, std::uint64_t offset, std::uint64_t count,
                              std::vector<std::byte>& out, std::uint64_t limit) {
  // Both checks come before the allocation, so a huge declared count costs no memory.
  if (count > limit || !fitsIn(offset, count, file.size)) return DiskStatus::Damaged;
  std::vector<std::byte> bytes(static_cast<std::size_t>(count));
  if (const DiskStatus s = readContainerFile(file, offset, bytes); s != DiskStatus::Ok) return s;
  out = std::move(bytes);
  return DiskStatus::Ok;
}

void closeContainerFile(ContainerFile& file) {
  if (file.file.value != -1) (void)closeFile(file.file);
  file.file.value = -1;
}

std::u16string pathBeside(std::u16string_view beside, std::u16string_view name) {
  const bool absolute = (!name.empty() && isPathSeparator(name.front())) || (name.size() > 1 && name[1] == u':');
  const std::size_t folder = folderPartLength(beside);
  if (absolute || folder == 0) return std::u16string(name);
  // No separator is inserted, so the folder length has to include the closing one.
  std::u16string path(beside.substr(0, folder));
  path += name;
  return path;
}
