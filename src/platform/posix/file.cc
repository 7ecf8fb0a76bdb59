#include "platform/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text_codec.h"

namespace {

std::string nativePath(std::u16string_view path) {
  std::string out;
  appendNarrow(path, kCodePageAnsi, out);
  return out;
}

}  // namespace

std::uint32_t mapFile(std::u16string_view path, MappedFile& out) {
  const std::string native = nativePath(path);
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return static_cast<std::uint32_t>(errno);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return EISDIR;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size == 0) {
    close(fd);
    out.bytes = {};
    out.mapping = 0;
    return 0;
  }
  void* base = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (base == MAP_FAILED) return static_cast<std::uint32_t>(errno);
  madvise(base, size, MADV_WILLNEED);
  out.bytes = {static_cast<const std::byte*>(base), size};
  out.mapping = 1;
  return 0;
}

void unmapFile(MappedFile& file) {
  if (file.mapping != 0 && !file.bytes.empty()) {
    munmap(const_cast<std::byte*>(file.bytes.data()), file.bytes.size());
  }
  file = {};
}

bool pathExists(std::u16string_view path) {
  const std::string native = nativePath(path);
  return access(native.c_str(), F_OK) == 0;
}

std::uint32_t createOutputFile(std::u16string_view path, OsFile& out) {
  const std::string native = nativePath(path);
  const int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return static_cast<std::uint32_t>(errno);
  out.value = fd;
  return 0;
}

bool writeFileBytes(OsFile file, std::span<const std::byte> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(static_cast<int>(file.value), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool closeFile(OsFile file) { return close(static_cast<int>(file.value)) == 0; }
