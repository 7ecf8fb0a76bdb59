#include "platform/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/locale_env.h"
#include "platform/posix/native_text.h"

namespace {

// The bytes of `path` as the arguments and the current directory gave them.
std::string nativePath(std::u16string_view path) {
  std::string out;
  appendNative(path, localeCharset(), out);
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
  // Populated at once: the reader touches every page, and one fault per page costs more.
  void* base = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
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

bool fullPath(std::u16string_view path, std::size_t maxLength, std::u16string& out) {
  if (path.empty()) return false;
  std::u16string joined;
  if (path.front() != u'/') {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr) return false;
    // The current directory is bytes, like the arguments, and decoded the same way.
    joined = decodeNative(buffer, localeCharset());
    joined.push_back(u'/');
  }
  joined.append(path);
  // Resolve "." and ".." and repeated separators; keep a trailing separator as the argument had it.
  std::u16string result;
  std::size_t i = 0;
  while (i < joined.size()) {
    while (i < joined.size() && joined[i] == u'/') ++i;
    std::size_t end = i;
    while (end < joined.size() && joined[end] != u'/') ++end;
    const std::u16string_view part(joined.data() + i, end - i);
    if (part == u"..") {
      const auto slash = result.rfind(u'/');
      result.resize(slash == std::u16string::npos ? 0 : slash);
    } else if (!part.empty() && part != u".") {
      result.push_back(u'/');
      result.append(part);
    }
    i = end;
  }
  if (result.empty() || joined.back() == u'/') result.push_back(u'/');
  if (result.size() > maxLength) return false;
  out = result;
  return true;
}

bool isPathSeparator(char16_t c) { return c == u'/'; }
