#include "hive/hive_file.h"

#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr std::uint32_t kSupportedMajorVersion = 1;
// Cell offsets are 32-bit: bins past 4 GiB could never be referenced.
constexpr std::uint64_t kMaxBinsSize = std::numeric_limits<std::uint32_t>::max();

bool hasAscii(Bytes b, std::size_t at, const char (&text)[5]) {
  return std::memcmp(b.data() + at, text, 4) == 0;
}

void markCell(std::vector<std::uint64_t>& map, std::size_t offset) {
  const std::size_t unit = offset / kCellAlignment;
  map[unit / 64] |= std::uint64_t{1} << (unit % 64);
}

// Marks the cells of the bin [begin, end) while their sizes chain up exactly to its end. A break
// in the chain leaves the rest of the bin without cells: nothing there can be trusted to start a
// record, but the cells before the break are sound.
void mapBinCells(Bytes bins, std::size_t begin, std::size_t end, std::vector<std::uint64_t>& map) {
  std::size_t at = begin + kBinHeaderSize;
  while (at < end) {  // `at` and `end` are multiples of 8, so 4 bytes are always there
    const auto raw = static_cast<std::int32_t>(loadU32(bins, at));
    if (raw == 0 || raw == std::numeric_limits<std::int32_t>::min()) return;
    const auto size = static_cast<std::size_t>(raw < 0 ? -static_cast<std::int64_t>(raw) : raw);
    if (size % kCellAlignment != 0 || size > end - at) return;
    markCell(map, at);
    at += size;
  }
}

// The bins that follow the base block, up to the first that is damaged, cut short, or out of
// place: records for each page where its bin starts, and returns the size of that valid run.
std::size_t scanBins(Bytes area, std::vector<std::uint32_t>& binOfPage) {
  const std::size_t limit = area.size() < kMaxBinsSize ? area.size() : kMaxBinsSize;
  std::size_t at = 0;
  while (limit - at >= kBinHeaderSize) {
    if (!hasAscii(area, at, "hbin")) break;
    if (loadU32(area, at + 4) != at) break;
    const std::size_t size = loadU32(area, at + 8);
    if (size == 0 || size % kBinAlignment != 0 || size > limit - at) break;
    binOfPage.insert(binOfPage.end(), size / kBinAlignment, static_cast<std::uint32_t>(at / kBinAlignment));
    at += size;
  }
  return at;
}

}  // namespace

HiveStatus openHiveFile(Bytes image, HiveFile& out) {
  if (image.size() < kBaseBlockSize || !hasAscii(image, 0, "regf")) return HiveStatus::NotAHive;
  if (loadU32(image, 20) != kSupportedMajorVersion) return HiveStatus::NotAHive;

  HiveFile hive;
  hive.image = image;
  hive.minorVersion = loadU32(image, 24);
  hive.rootCell = loadU32(image, 36);
  const Bytes area = image.subspan(kBaseBlockSize);
  hive.bins = area.first(scanBins(area, hive.binOfPage));
  hive.cellIndex.cellStarts.assign((hive.bins.size() / kCellAlignment + 63) / 64, 0);
  hive.cellIndex.binMapped.assign(hive.binOfPage.size(), 0);
  out = std::move(hive);
  return HiveStatus::Ok;
}

bool fillCellIndexForBin(const HiveFile& hive, std::uint32_t offset) {
  const std::size_t page = hive.binOfPage[offset / kBinAlignment];
  if (hive.cellIndex.binMapped[page] != 0) return false;
  hive.cellIndex.binMapped[page] = 1;
  const std::size_t begin = page * kBinAlignment;
  mapBinCells(hive.bins, begin, begin + loadU32(hive.bins, begin + 8), hive.cellIndex.cellStarts);
  return true;
}
