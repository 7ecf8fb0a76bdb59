#include "hive/hive_file.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <utility>

namespace {

constexpr std::uint32_t kSupportedMajorVersion = 1;
// Cell offsets are 32-bit: bins past 4 GiB could never be referenced.
constexpr std::uint64_t kMaxBinsSize = std::numeric_limits<std::uint32_t>::max();

static_assert(kBinAlignment % (kCellAlignment * kCellIndexWordBits) == 0, "a word of the cell index spans one bin");

// Maps the cells of the bin [begin, end) while their sizes chain up exactly to its end. The bin's
// words are its own, so each is stored whole, once.
void mapBinCells(Bytes bins, std::size_t begin, std::size_t end, std::span<std::uintptr_t> map) {
  std::size_t current = begin / kCellAlignment / kCellIndexWordBits;
  std::uintptr_t bits = 0;
  forEachCell(bins, begin, end, [&](std::size_t at, std::size_t, bool) {
    const std::size_t unit = at / kCellAlignment;
    if (unit / kCellIndexWordBits != current) {
      if (bits != 0) std::atomic_ref(map[current]).store(bits, std::memory_order_relaxed);
      current = unit / kCellIndexWordBits;
      bits = 0;
    }
    bits |= std::uintptr_t{1} << (unit % kCellIndexWordBits);
  });
  if (bits != 0) std::atomic_ref(map[current]).store(bits, std::memory_order_relaxed);
}

// Where the bin whose sound header at `at` gives `size` really ends: at the first page within it
// that holds the valid header of a bin of its own (its size field was hit), else at its size.
std::size_t soundBinEnd(Bytes area, std::size_t at, std::size_t size, std::size_t limit) {
  for (std::size_t page = at + kBinAlignment; page < at + size; page += kBinAlignment) {
    if (isBinHeader(area, page, limit - page)) return page;
  }
  return at + size;
}

// The bins that follow the base block (see openHiveFile): records for each page where its bin
// starts, or that it is unreadable, and returns where the bins end.
std::size_t scanBins(Bytes area, std::size_t announced, std::vector<std::uint32_t>& binOfPage, HiveFile& hive) {
  const std::size_t limit = area.size() < kMaxBinsSize ? area.size() : kMaxBinsSize;
  // A file that holds less than its base block announces was cut short: a bin that runs past its
  // end ends the bins there, as it does past the announced size.
  const bool cut = limit < announced;
  const std::size_t declaredEnd = std::min(announced, limit / kBinAlignment * kBinAlignment);
  const auto addPages = [&binOfPage](std::size_t count, std::uint32_t value) {
    binOfPage.insert(binOfPage.end(), count, value);
  };
  std::size_t at = 0;
  std::size_t next = 0;  // the next valid bin past a damaged one, once looked for
  while (limit - at >= kBinHeaderSize) {
    const bool declared = at < declaredEnd;
    const std::size_t room = declared && !cut ? declaredEnd - at : limit - at;
    if (isBinHeader(area, at, room)) {
      const std::size_t size = binSizeAt(area, at);
      const std::size_t end = soundBinEnd(area, at, size, limit);
      // A bin cut short by a later bin's header is healed when its cells chain exactly up to it;
      // otherwise what its cells chain up to is kept, and the rest is lost.
      if (end != at + size) (cellChainEnd(area, at, end) == end ? hive.binsHealed : hive.binsLost) = true;
      addPages((end - at) / kBinAlignment, static_cast<std::uint32_t>(at / kBinAlignment));
      at = end;
      continue;
    }
    if (!declared || (cut && isBinHeader(area, at, std::numeric_limits<std::uint32_t>::max()))) break;
    hive.damaged = true;
    // Each page is looked at once: the search goes on from the next valid bin it found, which
    // stays ahead while bins healed on the way end short of it.
    if (next <= at) {
      next = at + kBinAlignment;
      while (next < declaredEnd && !isBinHeader(area, next, (cut ? limit : declaredEnd) - next)) next += kBinAlignment;
    }
    // Cells that chain exactly to a page boundary before it are a bin too, whose header alone was
    // hit (and so was the next one's).
    const std::size_t reached = cellChainEnd(area, at, next);
    const bool healed = reached % kBinAlignment == 0;
    if (!healed && next >= declaredEnd) break;  // nothing readable follows: the rest is the tail
    (healed ? hive.binsHealed : hive.binsLost) = true;
    const std::size_t end = healed ? reached : next;
    addPages((end - at) / kBinAlignment, healed ? static_cast<std::uint32_t>(at / kBinAlignment) : kUnreadablePage);
    at = end;
  }
  if (at < announced) hive.binsLost = true;
  return at;
}

}  // namespace

HiveStatus openHiveFile(Bytes image, HiveFile& out) {
  if (image.size() < kBaseBlockSize || !hasSignature(image, "regf")) return HiveStatus::NotAHive;
  const BaseBlockFields base = readBaseBlockFields(image);
  if (base.majorVersion != kSupportedMajorVersion) return HiveStatus::NotAHive;

  HiveFile hive;
  hive.image = image;
  hive.minorVersion = base.minorVersion;
  hive.rootCell = base.rootCell;
  const Bytes area = image.subspan(kBaseBlockSize);
  const std::size_t announced = base.binsSize / kBinAlignment * kBinAlignment;
  hive.announcedEnd = announced;
  hive.bins = area.first(scanBins(area, announced, hive.binOfPage, hive));
  setHiveTail(hive, area.subspan(hive.bins.size()));
  hive.cellIndex = std::make_shared<SelfFillingCellIndex>();
  hive.cellIndex->cellStarts.assign((hive.bins.size() / kCellAlignment + kCellIndexWordBits - 1) / kCellIndexWordBits,
                                    0);
  hive.cellIndex->binMapped.assign(hive.binOfPage.size(), kBinUnmapped);
  out = std::move(hive);
  return HiveStatus::Ok;
}

void setHiveTail(HiveFile& hive, Bytes rest) {
  const std::uint64_t room = kMaxBinsSize - hive.bins.size();
  hive.tail = rest.first(static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), room)));
}

bool isCellStartMappingBin(const HiveFile& hive, std::uint32_t offset) {
  SelfFillingCellIndex& index = *hive.cellIndex;
  const std::uint32_t page = hive.binOfPage[offset / kBinAlignment];
  if (page == kUnreadablePage) return false;
  const std::size_t begin = std::size_t{page} * kBinAlignment;
  const std::size_t end = binEndOf(hive, page);
  std::atomic_ref mark(index.binMapped[page]);
  std::uint8_t seen = mark.load(std::memory_order_acquire);
  if (seen == kBinUnmapped && mark.compare_exchange_strong(seen, kBinMapping, std::memory_order_acquire)) {
    mapBinCells(hive.bins, begin, end, index.cellStarts);
    mark.store(kBinMapped, std::memory_order_release);
    seen = kBinMapped;
  }
  if (seen == kBinMapped) {
    const std::size_t unit = offset / kCellAlignment;
    const std::uintptr_t word =
        std::atomic_ref(index.cellStarts[unit / kCellIndexWordBits]).load(std::memory_order_relaxed);
    return (word >> (unit % kCellIndexWordBits) & 1u) != 0;
  }
  // Another thread is mapping this bin: rather than wait, walk its cells here.
  bool found = false;
  forEachCell(hive.bins, begin, end, [&found, offset](std::size_t at, std::size_t, bool) { found |= at == offset; });
  return found;
}

std::size_t binEndOf(const HiveFile& hive, std::size_t page) {
  const std::vector<std::uint32_t>& pages = hive.binOfPage;
  const std::size_t begin = page * kBinAlignment;
  if (isBinHeader(hive.bins, begin, hive.bins.size() - begin)) {
    const std::size_t end = page + binSizeAt(hive.bins, begin) / kBinAlignment;
    if (pages[end - 1] == page && (end == pages.size() || pages[end] != page)) return end * kBinAlignment;
  }
  // A healed bin: its header is no guide, its pages are.
  std::size_t end = page + 1;
  while (end < pages.size() && pages[end] == page) ++end;
  return end * kBinAlignment;
}
