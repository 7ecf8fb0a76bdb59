// Listings of hives whose bins are damaged: a bin whose header alone was hit is read as it was,
// one whose cells are broken too is lost alone, the bins after it are still listed, and "/u"
// reports no live record as deleted.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "registry/source.h"
#include "support/fixture_hives.h"
#include "support/hive_records.h"
#include "support/listing_fixture.h"

using namespace hivebuild;

namespace {

std::string listing(const std::vector<std::byte>& bytes, bool deleted) {
  Listing l(bytes);
  l.options.includeSubkeys = true;
  l.options.includeDeleted = deleted;
  return l.list(u"");
}

const std::string kRoot = "[HKEY_HIVE]\n<Modified> 2024/03/06 08:00:00\n";
const std::string kA = "\n[HKEY_HIVE\\A]\n<Modified> 2024/03/06 08:00:01\n(REG_DWORD) a = 1 (0x00000001)\n";
const std::string kB = "\n[HKEY_HIVE\\B]\n<Modified> 2024/03/06 08:00:02\n(REG_SZ) b = bee\n";
const std::string kC = "\n[HKEY_HIVE\\C]\n<Modified> 2024/03/06 08:00:03\n(REG_DWORD) c = 3 (0x00000003)\n";
const std::string kD = "\n[HKEY_HIVE\\D]\n<Modified> 2024/03/06 08:00:04\n(REG_DWORD) d = 4 (0x00000004)\n";
const std::string kDeleted = "\n[HKEY_HIVE\\Gone]\n<Deleted>\n<Modified> 2024/03/06 08:00:05\n"
                             "\n[HKEY_HIVE\\<Unassociated deleted records>]\n<Deleted>\n"
                             "<Deleted> (REG_DWORD) Stray = 9 (0x00000009)\n";

void breakSignature(ByteVec& b, std::size_t bin) { b[bin] = std::byte{'g'}; }

}  // namespace

TEST(DamagedBins, AHeaderAloneIsHealedBrokenCellsLoseTheirBinAlone) {
  const BinnedHive sound = binnedHive();
  const auto& bin = sound.binAt;
  const auto breakKey = [&sound](ByteVec& b, std::size_t key) { putU32(b, kBinsStart + sound.keyCells[key], 0); };
  struct Case {
    const char* what;
    std::function<void(ByteVec&)> damage;
    std::string live;  ///< the listing without "/u"; with it, kDeleted follows
  };
  const std::string all = kRoot + kA + kB + kC + kD;
  const Case cases[] = {
      {"signature", [&](ByteVec& b) { breakSignature(b, bin[1]); }, all},
      {"own offset", [&](ByteVec& b) { putU32(b, bin[1] + 4, 0); }, all},
      {"size not a multiple of 4096", [&](ByteVec& b) { putU32(b, bin[1] + 8, 4000); }, all},
      {"size past the announced size", [&](ByteVec& b) { putU32(b, bin[1] + 8, 0x10000); }, all},
      {"first bin's signature", [&](ByteVec& b) { breakSignature(b, bin[0]); }, all},
      {"last bin's signature", [&](ByteVec& b) { breakSignature(b, bin[3]); }, all},
      // Cells that chain exactly to a damaged header make a bin too.
      {"signature and the next bin's size", [&](ByteVec& b) {
         breakSignature(b, bin[1]);
         putU32(b, bin[2] + 8, 4000);
       }, all},
      {"every bin's signature", [&](ByteVec& b) { for (const std::size_t at : bin) breakSignature(b, at); }, all},
      // C's bin is unreadable: its key is a damaged reference, its records are not reported as
      // deleted, and the deleted value beside them is still found.
      {"a bin's cells", [&](ByteVec& b) { breakSignature(b, bin[2]); breakKey(b, 2); }, kRoot + kA + kB + kD},
      {"last bin's cells", [&](ByteVec& b) { breakSignature(b, bin[3]); breakKey(b, 3); }, kRoot + kA + kB + kC},
      {"two bins' cells", [&](ByteVec& b) {
         breakSignature(b, bin[1]);
         breakKey(b, 1);
         breakSignature(b, bin[2]);
         breakKey(b, 2);
       }, kRoot + kA + kD},
  };
  ASSERT_EQ(listing(sound.bytes, false), all);
  ASSERT_EQ(listing(sound.bytes, true), all + kDeleted);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteVec bytes = sound.bytes;
    c.damage(bytes);
    EXPECT_EQ(listing(bytes, false), c.live);
    EXPECT_EQ(listing(bytes, true), c.live + kDeleted);
    RegistrySource source;
    ASSERT_EQ(openHiveImage(source, bytes), ERROR_SUCCESS);
    EXPECT_TRUE(hiveDamaged(source));
    closeHive(source);
  }
  RegistrySource source;
  ASSERT_EQ(openHiveImage(source, sound.bytes), ERROR_SUCCESS);
  EXPECT_FALSE(hiveDamaged(source));
  closeHive(source);
}

TEST(DamagedBins, AHiveWithoutItsRootBinIsRefused) {
  const BinnedHive sound = binnedHive();
  ByteVec firstBroken = sound.bytes;
  breakSignature(firstBroken, sound.binAt[0]);
  putU32(firstBroken, kBinsStart + sound.keyCells[0], 0);
  // Every page of 64 MiB with a damaged header and no cells: each is looked at once.
  ByteVec hostile(kBinsStart + (std::size_t{64} << 20));
  std::copy(sound.bytes.begin(), sound.bytes.begin() + kBinsStart, hostile.begin());
  putU32(hostile, 40, static_cast<std::uint32_t>(hostile.size() - kBinsStart));
  fixChecksum(hostile);
  for (std::size_t at = kBinsStart; at < hostile.size(); at += 4096) {
    putBinHeader(hostile, at, at - kBinsStart, 4096);
    breakSignature(hostile, at);
  }
  for (const ByteVec* bytes : {&firstBroken, &hostile}) {
    RegistrySource source;
    EXPECT_NE(openHiveImage(source, *bytes), ERROR_SUCCESS);
  }
}
