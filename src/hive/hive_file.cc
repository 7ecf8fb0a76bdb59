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

// The bins that follow the base block, up to the first that is damaged, cut short, or out of
// place: records for each page where its bin starts, and returns the size of that valid run.
std::size_t scanBins(Bytes area, std::vector<std::uint32_t>& binOfPage) {
  const std::size_t limit = area.size() < kMaxBinsSize ? area.size() : kMaxBinsSize;
  std::size_t at = 0;
  while (limit - at >= kBinHeaderSize) {
    if (!isBinHeader(area, at, limit - at)) break;
    const std::size_t size = binSizeAt(area, at);
    binOfPage.insert(binOfPage.end(), size / kBinAlignment, static_cast<std::uint32_t>(at / kBinAlignment));
    at += size;
  }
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
  hive.bins = area.first(scanBins(area, hive.binOfPage));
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
  const std::size_t page = hive.binOfPage[offset / kBinAlignment];
  const std::size_t begin = page * kBinAlignment;
  const std::size_t end = begin + binSizeAt(hive.bins, begin);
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
