#include "registry/hive_read.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>

#include "disk/byte_source.h"
#include "hive/base_block.h"
#include "hive/bin.h"
#include "platform/thread.h"

namespace {

// A read this big is shared between two threads.
constexpr std::size_t kSpreadRead = std::size_t{16} << 20;

std::size_t boundedSize(std::uint64_t size) {
  const std::uint64_t bound = std::min<std::uint64_t>(kMaxImage, std::numeric_limits<std::size_t>::max());
  return static_cast<std::size_t>(std::min(size, bound));
}

struct Reader {
  ByteSource source;
  HiveImage image;
  bool atEnd = false;
};

// Reads `room` from `offset` on; `done` gets the count read from `offset` without a gap. A big read
// is shared with a second thread: filling fresh memory costs the OS as much again as the copy
// (each page is zeroed first), and all of it comes before anything else can start.
std::uint32_t readSpread(const ByteSource& source, std::uint64_t offset, std::span<std::byte> room, std::size_t& done) {
  if (room.size() < kSpreadRead || std::thread::hardware_concurrency() < 2) {
    return readSourceAt(source, offset, room, done);
  }
  const std::size_t half = room.size() / 2 / kBinAlignment * kBinAlignment;
  std::uint32_t secondStatus = 0;
  std::size_t secondDone = 0;
  auto readSecond = [&] { secondStatus = readSourceAt(source, offset + half, room.subspan(half), secondDone); };
  OsThread second;
  if (startThread(readSecond, second) != 0) return readSourceAt(source, offset, room, done);
  const std::uint32_t status = readSourceAt(source, offset, room.first(half), done);
  joinThread(second);
  if (status != 0) return status;
  if (done == half) {
    if (secondStatus != 0) return secondStatus;
    done += secondDone;
  }
  return 0;
}

// Reads on until the image holds `want` bytes (at most kMaxImage), making room for just those;
// false when the source ends, fails or the memory is not there first.
bool fill(Reader& r, std::uint64_t want) {
  if (r.image.size >= want) return true;
  // The file's size when it was opened is its end: what another process adds later is not read.
  if (r.atEnd || want > kMaxImage || want > r.source.size) return false;
  const std::size_t target = boundedSize(want);
  if (!reserveBytes(r.image, target)) {
    r.atEnd = true;
    return false;
  }
  std::size_t done = 0;
  const std::span<std::byte> room(r.image.data.get() + r.image.size, target - r.image.size);
  if (readSpread(r.source, r.image.size, room, done) != 0) done = 0;
  r.image.size += done;
  if (done < room.size()) r.atEnd = true;
  return r.image.size >= want;
}

// The end of the run of valid bins that the source has from `at` (within the bins) on, found by
// reading their headers alone.
std::uint64_t sourceBinsEnd(const Reader& r, std::uint64_t at) {
  const std::uint64_t sourceBins = std::min(r.source.size, kMaxImage) - kBaseBlockSize;
  std::array<std::byte, kBinHeaderSize> header{};
  while (sourceBins - at >= kBinHeaderSize) {
    std::size_t done = 0;
    if (readSourceAt(r.source, kBaseBlockSize + at, header, done) != 0 || done != header.size() ||
        !isBinHeaderFor(header, at, sourceBins - at)) {
      break;
    }
    at += binSizeAt(header, 0);
  }
  return at;
}

// Opens the file at `path` when it still has the size and the first 4096 bytes of `stamp`.
bool openUnchanged(std::u16string_view path, const HiveFileStamp& stamp, ByteSource& out) {
  ByteSource source;
  if (!openByteSource(path, source)) return false;
  std::array<std::byte, kBaseBlockSize> head{};
  std::size_t done = 0;
  if (source.size != stamp.size || readSourceAt(source, 0, head, done) != 0 || done != head.size() ||
      head != stamp.head) {
    closeByteSource(source);
    return false;
  }
  out = source;
  return true;
}

}  // namespace

HiveStatus readHiveImage(std::u16string_view path, HiveImage& out, HiveFileStamp& stamp) {
  Reader r;
  if (!openByteSource(path, r.source)) return HiveStatus::NotAHive;
  if (!fill(r, kBaseBlockSize) || !hasSignature(bytesOf(r.image), "regf")) {
    closeByteSource(r.source);
    return HiveStatus::NotAHive;
  }
  const Bytes base(r.image.data.get(), kBaseBlockSize);
  const std::uint64_t declared = readBaseBlockFields(base).binsSize / kBinAlignment * kBinAlignment;
  const bool dirty = hiveIsDirty(base);
  // Most hives end where their base block says: one read takes them whole, or as much of them as
  // the file holds.
  (void)fill(r, std::min(kBaseBlockSize + declared, r.source.size));
  std::uint64_t at = heldBinsEnd(r.image, 0);
  // Bins the base block does not count may follow. Their headers alone tell how far they run, and
  // then one read takes them: a tail that is not a bin is read no further than a header.
  if (at == r.image.size - kBaseBlockSize) {
    const std::uint64_t end = sourceBinsEnd(r, at);
    if (end > at) {
      (void)fill(r, kBaseBlockSize + end);
      at = heldBinsEnd(r.image, at);  // what was read, not what the headers promised
    }
  }
  closeByteSource(r.source);
  stamp.size = r.source.size;
  std::memcpy(stamp.head.data(), r.image.data.get(), kBaseBlockSize);
  // Past a damaged bin header the bins may go on (hive/hive_file.h looks for them): the whole pages
  // up to the announced size are kept, as they are for the logs of a dirty hive.
  const std::uint64_t heldPages = (r.image.size - kBaseBlockSize) / kBinAlignment * kBinAlignment;
  const std::uint64_t keep =
      std::max(at, std::min<std::uint64_t>(declared, dirty ? r.image.size - kBaseBlockSize : heldPages));
  r.image.size = static_cast<std::size_t>(kBaseBlockSize + keep);
  out = std::move(r.image);
  return HiveStatus::Ok;
}

bool hiveFileUnchanged(std::u16string_view path, const HiveFileStamp& stamp) {
  ByteSource source;
  if (!openUnchanged(path, stamp, source)) return false;
  closeByteSource(source);
  return true;
}

bool readHiveTail(std::u16string_view path, const HiveFileStamp& stamp, Bytes image, std::size_t tailStart,
                  OwnedBytes& out) {
  const std::uint64_t end = std::min(stamp.size, kMaxImage);
  if (tailStart > image.size() || end <= image.size()) return false;
  const std::size_t held = image.size() - tailStart;
  const std::size_t rest = boundedSize(end - image.size());
  if (rest > std::numeric_limits<std::size_t>::max() - held) return false;
  OwnedBytes tail;
  ByteSource source;
  if (!reserveBytes(tail, held + rest) || !openUnchanged(path, stamp, source)) return false;
  if (held != 0) std::memcpy(tail.data.get(), image.data() + tailStart, held);
  std::size_t done = 0;
  const bool read = readSourceAt(source, image.size(), {tail.data.get() + held, rest}, done) == 0 && done != 0;
  closeByteSource(source);
  if (!read) return false;
  tail.size = held + done;
  out = std::move(tail);
  return true;
}
