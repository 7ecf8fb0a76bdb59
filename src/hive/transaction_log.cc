/*
 * Brings a hive image up to date from a transaction log. A new-format log is a chain of hashed
 * entries, which validEntries collects and applyEntry copies into the image one by one; an
 * old-format log holds a single bitmap of dirty pages, which applyOldLog handles in one go.
 * applyEntry does no bounds checks of its own, so it may only be given entries that validEntries
 * returned for the same log bytes. The dirty flags it gathers tell replaceInvalidDirtyBins which
 * pages it may overwrite. sealBaseBlock has to come last, because a later change to the base block
 * would make its checksum stale.
 */
#include "hive/transaction_log.h"

#include <cstring>

#include "hive/hive_file.h"
#include "hive/marvin32.h"

namespace {

constexpr std::size_t kSector = 512;
// Six 4-byte fields, signature included, then two 8-byte hashes: 24 + 16 = 40.
constexpr std::size_t kEntryHeader = 40;
// Offset within the bins and size, 4 bytes each.
constexpr std::size_t kPageReference = 8;
constexpr std::size_t kOldPage = 512;

void storeU32(HiveImage& image, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) image.data[at + i] = static_cast<std::byte>(value >> (8 * i));
}

// Does no bounds check: readEntry calls it only after the entry's size has been held against the
// bytes left.
std::uint64_t hashOf(Bytes b, std::size_t at, std::size_t size) {
  return marvin32(reinterpret_cast<const std::uint8_t*>(b.data()) + at, size, kLogEntrySeed);
}

// The upper bound also limits how far a damaged size field can make the image grow.
bool validBinsSize(std::uint32_t size) { return size != 0 && size % kBinAlignment == 0 && size <= kMaxLogBinsSize; }

// Checks one entry at `at`; fills `out` when it is sound throughout.
bool readEntry(Bytes log, std::size_t at, LogEntry& out) {
  // Needs `at` <= log.size(), or this wraps; the loop in validEntries tests that first.
  const std::size_t left = log.size() - at;
  if (left < kEntryHeader || !hasSignature(log, "HvLE", at)) return false;
  LogEntry e;
  e.at = at;
  e.size = loadU32(log, at + 4);
  e.flags = loadU32(log, at + 8);
  e.sequence = loadU32(log, at + 12);
  e.binsSize = loadU32(log, at + 16);
  e.pageCount = loadU32(log, at + 20);
  if (e.size < kEntryHeader || e.size % kSector != 0 || e.size > left) return false;
  if (!validBinsSize(e.binsSize)) return false;
  // Dividing avoids an overflowing product: an entry of 512 bytes has room for (512 - 40) / 8 = 59
  // references at most.
  if (e.pageCount > (e.size - kEntryHeader) / kPageReference) return false;
  // The first hash covers all that follows the header. The second covers the header's first 32
  // bytes, the first hash among them, so only the second hash itself is outside both.
  if (hashOf(log, at + kEntryHeader, e.size - kEntryHeader) != loadU64(log, at + 24)) return false;
  if (hashOf(log, at, 32) != loadU64(log, at + 32)) return false;
  // Every page lies inside the entry and inside the hive the entry makes.
  std::size_t page = at + kEntryHeader + std::size_t{e.pageCount} * kPageReference;
  const std::size_t end = at + e.size;
  for (std::uint32_t i = 0; i < e.pageCount; ++i) {
    const std::size_t ref = at + kEntryHeader + std::size_t{i} * kPageReference;
    const std::uint64_t offset = loadU32(log, ref);
    const std::uint32_t size = loadU32(log, ref + 4);
    // `page` never passes `end`, so the subtraction cannot wrap. `offset` is 64 bits wide for the
    // sum: 0xFFFFF000 + 0x2000 would come out as 0x1000 in 32 bits and pass.
    if (size > end - page || offset + size > e.binsSize) return false;
    page += size;
  }
  out = e;
  return true;
}

// Flags every page the range touches: with 4096-byte pages, offset 4096 and size 4097 flag pages 1
// and 2. An empty range must return early, since offset + size - 1 would wrap at offset 0.
void markDirty(std::vector<std::uint8_t>& dirtyPages, std::uint64_t offset, std::uint64_t size) {
  if (size == 0) return;
  for (std::uint64_t p = offset / kBinAlignment; p <= (offset + size - 1) / kBinAlignment && p < dirtyPages.size(); ++p) {
    dirtyPages[static_cast<std::size_t>(p)] = 1;
  }
}

// The hive grows to `binsSize`; bins past it, if any, stay as they are.
bool setBinsSize(HiveImage& image, std::uint32_t binsSize) {
  const std::size_t size = kBaseBlockSize + std::size_t{binsSize};
  // The size field is changed only once the room is there, so it does not promise bins the image
  // lacks.
  if (size > image.size && !resizeBytes(image, size)) return false;
  storeU32(image, kBaseBinsSizeAt, binsSize);
  return true;
}

}  // namespace

LogFormat logFormatOf(Bytes log) {
  if (log.size() < kSector || !baseBlockValid(log)) return LogFormat::NotALog;
  const BaseBlockFields f = readBaseBlockFields(log);
  // The two sequence numbers differ while a base block is being written, so unequal ones mean the
  // write was cut short.
  if (f.primarySequence != f.secondarySequence) return LogFormat::NotALog;
  if (f.fileType == kFileTypeOldLog || f.fileType == kFileTypeOldLogNt5) return LogFormat::Old;
  if (f.fileType == kFileTypeNewLog) return LogFormat::New;
  return LogFormat::NotALog;
}

HiveTimes hiveTimes(const HiveImage& image) {
  const Bytes b = bytesOf(image);
  HiveTimes times;
  times.baseValid = baseBlockValid(b);
  times.own = readBaseBlockFields(b).lastWritten;
  if (b.size() >= kBaseBlockSize + kBinHeaderSize && hasSignature(b, "hbin", kBaseBlockSize)) {
    times.firstBin = loadU64(b, kBaseBlockSize + kBinLastWrittenAt);
  }
  return times;
}

// A valid base block is matched by its own time alone. When it is invalid, its time may be damaged
// too, so the time in the first bin is accepted as well.
bool logBelongsToHive(Bytes log, const HiveTimes& hive) {
  const std::uint64_t time = readBaseBlockFields(log).lastWritten;
  return time == hive.own || (!hive.baseValid && time == hive.firstBin);
}

// Stops at the first entry that is unsound or out of sequence, because later entries build on the
// ones before: sequences 7, 8, 10 give 7 and 8.
std::vector<LogEntry> validEntries(Bytes log) {
  std::vector<LogEntry> entries;
  std::size_t at = kSector;
  LogEntry e;
  while (at <= log.size() && readEntry(log, at, e)) {
    if (!entries.empty() && e.sequence != entries.back().sequence + 1) break;
    entries.push_back(e);
    at += e.size;
  }
  return entries;
}

bool applyEntry(Bytes log, const LogEntry& entry, HiveImage& image, std::vector<std::uint8_t>& dirtyPages) {
  if (!setBinsSize(image, entry.binsSize)) return false;
  // Flags from earlier entries are kept and pages added by growth start at 0, so the flags add up
  // over all entries applied.
  dirtyPages.resize((image.size - kBaseBlockSize) / kBinAlignment, 0);
  std::size_t page = entry.at + kEntryHeader + std::size_t{entry.pageCount} * kPageReference;
  for (std::uint32_t i = 0; i < entry.pageCount; ++i) {
    const std::size_t ref = entry.at + kEntryHeader + std::size_t{i} * kPageReference;
    const std::uint32_t offset = loadU32(log, ref);
    const std::uint32_t size = loadU32(log, ref + 4);
    if (size != 0) std::memcpy(image.data.get() + kBaseBlockSize + offset, log.data() + page, size);
    markDirty(dirtyPages, offset, size);
    page += size;
  }
  std::uint32_t flags = readBaseBlockFields(bytesOf(image)).flags;
  // Only bit 0 comes from the entry: image flags 6 and entry flags 1 give 7.
  flags = (flags & ~1u) | (entry.flags & 1u);
  storeU32(image, kBaseFlagsAt, flags);
  return true;
}

// Walks from bin to bin by the size in each header. Where no valid header stands, a page written
// from the log becomes an empty bin and the walk goes on; at an untouched page it ends, as there
// is no size to step by.
void replaceInvalidDirtyBins(HiveImage& image, const std::vector<std::uint8_t>& dirtyPages) {
  const std::size_t binsSize = image.size - kBaseBlockSize;
  std::byte* bins = image.data.get() + kBaseBlockSize;
  std::size_t at = 0;
  while (binsSize - at >= kBinAlignment) {
    const Bytes view(bins, binsSize);
    if (isBinHeader(view, at, binsSize - at)) {
      at += binSizeAt(view, at);
      continue;
    }
    const std::size_t page = at / kBinAlignment;
    if (page >= dirtyPages.size() || dirtyPages[page] == 0) break;
    // An empty bin: its header and one free cell over the rest.
    std::memset(bins + at, 0, kBinAlignment);
    std::memcpy(bins + at, "hbin", 4);
    storeU32(image, kBaseBlockSize + at + kBinOffsetAt, static_cast<std::uint32_t>(at));
    storeU32(image, kBaseBlockSize + at + kBinSizeAt, static_cast<std::uint32_t>(kBinAlignment));
    // A positive size marks a cell as free; allocated cells store theirs negated.
    storeU32(image, kBaseBlockSize + at + kBinHeaderSize, static_cast<std::uint32_t>(kBinAlignment - kBinHeaderSize));
    at += kBinAlignment;
  }
}

// All sizes are checked before the image is touched, so false means no page was copied. Copying
// can still end early at a bad bin header; the pages before it stay and the result is true.
bool applyOldLog(Bytes log, HiveImage& image) {
  const std::uint32_t binsSize = readBaseBlockFields(log).binsSize;
  if (!validBinsSize(binsSize)) return false;
  const std::size_t bits = binsSize / kOldPage;
  const std::size_t bitmapBytes = (bits + 7) / 8;
  if (log.size() < kSector + 4 || log.size() - kSector - 4 < bitmapBytes || !hasSignature(log, "DIRT", kSector)) {
    return false;
  }
  const Bytes bitmap = log.subspan(kSector + 4, bitmapBytes);
  const auto dirty = [&bitmap](std::size_t bit) { return (std::to_integer<unsigned>(bitmap[bit / 8]) >> (bit % 8) & 1u) != 0; };
  // Pages start at the next sector boundary: 8192 bytes of bins need 16 bits, so the bitmap ends
  // at 512 + 4 + 2 = 518 and the pages begin at 1024.
  const std::size_t pagesAt = (kSector + 4 + bitmapBytes + kSector - 1) / kSector * kSector;
  std::size_t count = 0;
  for (std::size_t bit = 0; bit < bits; ++bit) count += dirty(bit) ? 1 : 0;
  // With room for every dirty page proved here, the copy loop needs no check against the log's
  // end.
  if (pagesAt > log.size() || (log.size() - pagesAt) / kOldPage < count) return false;
  if (!setBinsSize(image, binsSize)) return false;

  std::size_t page = pagesAt;
  for (std::size_t bit = 0; bit < bits; ++bit) {
    // The log stores dirty pages only, packed together, so a clean bit must not advance `page`.
    if (!dirty(bit)) continue;
    const std::size_t offset = bit * kOldPage;
    // A page that starts a bin, in the hive or in the log, must start a valid one in the log.
    if (offset % kBinAlignment == 0 &&
        (hasSignature(log, "hbin", page) || hasSignature(bytesOf(image), "hbin", kBaseBlockSize + offset))) {
      if (!hasSignature(log, "hbin", page) || loadU32(log, page + kBinOffsetAt) != offset ||
          binSizeAt(log, page) < kBinAlignment) {
        break;
      }
    }
    std::memcpy(image.data.get() + kBaseBlockSize + offset, log.data() + page, kOldPage);
    page += kOldPage;
  }
  return true;
}

// Overwrites the bins size and flags too, so it must run before the entries or the old log are
// applied. Changing the file type makes the copied checksum stale until sealBaseBlock runs.
void takeBaseBlock(Bytes log, HiveImage& image) {
  std::memcpy(image.data.get(), log.data(), kSector);
  storeU32(image, kBaseFileTypeAt, kFileTypePrimary);
}

// Equal sequence numbers mark the hive as fully written. The checksum covers them, so it is
// computed after both are stored.
void sealBaseBlock(HiveImage& image, std::uint32_t sequence) {
  storeU32(image, kBasePrimarySequenceAt, sequence);
  storeU32(image, kBaseSecondarySequenceAt, sequence);
  storeU32(image, kBaseBlockChecksumAt, baseBlockChecksum(bytesOf(image)));
}
