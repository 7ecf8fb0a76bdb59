#include "hive/hive_file.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr std::uint32_t kSupportedMajorVersion = 1;
// Cell offsets are 32-bit: bins past 4 GiB could never be referenced.
constexpr std::uint64_t kMaxBinsSize = std::numeric_limits<std::uint32_t>::max();

void markCell(std::vector<std::uint64_t>& map, std::size_t offset) {
  const std::size_t unit = offset / kCellAlignment;
  map[unit / 64] |= std::uint64_t{1} << (unit % 64);
}

// Marks the cells of the bin [begin, end) while their sizes chain up exactly to its end.
void mapBinCells(Bytes bins, std::size_t begin, std::size_t end, std::vector<std::uint64_t>& map) {
  forEachCell(bins, begin, end, [&map](std::size_t at, std::size_t, bool) { markCell(map, at); });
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
  hive.cellIndex.cellStarts.assign((hive.bins.size() / kCellAlignment + 63) / 64, 0);
  hive.cellIndex.binMapped.assign(hive.binOfPage.size(), 0);
  out = std::move(hive);
  return HiveStatus::Ok;
}

void setHiveTail(HiveFile& hive, Bytes rest) {
  const std::uint64_t room = kMaxBinsSize - hive.bins.size();
  hive.tail = rest.first(static_cast<std::size_t>(std::min<std::uint64_t>(rest.size(), room)));
}

bool fillCellIndexForBin(const HiveFile& hive, std::uint32_t offset) {
  const std::size_t page = hive.binOfPage[offset / kBinAlignment];
  if (hive.cellIndex.binMapped[page] != 0) return false;
  hive.cellIndex.binMapped[page] = 1;
  const std::size_t begin = page * kBinAlignment;
  mapBinCells(hive.bins, begin, begin + binSizeAt(hive.bins, begin), hive.cellIndex.cellStarts);
  return true;
}
