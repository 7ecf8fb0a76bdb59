/*
 * Maps the file services onto POSIX calls, with paths turned back into the locale's bytes by
 * nativePath. An OsFile from openInputFile or createOutputFile carries the descriptor that the
 * read, seek and write functions use until closeFile. Sequential and positioned reads share one
 * loop, readUntilFull. Error numbers are errno values, and outs are set only on success. fullPath
 * works on the path's text and asks the OS for nothing but the current directory.
 */
#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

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

std::uint32_t openInputFile(std::u16string_view path, OsFile& out, std::uint64_t& size) {
  const std::string native = nativePath(path);
  const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return static_cast<std::uint32_t>(errno);
  struct stat info {};
  // Opening a folder read-only succeeds on POSIX, so the kind must be checked here. Asking the
  // descriptor, not the path, makes the check and the size speak of the very file that was opened,
  // even if the name is replaced meanwhile.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return EISDIR;
  }
  // The file is read once from start to end.
  (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  out.value = fd;
  size = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

namespace {

// Reads until `bytes` is full or the file ends: from the file's position, or, given `offset`, from
// there on without moving the position.
std::uint32_t readUntilFull(OsFile file, const std::uint64_t* offset, std::span<std::byte> bytes, std::size_t& done) {
  // One call takes at most 1 GiB, as Linux caps a single read below 2 GiB anyway.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  const int fd = static_cast<int>(file.value);
  std::size_t total = 0;
  while (total < bytes.size()) {
    // A span of 2.5 GiB asks for 1 GiB, 1 GiB and then 0.5 GiB when each read is filled; a short
    // read only adds rounds.
    const std::size_t want = bytes.size() - total < kPiece ? bytes.size() - total : kPiece;
    ssize_t n = 0;
    if (offset == nullptr) {
      n = read(fd, bytes.data() + total, want);
    } else {
      const std::uint64_t at = *offset + total;
      // off_t is signed: a larger offset would turn negative in the cast. The test is repeated
      // each round because `at` grows with `total`.
      if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EINVAL;
      n = pread(fd, bytes.data() + total, want, static_cast<off_t>(at));
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return static_cast<std::uint32_t>(errno);
    // The end of the file is no error: the caller sees it as a `done` below the span's size.
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  done = total;
  return 0;
}

}  // namespace

std::uint32_t readFileBytes(OsFile file, std::span<std::byte> bytes, std::size_t& done) {
  return readUntilFull(file, nullptr, bytes, done);
}

std::uint32_t readFileBytesAt(OsFile file, std::uint64_t offset, std::span<std::byte> bytes, std::size_t& done) {
  return readUntilFull(file, &offset, bytes, done);
}

std::uint32_t seekFile(OsFile file, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EINVAL;
  if (lseek(static_cast<int>(file.value), static_cast<off_t>(offset), SEEK_SET) < 0) {
    return static_cast<std::uint32_t>(errno);
  }
  return 0;
}

std::uint32_t listFolder(std::u16string_view folder, std::vector<std::u16string>& names) {
  const std::string native = folder.empty() ? std::string(".") : nativePath(folder);
  DIR* dir = opendir(native.c_str());
  if (dir == nullptr) return static_cast<std::uint32_t>(errno);
  // Collected apart, then moved over `names`, which replaces whatever the caller had there.
  std::vector<std::u16string> found;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    // Names come in the locale's character set, like the arguments that name files.
    found.push_back(decodeNative(name, localeCharset()));
  }
  closedir(dir);
  names = std::move(found);
  return 0;
}

bool pathExists(std::u16string_view path) {
  const std::string native = nativePath(path);
  // access follows links, so a link whose target is gone counts as absent.
  return access(native.c_str(), F_OK) == 0;
}

bool sameFile(std::u16string_view a, std::u16string_view b) {
  struct stat first{};
  struct stat second{};
  if (stat(nativePath(a).c_str(), &first) != 0 || stat(nativePath(b).c_str(), &second) != 0) return false;
  // Inode numbers are unique only within one file system, so the device must match too.
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::uint32_t createOutputFile(std::u16string_view path, OsFile& out) {
  const std::string native = nativePath(path);
  // An existing file loses its content here, before anything is written; the umask narrows the
  // 0666 of a new one.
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
  // Without this, an empty path would come out as the current directory.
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
  // In this loop `result` is either empty (the root) or begins with "/" and has none at its end.
  // From "/home/u", the path "../x/./y/" is joined as "/home/u/../x/./y/"; `result` grows to
  // "/home/u", falls back to "/home", then becomes "/home/x" and "/home/x/y", and the last
  // separator is put back below.
  while (i < joined.size()) {
    while (i < joined.size() && joined[i] == u'/') ++i;
    std::size_t end = i;
    while (end < joined.size() && joined[end] != u'/') ++end;
    const std::u16string_view part(joined.data() + i, end - i);
    if (part == u"..") {
      const auto slash = result.rfind(u'/');
      // Drops the last component with its separator; at the root there is nothing to drop, so
      // "/.." stays "/".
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

std::size_t folderPartLength(std::u16string_view path) {
  // "/a/b.txt" gives 3, the length of "/a/".
  const std::size_t slash = path.rfind(u'/');
  return slash == std::u16string_view::npos ? 0 : slash + 1;
}
