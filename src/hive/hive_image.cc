#include "hive/hive_image.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include "hive/base_block.h"
#include "hive/hive_file.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/thread.h"

namespace {

// A read this big is shared between two threads.
constexpr std::size_t kSpreadRead = std::size_t{16} << 20;

// Cell offsets are 32-bit: bins past 4 GiB could never be referenced, so nothing past them is read.
constexpr std::uint64_t kMaxImage =
    kBaseBlockSize + (std::uint64_t{std::numeric_limits<std::uint32_t>::max()} / kBinAlignment) * kBinAlignment;

std::size_t boundedSize(std::uint64_t size) {
  const std::uint64_t bound = std::min<std::uint64_t>(kMaxImage, std::numeric_limits<std::size_t>::max());
  return static_cast<std::size_t>(std::min(size, bound));
}

struct Reader {
  OsFile file;
  std::uint64_t fileSize = 0;
  HiveImage image;
  bool atEnd = false;
};

void closeReader(Reader& r) {
  if (r.file.value != -1) (void)closeFile(r.file);
  r.file.value = -1;
}

// Reads `room` from `offset` on; `done` gets the count read from `offset` without a gap. A big read
// is shared with a second thread: filling fresh memory costs the OS as much again as the copy
// (each page is zeroed first), and all of it comes before anything else can start.
std::uint32_t readSpread(OsFile file, std::uint64_t offset, std::span<std::byte> room, std::size_t& done) {
  if (room.size() < kSpreadRead || std::thread::hardware_concurrency() < 2) {
    return readFileBytesAt(file, offset, room, done);
  }
  const std::size_t half = room.size() / 2 / kBinAlignment * kBinAlignment;
  std::uint32_t secondStatus = 0;
  std::size_t secondDone = 0;
  auto readSecond = [&] { secondStatus = readFileBytesAt(file, offset + half, room.subspan(half), secondDone); };
  OsThread second;
  if (startThread(readSecond, second) != 0) return readFileBytesAt(file, offset, room, done);
  const std::uint32_t status = readFileBytesAt(file, offset, room.first(half), done);
  joinThread(second);
  if (status != 0) return status;
  if (done == half) {
    if (secondStatus != 0) return secondStatus;
    done += secondDone;
  }
  return 0;
}

// Reads on until the image holds `want` bytes (at most kMaxImage), making room for just those;
// false when the file ends, fails or the memory is not there first.
bool fill(Reader& r, std::uint64_t want) {
  if (r.image.size >= want) return true;
  // The file's size when it was opened is its end: what another process adds later is not read.
  if (r.atEnd || want > kMaxImage || want > r.fileSize) return false;
  const std::size_t target = boundedSize(want);
  if (!reserveImage(r.image, target)) {
    r.atEnd = true;
    return false;
  }
  std::size_t done = 0;
  const std::span<std::byte> room(r.image.data.get() + r.image.size, target - r.image.size);
  if (readSpread(r.file, r.image.size, room, done) != 0) done = 0;
  r.image.size += done;
  if (done < room.size()) r.atEnd = true;
  return r.image.size >= want;
}

// The end of the run of whole valid bins that the image holds from `at` (within the bins) on.
std::uint64_t heldBinsEnd(const HiveImage& image, std::uint64_t at) {
  const Bytes bins(image.data.get() + kBaseBlockSize, image.size - kBaseBlockSize);
  while (bins.size() - at >= kBinHeaderSize) {
    const auto start = static_cast<std::size_t>(at);
    // A bin whose end lies past the largest image is never read.
    if (!isBinHeader(bins, start, kMaxImage - kBaseBlockSize - at)) break;
    const std::uint32_t size = binSizeAt(bins, start);
    if (size > bins.size() - at) break;  // a bin cut short ends the run before it
    at += size;
  }
  return at;
}

// The end of the run of valid bins that the file has from `at` (within the bins) on, found by
// reading their headers alone; the file position is left anywhere.
std::uint64_t fileBinsEnd(Reader& r, std::uint64_t at) {
  const std::uint64_t fileBins = std::min(r.fileSize, kMaxImage) - kBaseBlockSize;
  std::array<std::byte, kBinHeaderSize> header{};
  while (fileBins - at >= kBinHeaderSize) {
    std::size_t done = 0;
    if (seekFile(r.file, kBaseBlockSize + at) != 0 || readFileBytes(r.file, header, done) != 0 ||
        done != header.size() || !isBinHeaderFor(header, at, fileBins - at)) {
      break;
    }
    at += binSizeAt(header, 0);
  }
  return at;
}

}  // namespace

bool reserveImage(HiveImage& image, std::size_t capacity) {
  if (capacity <= image.capacity) return true;
  std::unique_ptr<std::byte[], BlockRelease> grown(allocateBlock(capacity), BlockRelease{capacity});
  if (grown == nullptr) return false;
  if (image.size != 0) std::memcpy(grown.get(), image.data.get(), image.size);
  image.data = std::move(grown);
  image.capacity = capacity;
  return true;
}

bool resizeImage(HiveImage& image, std::size_t size) {
  if (size > image.capacity && !reserveImage(image, size)) return false;
  if (size > image.size) std::memset(image.data.get() + image.size, 0, size - image.size);
  image.size = size;
  return true;
}

HiveStatus readHiveImage(std::u16string_view path, HiveImage& out, HiveFileStamp& stamp) {
  Reader r;
  if (openInputFile(path, r.file, r.fileSize) != 0) return HiveStatus::NotAHive;
  if (!fill(r, kBaseBlockSize) || !hasSignature(imageBytes(r.image), "regf")) {
    closeReader(r);
    return HiveStatus::NotAHive;
  }
  const Bytes base(r.image.data.get(), kBaseBlockSize);
  const std::uint64_t declared = readBaseBlockFields(base).binsSize / kBinAlignment * kBinAlignment;
  const bool dirty = hiveIsDirty(base);
  // Most hives end where their base block says: one read takes them whole, or as much of them as
  // the file holds.
  (void)fill(r, std::min(kBaseBlockSize + declared, r.fileSize));
  std::uint64_t at = heldBinsEnd(r.image, 0);
  // Bins the base block does not count may follow. Their headers alone tell how far they run, and
  // then one read takes them: a tail that is not a bin is read no further than a header.
  if (at == r.image.size - kBaseBlockSize) {
    const std::uint64_t end = fileBinsEnd(r, at);
    if (end > at) {
      (void)fill(r, kBaseBlockSize + end);
      at = heldBinsEnd(r.image, at);  // what was read, not what the headers promised
    }
  }
  closeReader(r);
  stamp.size = r.fileSize;
  std::memcpy(stamp.head.data(), r.image.data.get(), kBaseBlockSize);
  std::uint64_t keep = at;
  if (dirty) keep = std::max(keep, std::min<std::uint64_t>(declared, r.image.size - kBaseBlockSize));
  r.image.size = static_cast<std::size_t>(kBaseBlockSize + keep);
  out = std::move(r.image);
  return HiveStatus::Ok;
}

bool readWholeFile(std::u16string_view path, std::size_t limit, HiveImage& out) {
  Reader r;
  if (openInputFile(path, r.file, r.fileSize) != 0) return false;
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(r.fileSize, limit));
  bool ok = reserveImage(r.image, size);
  std::size_t done = 0;
  if (ok && size != 0) ok = readFileBytes(r.file, {r.image.data.get(), size}, done) == 0;
  closeReader(r);
  if (!ok) return false;
  r.image.size = done;
  out = std::move(r.image);
  return true;
}

namespace {

// Opens the file at `path` when it still has the size and the first 4096 bytes of `stamp`; the
// position is then just past those bytes.
bool openUnchanged(std::u16string_view path, const HiveFileStamp& stamp, OsFile& out) {
  OsFile file;
  std::uint64_t size = 0;
  if (openInputFile(path, file, size) != 0) return false;
  std::array<std::byte, kBaseBlockSize> head{};
  std::size_t done = 0;
  if (size != stamp.size || readFileBytes(file, head, done) != 0 || done != head.size() || head != stamp.head) {
    (void)closeFile(file);
    return false;
  }
  out = file;
  return true;
}

}  // namespace

bool hiveFileUnchanged(std::u16string_view path, const HiveFileStamp& stamp) {
  OsFile file;
  if (!openUnchanged(path, stamp, file)) return false;
  (void)closeFile(file);
  return true;
}

bool readHiveTail(std::u16string_view path, const HiveFileStamp& stamp, Bytes image, std::size_t tailStart,
                  HiveImage& out) {
  const std::uint64_t end = std::min(stamp.size, kMaxImage);
  if (tailStart > image.size() || end <= image.size()) return false;
  const std::size_t held = image.size() - tailStart;
  const std::size_t rest = boundedSize(end - image.size());
  if (rest > std::numeric_limits<std::size_t>::max() - held) return false;
  HiveImage tail;
  OsFile file;
  if (!reserveImage(tail, held + rest) || !openUnchanged(path, stamp, file)) return false;
  if (held != 0) std::memcpy(tail.data.get(), image.data() + tailStart, held);
  std::size_t done = 0;
  const bool read =
      seekFile(file, image.size()) == 0 && readFileBytes(file, {tail.data.get() + held, rest}, done) == 0 && done != 0;
  (void)closeFile(file);
  if (!read) return false;
  tail.size = held + done;
  out = std::move(tail);
  return true;
}
