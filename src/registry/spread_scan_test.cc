// The deleted-record scan cut into pieces on threads finds exactly what one pass finds, in the
// same order: over the committed fixtures (deleted records, a tail, damaged and unreadable bins),
// the real hives, and pieces as small as a page.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "registry/spread_scan.h"
#include "support/fixture_hives.h"
#include "support/hive_records.h"
#include "support/shared_hives.h"

namespace {

// What a scan found, by place: the unused spans, then the cells of the keys and of the values,
// each with whether it was found in a damaged part.
std::vector<std::uint32_t> placesOf(const DeletedRecords& records) {
  std::vector<std::uint32_t> places;
  for (const UnusedSpan& span : records.unused) places.insert(places.end(), {span.begin, span.end});
  places.push_back(0xFFFFFFFFu);
  for (const DeletedKey& key : records.keys) places.insert(places.end(), {key.cell, key.damaged ? 1u : 0u});
  places.push_back(0xFFFFFFFFu);
  for (const DeletedValue& value : records.values) places.insert(places.end(), {value.cell, value.damaged ? 1u : 0u});
  return places;
}

}  // namespace

TEST(SpreadScan, PiecesFindWhatOnePassFinds) {
  std::vector<std::pair<std::string, std::vector<std::byte>>> hives;
  for (hivebuild::FixtureHive& fixture : hivebuild::fixtureHives()) {
    hives.emplace_back(fixture.fileName, std::move(fixture.bytes));
  }
  // An unreadable range of two pages, which no piece may cut: B's and C's bins, header and cells.
  hivebuild::BinnedHive binned = hivebuild::binnedHive();
  for (const std::size_t key : {1, 2}) {
    binned.bytes[binned.binAt[key]] = std::byte{'g'};
    hivebuild::putU32(binned.bytes, hivebuild::kBinsStart + binned.keyCells[key], 0);
  }
  hives.emplace_back("two unreadable bins", std::move(binned.bytes));
  for (SharedHive& hive : sharedHives()) hives.emplace_back(std::move(hive.name), std::move(hive.bytes));
  std::size_t records = 0;
  bool unreadable = false;
  for (const auto& [name, bytes] : hives) {
    SCOPED_TRACE(name);
    HiveFile file;
    if (openHiveFile(bytes, file) != HiveStatus::Ok) continue;
    DeletedRecords whole;
    scanDeletedRecords(file, whole);
    records += whole.keys.size() + whole.values.size();
    for (const std::uint32_t bin : file.binOfPage) unreadable = unreadable || bin == kUnreadablePage;
    for (const std::size_t piecePages : {std::size_t{1}, std::size_t{3}, kSpreadPiecePages}) {
      SCOPED_TRACE(piecePages);
      DeletedRecords pieces;
      pieces.keys.push_back({});  // replaced, not added to
      scanDeletedSpread(file, pieces, piecePages);
      EXPECT_EQ(placesOf(pieces), placesOf(whole));
    }
  }
  EXPECT_GT(records, 10u);
  EXPECT_TRUE(unreadable);
}
