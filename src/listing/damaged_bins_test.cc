// Listings of hives whose bins are damaged: a bin whose header alone was hit is read as it was,
// one whose cells are broken too is lost alone, the bins after it are still listed, and "/u"
// reports no live record as deleted: what it finds where the hive could not be read is listed
// apart, as found in damaged parts.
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
const std::string kGone = "\n[HKEY_HIVE\\Gone]\n<Deleted>\n<Modified> 2024/03/06 08:00:05\n";
const std::string kStray = "\n[HKEY_HIVE\\<Unassociated deleted records>]\n<Deleted>\n"
                           "<Deleted> (REG_DWORD) Stray = 9 (0x00000009)\n";
const std::string kDeleted = kGone + kStray;
// The block of what was found in damaged parts, and its keys.
const std::string kDamagedParts = "\n[HKEY_HIVE\\<Records in damaged parts>]\n<Damaged>\n";
const std::string kDamagedStray = "<Damaged> (REG_DWORD) Stray = 9 (0x00000009)\n";
std::string damagedKey(const std::string& name, char second, const std::string& value) {
  return "\n[HKEY_HIVE\\<Records in damaged parts>\\" + name + "]\n<Damaged>\n<Modified> 2024/03/06 08:00:0" + second +
         "\n" + (value.empty() ? "" : "<Damaged> " + value + "\n");
}

void breakSignature(ByteVec& b, std::size_t bin) { b[bin] = std::byte{'g'}; }

// Three bins; the second one's header and first cell's size are broken, so it cannot be read:
//   bin 0  the root (subkeys K, L, M); K, whose value list is the first cell of bin 1; L with l1;
//          Gone, deleted from the root, with its value g1
//   bin 1  K's values k1, k2; the live M with m1; free: Stray (named by nothing), Lost (M's subkey)
//   bin 2  free: Old, a value named by nothing
ByteVec damagedPartsHive() {
  const std::uint64_t t = 133'538'000'000'000'000ull;  // 2024-03-01 20:53:20 UTC
  const auto second = [t](std::uint64_t n) { return t + n * 10'000'000ull; };
  CellWriter w;
  const auto freeCell = [&w](const ByteVec& payload) {
    const std::uint32_t cell = w.add(payload);
    putU32(w.bins, cell, static_cast<std::uint32_t>(-static_cast<std::int32_t>(getU32(w.bins, cell))));
    return cell;
  };
  const std::uint32_t root = w.reserve(76 + kRootName.size());
  const std::uint32_t rootList = w.reserve(4 + 3 * 8);
  const std::uint32_t k = w.reserve(76 + 1);
  const std::uint32_t l1 = w.add(valueKey(u"l1", 4, 0x80000004u, 1));
  const std::uint32_t l = w.add(keyNode({.name = u"L", .parent = root, .valueCount = 1,
                                         .valueList = w.add(u32List({l1})), .time = second(2)}));
  const std::uint32_t g1 = freeCell(valueKey(u"g1", 4, 0x80000004u, 4));
  freeCell(keyNode({.name = u"Gone", .parent = root, .valueCount = 1, .valueList = freeCell(u32List({g1})),
                    .time = second(4)}));
  w.nextBin();
  const std::uint32_t kList = w.reserve(8);
  w.fill(kList, u32List({w.add(valueKey(u"k1", 4, 0x80000004u, 11)), w.add(valueKey(u"k2", 4, 0x80000004u, 12))}));
  const std::uint32_t m1 = w.add(valueKey(u"m1", 4, 0x80000004u, 3));
  const std::uint32_t m = w.add(keyNode({.name = u"M", .parent = root, .valueCount = 1,
                                         .valueList = w.add(u32List({m1})), .time = second(3)}));
  freeCell(valueKey(u"Stray", 4, 0x80000004u, 9));
  freeCell(keyNode({.name = u"Lost", .parent = m, .time = second(5)}));
  w.nextBin();
  freeCell(valueKey(u"Old", 4, 0x80000004u, 8));
  w.fill(k, keyNode({.name = u"K", .parent = root, .valueCount = 2, .valueList = kList, .time = second(1)}));
  w.fill(rootList, subkeyList("lh", {k, l, m}, {lhHash(u"K"), lhHash(u"L"), lhHash(u"M")}));
  w.fill(root, keyNode({.name = std::u16string(kRootName), .subkeyCount = 3, .subkeyList = rootList,
                        .extraFlags = 0x0004 | 0x0008, .time = t}));
  ByteVec bytes = w.finish(root);
  breakSignature(bytes, kBinsStart + w.binStarts[1]);
  putU32(bytes, kBinsStart + kList, 0);
  return bytes;
}

}  // namespace

TEST(DamagedBins, AHeaderAloneIsHealedBrokenCellsLoseTheirBinAlone) {
  const BinnedHive sound = binnedHive();
  const auto& bin = sound.binAt;
  const auto breakKey = [&sound](ByteVec& b, std::size_t key) { putU32(b, kBinsStart + sound.keyCells[key], 0); };
  struct Case {
    const char* what;
    std::function<void(ByteVec&)> damage;
    std::string live;       ///< the listing without "/u"
    std::string recovered;  ///< what "/u" adds to it
  };
  const std::string all = kRoot + kA + kB + kC + kD;
  const std::string damagedC = damagedKey("C", '3', "(REG_DWORD) c = 3 (0x00000003)");
  const Case cases[] = {
      {"signature", [&](ByteVec& b) { breakSignature(b, bin[1]); }, all, kDeleted},
      {"own offset", [&](ByteVec& b) { putU32(b, bin[1] + 4, 0); }, all, kDeleted},
      {"size not a multiple of 4096", [&](ByteVec& b) { putU32(b, bin[1] + 8, 4000); }, all, kDeleted},
      {"size past the announced size", [&](ByteVec& b) { putU32(b, bin[1] + 8, 0x10000); }, all, kDeleted},
      {"first bin's signature", [&](ByteVec& b) { breakSignature(b, bin[0]); }, all, kDeleted},
      {"last bin's signature", [&](ByteVec& b) { breakSignature(b, bin[3]); }, all, kDeleted},
      // Cells that chain exactly to a damaged header make a bin too.
      {"signature and the next bin's size", [&](ByteVec& b) {
         breakSignature(b, bin[1]);
         putU32(b, bin[2] + 8, 4000);
       }, all, kDeleted},
      {"every bin's signature", [&](ByteVec& b) { for (const std::size_t at : bin) breakSignature(b, at); }, all,
       kDeleted},
      // C's bin is unreadable: the live C and its value, and the free Stray beside them, are found
      // in a damaged part, not deleted; Gone, in a sound bin, is still deleted.
      {"a bin's cells", [&](ByteVec& b) { breakSignature(b, bin[2]); breakKey(b, 2); }, kRoot + kA + kB + kD,
       kGone + kDamagedParts + kDamagedStray + damagedC},
      // No bin follows D's: the bins end before it, but the base block counts it, so what lies
      // there is damaged too, Gone among it.
      {"last bin's cells", [&](ByteVec& b) { breakSignature(b, bin[3]); breakKey(b, 3); }, kRoot + kA + kB + kC,
       kStray + kDamagedParts + damagedKey("D", '4', "(REG_DWORD) d = 4 (0x00000004)") + damagedKey("Gone", '5', "")},
      {"two bins' cells", [&](ByteVec& b) {
         breakSignature(b, bin[1]);
         breakKey(b, 1);
         breakSignature(b, bin[2]);
         breakKey(b, 2);
       }, kRoot + kA + kD, kGone + kDamagedParts + kDamagedStray + damagedKey("B", '2', "(REG_SZ) b = bee") + damagedC},
  };
  ASSERT_EQ(listing(sound.bytes, false), all);
  ASSERT_EQ(listing(sound.bytes, true), all + kDeleted);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteVec bytes = sound.bytes;
    c.damage(bytes);
    EXPECT_EQ(listing(bytes, false), c.live);
    const std::string recovered = listing(bytes, true);
    EXPECT_EQ(recovered, c.live + c.recovered);
    EXPECT_EQ(withoutMarked(recovered), c.live);
    RegistrySource source;
    ASSERT_EQ(openHiveImage(source, bytes), ERROR_SUCCESS);
    EXPECT_EQ(hiveDamageAtOpen(source), c.live == all ? HiveDamage::Repaired : HiveDamage::Lost);
    closeHive(source);
  }
  RegistrySource source;
  ASSERT_EQ(openHiveImage(source, sound.bytes), ERROR_SUCCESS);
  EXPECT_EQ(hiveDamageAtOpen(source), HiveDamage::None);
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

// Live records in a part that cannot be read (M, K's values: the case of a key whose value list
// lies there) are never deleted ones: with "/u" they and the free Stray and Lost beside them are
// listed last, as found in damaged parts, after the deleted records; every form marks them so,
// and removing the marked lines gives back the listing without "/u".
TEST(DamagedBins, RecordsOfADamagedPartAreListedApartInEveryForm) {
  const ByteVec bytes = damagedPartsHive();
  struct Case {
    const char* what;
    std::function<void(ListingOptions&)> options;
    std::string expected;
  };
  const Case cases[] = {
      {"blocks", [](ListingOptions&) {},
       "[HKEY_HIVE]\n<Modified> 2024/03/01 20:53:20\n\n"
       "[HKEY_HIVE\\K]\n<Modified> 2024/03/01 20:53:21\n\n"
       "[HKEY_HIVE\\L]\n<Modified> 2024/03/01 20:53:22\n(REG_DWORD) l1 = 1 (0x00000001)\n\n"
       "[HKEY_HIVE\\Gone]\n<Deleted>\n<Modified> 2024/03/01 20:53:24\n<Deleted> (REG_DWORD) g1 = 4 (0x00000004)\n\n"
       "[HKEY_HIVE\\<Unassociated deleted records>]\n<Deleted>\n<Deleted> (REG_DWORD) Old = 8 (0x00000008)\n\n"
       "[HKEY_HIVE\\<Records in damaged parts>]\n<Damaged>\n<Damaged> (REG_DWORD) k1 = 11 (0x0000000B)\n"
       "<Damaged> (REG_DWORD) k2 = 12 (0x0000000C)\n<Damaged> (REG_DWORD) Stray = 9 (0x00000009)\n\n"
       "[HKEY_HIVE\\<Records in damaged parts>\\M]\n<Damaged>\n<Modified> 2024/03/01 20:53:23\n"
       "<Damaged> (REG_DWORD) m1 = 3 (0x00000003)\n\n"
       "[HKEY_HIVE\\<Records in damaged parts>\\M\\Lost]\n<Damaged>\n<Modified> 2024/03/01 20:53:25\n"},
      {"/l /o", [](ListingOptions& o) { o.omitExtraInfo = o.sortValueNames = true; },
       "[HKEY_HIVE]\n\n[HKEY_HIVE\\K]\n\n[HKEY_HIVE\\L]\nl1 = 1 (0x00000001)\n\n"
       "[HKEY_HIVE\\Gone]\n<Deleted>\n<Deleted> g1 = 4 (0x00000004)\n\n"
       "[HKEY_HIVE\\<Unassociated deleted records>]\n<Deleted>\n<Deleted> Old = 8 (0x00000008)\n\n"
       "[HKEY_HIVE\\<Records in damaged parts>]\n<Damaged>\n<Damaged> k1 = 11 (0x0000000B)\n"
       "<Damaged> k2 = 12 (0x0000000C)\n<Damaged> Stray = 9 (0x00000009)\n\n"
       "[HKEY_HIVE\\<Records in damaged parts>\\M]\n<Damaged>\n<Damaged> m1 = 3 (0x00000003)\n\n"
       "[HKEY_HIVE\\<Records in damaged parts>\\M\\Lost]\n<Damaged>\n"},
      {"/b", [](ListingOptions& o) { o.keyNamesOnly = true; },
       "HKEY_HIVE\nHKEY_HIVE\\K\nHKEY_HIVE\\L\nHKEY_HIVE\\Gone <Deleted>\n"
       "HKEY_HIVE\\<Unassociated deleted records> <Deleted>\nHKEY_HIVE\\<Records in damaged parts> <Damaged>\n"
       "HKEY_HIVE\\<Records in damaged parts>\\M <Damaged>\nHKEY_HIVE\\<Records in damaged parts>\\M\\Lost <Damaged>\n"},
      {"/j", [](ListingOptions& o) { o.jsonLines = true; },
       R"({"path":"HKEY_HIVE","modified":"2024-03-01T20:53:20.0000000Z","incomplete":true,"values":[]})" "\n"
       R"({"path":"HKEY_HIVE\\K","modified":"2024-03-01T20:53:21.0000000Z","incomplete":true,"values":[]})" "\n"
       R"({"path":"HKEY_HIVE\\L","modified":"2024-03-01T20:53:22.0000000Z","values":[{"name":"l1","type":"REG_DWORD","data":1}]})" "\n"
       R"({"path":"HKEY_HIVE\\Gone","modified":"2024-03-01T20:53:24.0000000Z","deleted":true,"values":[{"name":"g1","type":"REG_DWORD","data":4,"deleted":true}]})" "\n"
       R"({"path":"HKEY_HIVE\\<Unassociated deleted records>","deleted":true,"values":[{"name":"Old","type":"REG_DWORD","data":8,"deleted":true}]})" "\n"
       R"({"path":"HKEY_HIVE\\<Records in damaged parts>","damaged":true,"values":[{"name":"k1","type":"REG_DWORD","data":11,"damaged":true},)"
       R"({"name":"k2","type":"REG_DWORD","data":12,"damaged":true},{"name":"Stray","type":"REG_DWORD","data":9,"damaged":true}]})" "\n"
       R"({"path":"HKEY_HIVE\\<Records in damaged parts>\\M","modified":"2024-03-01T20:53:23.0000000Z","damaged":true,"values":[{"name":"m1","type":"REG_DWORD","data":3,"damaged":true}]})" "\n"
       R"({"path":"HKEY_HIVE\\<Records in damaged parts>\\M\\Lost","modified":"2024-03-01T20:53:25.0000000Z","damaged":true,"values":[]})" "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Listing plain(bytes);
    plain.options.includeSubkeys = true;
    c.options(plain.options);
    const std::string without = plain.list(u"");
    Listing recovering(bytes);
    recovering.options.includeSubkeys = recovering.options.includeDeleted = true;
    c.options(recovering.options);
    const std::string with = recovering.list(u"");
    EXPECT_EQ(with, c.expected);
    if (!recovering.options.jsonLines) {
      EXPECT_EQ(recovering.options.keyNamesOnly ? withoutMarkedNames(with) : withoutMarked(with), without);
    }
  }
}
