// A listing composed on several threads against the same listing composed by the walk alone,
// byte for byte, over option sets and hives made to stress the hand-over: a deep chain (past the
// depth bound), a wide fan, huge values, damaged keys and lists, and deleted records.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "listing/context.h"
#include "listing/progress.h"
#include "listing/walk.h"
#include "output/writer.h"
#include "platform/registry_types.h"
#include "platform/text_codec.h"
#include "support/fixture_hives.h"
#include "support/hive_builder.h"
#include "support/hive_deletion.h"
#include "support/hive_records.h"
#include "support/listing_fixture.h"
#include "support/shared_hives.h"
#include "text/utf.h"

using namespace hivebuild;

namespace {

constexpr std::uint64_t kNoon = 133'537'680'000'000'000ull;  // 2024-03-01 12:00:00 UTC
constexpr std::uint64_t kDay = 24ull * 3600 * 10'000'000;

std::u16string number(std::size_t i) { return decodeUtf8(std::to_string(i)); }

// A key's usual values: a string, a number, a short binary; one in three keys is newer.
std::vector<Value> smallValues(std::size_t i) {
  return {{u"", 1, sz(u"default " + number(i))},
          {u"Count", 4, dword(static_cast<std::uint32_t>(i * 37))},
          {u"Blob", 3, patternBytes(i % 24, 7)},
          {u"path" + number(i % 5), 2, sz(u"%SystemRoot%\\x")}};
}

// Chain: 520 keys deep, past the deepest key a walk enters. Fan: 50,000 subkeys of one key.
// Huge: values far larger than a batch. Damaged: keys whose node, value list or value is broken.
BuiltHive stressHive(std::size_t fanWidth) {
  Key root = timedKey(u"", kNoon);
  Key chain = timedKey(u"Chain", kNoon, smallValues(0));
  {
    std::vector<Key*> path{&chain};
    for (std::size_t depth = 1; depth < 520; ++depth) {
      path.back()->subkeys.push_back(
          timedKey(u"c", kNoon + (depth % 3) * kDay, {{u"d", 4, dword(static_cast<std::uint32_t>(depth))}}));
      path.push_back(&path.back()->subkeys.back());
    }
  }
  Key fan = timedKey(u"Fan", kNoon);
  for (std::size_t i = 0; i < fanWidth; ++i) {
    Key k = timedKey(u"k" + number(i), kNoon + (i % 3) * kDay, smallValues(i));
    if (i % 1000 == 0) k.className = u"Class" + number(i);
    fan.subkeys.push_back(std::move(k));
  }
  Key huge = timedKey(u"Huge", kNoon,
                      {{u"bin", 3, patternBytes(100'000, 7)},
                       {u"text", 1, sz(std::u16string(30'000, u'x'))},
                       {u"list", 7, multiSz({u"one", std::u16string(20'000, u'y'), u"three"})},
                       {u"z", 4, dword(7)},
                       {u"lines", 1, sz(u"one\ntwo\r\n\u00E9\u8A2D\U0001F600 \xD800 lone")}});
  Key damaged = timedKey(u"Damaged", kNoon);
  for (std::size_t i = 0; i < 6; ++i) {
    Key k = timedKey(u"d" + number(i), kNoon + (i % 2) * 2 * kDay, smallValues(i));
    k.subkeys.push_back(timedKey(u"below", kNoon, smallValues(i + 100)));
    damaged.subkeys.push_back(std::move(k));
  }
  root.subkeys = {chain, damaged, fan, huge};
  BuiltHive hive = buildHive(root);
  const Layout& at = hive.layout;
  putU32(hive.bytes, payloadAt(at.keyCells.at(u"Damaged\\d1")), 0x21212121);    // not a key node
  putU32(hive.bytes, payloadAt(at.keyCells.at(u"Damaged\\d2")) + 0x24, 0x7FFFFFFF);  // values past the list
  putU32(hive.bytes, payloadAt(at.valueCells.at(u"Damaged\\d3|Count")), 0x2121);  // not a value
  putU32(hive.bytes, payloadAt(at.keyCells.at(u"Damaged\\d4")) + 0x1C, 0x7FFFFFF0);  // subkey list far out
  deleteKey(hive, u"Damaged\\d5\\below");
  deleteValue(hive, u"Fan\\k1", u"Blob");
  fixChecksum(hive.bytes);
  return hive;
}

struct OptionSet {
  const char* name;
  std::function<void(ListingOptions&)> set;
};

const OptionSet kOptionSets[] = {
    {"s", [](ListingOptions&) {}},
    {"s o", [](ListingOptions& o) { o.sortValueNames = true; }},
    {"s l", [](ListingOptions& o) { o.omitExtraInfo = true; }},
    {"s e", [](ListingOptions& o) { o.showAccessErrors = true; }},
    {"s d", [](ListingOptions& o) { o.dateGiven = true; o.modifiedSince = kNoon + kDay; }},
    {"s t", [](ListingOptions& o) { o.typeGiven = true; o.typeFilter = typeNumbers; }},
    {"s f", [](ListingOptions& o) {
       o.inKeyNames = o.inValueNames = o.inData = true;
       o.keyNameSearch.text = o.valueNameSearch.text = o.dataSearch.text = u"7";
     }},
    {"s f a", [](ListingOptions& o) {
       o.inValueNames = true;
       o.valueNameSearch.text = u"path2";
       o.allValuesOfKey = true;
     }},
    {"s b", [](ListingOptions& o) { o.keyNamesOnly = true; }},
    {"s b e t", [](ListingOptions& o) { o.keyNamesOnly = o.showAccessErrors = o.typeGiven = true; o.typeFilter = typeBinary; }},
    {"s j", [](ListingOptions& o) { o.jsonLines = true; }},
    {"s j o e", [](ListingOptions& o) { o.jsonLines = o.sortValueNames = o.showAccessErrors = true; }},
    {"s u", [](ListingOptions& o) { o.includeDeleted = true; }},
    {"s u e o", [](ListingOptions& o) { o.includeDeleted = o.showAccessErrors = o.sortValueNames = true; }},
    {"s p", [](ListingOptions& o) { o.showProgress = true; }},
};

// The listing (and with "/p" the progress display) of `start` in `image`.
std::string listWith(const std::vector<std::byte>& image, const OptionSet& set, std::u16string_view start,
                     ListingThreads threads) {
  Listing l(image);
  l.options.includeSubkeys = true;
  set.set(l.options);
  l.listing.threads = threads;
  if (l.options.showProgress) beginProgress(l.listing, start);
  std::string out = l.list(start);
  if (l.options.showProgress) {
    endProgress(l.listing);
    out += "\n--- progress ---\n" + toUtf8(l.writer.capturedStdout);
  }
  return out;
}

// Few threads with tiny batches hand over at every key; more threads with larger ones let
// batches finish out of order; tiny parts write a batch key by key, the rest of it composed later.
const ListingThreads kThreadings[] = {{.count = 2, .batchWeight = 1},
                                      {.count = 3, .batchWeight = 40, .partBytes = 1},
                                      {.count = 4, .batchWeight = 700, .partBytes = 64 << 10}};

void expectSameListings(const std::vector<std::byte>& image, std::u16string_view start,
                        std::span<const OptionSet> sets, std::span<const ListingThreads> threadings = kThreadings) {
  SCOPED_TRACE(toUtf8(start));
  for (const OptionSet& set : sets) {
    SCOPED_TRACE(set.name);
    const std::string alone = listWith(image, set, start, {.count = 1});
    for (const ListingThreads& threads : threadings) {
      SCOPED_TRACE("threads " + std::to_string(threads.count) + ", batch " + std::to_string(threads.batchWeight));
      const std::string shared = listWith(image, set, start, threads);
      ASSERT_EQ(shared.size(), alone.size());
      ASSERT_TRUE(shared == alone);  // not EXPECT_EQ: the listings run to megabytes
    }
  }
}

}  // namespace

TEST(ParallelWalk, SameBytesAsTheWalkAloneFromTheRoot) {
  const BuiltHive hive = stressHive(2'000);
  expectSameListings(hive.bytes, u"", kOptionSets);
}

TEST(ParallelWalk, SameBytesOverAFanOfFiftyThousandKeys) {
  const BuiltHive hive = stressHive(50'000);
  // A batch a key would take long here, under a thread checker most of all.
  expectSameListings(hive.bytes, u"Fan", std::span(kOptionSets).first(2), std::span(kThreadings).last(2));
}

TEST(ParallelWalk, SameBytesFromASubkeyAndFromTheDamagedPart) {
  const BuiltHive hive = stressHive(300);
  expectSameListings(hive.bytes, u"Damaged", kOptionSets);
  expectSameListings(hive.bytes, u"Chain\\c\\c", kOptionSets);
}

namespace {

enum class Destination { File, RedirectedStdout };

// The bytes the listing of the whole hive writes to an output file or to redirected standard output in
// UTF-8. Composed on several threads, the lines are converted there; the walk alone leaves that
// to the writer.
std::string bytesWritten(const std::vector<std::byte>& image, const OptionSet& set,
                         ListingThreads threads, Destination destination) {
  namespace fs = std::filesystem;
  Listing l(image);
  l.options.includeSubkeys = true;
  set.set(l.options);
  l.listing.threads = threads;
  l.writer.sink = SinkKind::Standard;
  l.writer.stdoutKind = StreamKind::Redirected;
  l.writer.narrowCodePage = kCodePageUtf8;
  prepareWriter(l.writer, l.options);
  if (destination == Destination::RedirectedStdout) {
    testing::internal::CaptureStdout();
    listKey(l.listing, u"");
    flushOutput(l.writer);
    std::string out = testing::internal::GetCapturedStdout();
    return out;
  }
  // A folder of this process's own: the suites of several checkouts may run at once.
  const fs::path dir = fs::temp_directory_path() / ("kestrun_parallel_walk_test-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  OsFile file;
  EXPECT_EQ(createOutputFile((dir / "out.txt").u16string(), file), 0u);
  attachOutputFile(l.writer, file);
  listKey(l.listing, u"");
  EXPECT_TRUE(closeOutputFile(l.writer));
  std::ifstream in(dir / "out.txt", std::ios::binary);
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  fs::remove_all(dir);
  return out;
}

}  // namespace

// Lines converted on the composing threads: the same bytes as the writer's own conversion, CR LF
// and every unit of the file, UTF-8 of redirected output (a lone surrogate included), and the
// empty lines between blocks that batches begin or end with; and "/j" bytes, which the writer
// takes over whole from big batches.
TEST(ParallelWalk, LinesConvertedByTheirThreadsMatchTheWritersConversion) {
  const BuiltHive hive = stressHive(300);
  std::vector<const OptionSet*> sets;
  for (const OptionSet& set : kOptionSets) {
    if (&set - kOptionSets < 4 || std::string_view(set.name) == "s j") sets.push_back(&set);
  }
  for (const Destination destination : {Destination::File, Destination::RedirectedStdout}) {
    SCOPED_TRACE(destination == Destination::File ? "file" : "stdout");
    for (const OptionSet* setPointer : sets) {
      const OptionSet& set = *setPointer;
      SCOPED_TRACE(set.name);
      const std::string alone = bytesWritten(hive.bytes, set, {.count = 1}, destination);
      EXPECT_GT(alone.size(), 100'000u);
      for (const ListingThreads& threads : kThreadings) {
        SCOPED_TRACE("threads " + std::to_string(threads.count) + ", batch " + std::to_string(threads.batchWeight));
        const std::string shared = bytesWritten(hive.bytes, set, threads, destination);
        ASSERT_EQ(shared.size(), alone.size());
        ASSERT_TRUE(shared == alone);
      }
    }
  }
}

namespace {

// Deleted records of every kind, and many, so that each thread lists some: trees deleted below
// live keys (deleted keys with deleted values and subkeys), the last values of live keys (named
// by the unused tail of their lists), a value two lists name (the key first in the walk's order
// lists it; the other key's own last value is then named by nothing), a tree whose parent is
// gone (below the unassociated block), and a key and value left in the file's tail.
BuiltHive deletionHive() {
  Key root = timedKey(u"", kNoon);
  Key live = timedKey(u"Live", kNoon);
  for (std::size_t i = 0; i < 300; ++i) {
    Key k = timedKey(u"k" + number(i), kNoon + (i % 3) * kDay, smallValues(i));
    Key gone = timedKey(u"gone", kNoon + (i % 2) * kDay, smallValues(i + 1000));
    gone.subkeys.push_back(timedKey(u"deeper", kNoon, smallValues(i + 2000)));
    k.subkeys.push_back(std::move(gone));
    live.subkeys.push_back(std::move(k));
  }
  root.subkeys = {live, timedKey(u"Other", kNoon, smallValues(7))};
  BuiltHive hive = buildHive(root);
  const Layout& at = hive.layout;
  const auto path = [](std::size_t i) { return u"Live\\k" + number(i); };
  const std::uint32_t claimedTwice = at.valueCells.at(path(1) + u"|path1");
  const std::uint32_t orphan = at.keyCells.at(path(9) + u"\\gone");
  for (std::size_t i = 0; i < 300; ++i) {
    if (i % 3 == 0) deleteKey(hive, path(i) + u"\\gone");
    if (i % 2 == 1) deleteValue(hive, path(i), u"path" + number(i % 5));
  }
  // k3's list's unused tail names k1's last value instead of its own.
  putU32(hive.bytes, payloadAt(at.valueLists.at(path(3))) + 3 * 4, claimedTwice);
  putU32(hive.bytes, payloadAt(orphan) + 16, 0x7FFFFFF8u);  // its parent field: past the hive
  const std::uint32_t data = appendTailCell(hive.bytes, sz(u"from the tail"));
  const std::uint32_t value = appendTailCell(hive.bytes, valueKey(u"t1", 1, 28, data));
  const std::uint32_t list = appendTailCell(hive.bytes, u32List({value}));
  appendTailCell(hive.bytes, keyNode({.name = u"Old", .parent = at.keyCells.at(path(20)), .valueCount = 1, .valueList = list}));
  appendTailCell(hive.bytes, valueKey(u"lone", 4, 0x80000004u, 5));
  fixChecksum(hive.bytes);
  return hive;
}

const OptionSet kDeletedOptionSets[] = {
    {"s u", [](ListingOptions& o) { o.includeDeleted = true; }},
    {"s u o l", [](ListingOptions& o) { o.includeDeleted = o.sortValueNames = o.omitExtraInfo = true; }},
    {"s u b", [](ListingOptions& o) { o.includeDeleted = o.keyNamesOnly = true; }},
    {"s u j", [](ListingOptions& o) { o.includeDeleted = o.jsonLines = true; }},
    {"s u d", [](ListingOptions& o) { o.includeDeleted = o.dateGiven = true; o.modifiedSince = kNoon + kDay; }},
    {"s u f", [](ListingOptions& o) {
       o.includeDeleted = o.inValueNames = true;
       o.valueNameSearch.text = u"path3";
     }},
};

}  // namespace

// "/u": the walk claims each deleted record in its own order, and the threads list exactly what
// each key claimed.
TEST(ParallelWalk, DeletedRecordsStayWithTheKeyThatClaimedThemFirst) {
  const BuiltHive hive = deletionHive();
  const std::string alone = listWith(hive.bytes, kDeletedOptionSets[0], u"", {.count = 1});
  // The hive is what it means to be: k1's last value is listed with k1, not with k3, whose own
  // last value only the unassociated block lists.
  const auto block = [&alone](const std::string& key) {
    const std::size_t start = alone.find("[HKEY_HIVE\\" + key + "]\n");
    return start == std::string::npos ? std::string() : alone.substr(start, alone.find("\n\n", start) - start);
  };
  EXPECT_NE(block("Live\\k1").find("\n<Deleted> (REG_EXPAND_SZ) path1 = "), std::string::npos);
  EXPECT_EQ(block("Live\\k3").find("<Deleted>"), std::string::npos);
  EXPECT_NE(block("Live\\k3").find("Blob"), std::string::npos);
  EXPECT_EQ(block("<Unassociated deleted records>"),
            "[HKEY_HIVE\\<Unassociated deleted records>]\n<Deleted>\n<Deleted> (REG_EXPAND_SZ) path3 = %SystemRoot%\\x\n"
            "<Deleted> (REG_DWORD) lone = 5 (0x00000005)");
  EXPECT_NE(block("<Unassociated deleted records>\\gone\\deeper"), "");
  EXPECT_EQ(block("Live\\k20\\Old"), "[HKEY_HIVE\\Live\\k20\\Old]\n<Deleted>\n<Modified> 2024/02/29 23:00:00\n"
                                        "<Deleted> (REG_SZ) t1 = from the tail");
  expectSameListings(hive.bytes, u"", kDeletedOptionSets);
  expectSameListings(hive.bytes, u"Live", std::span(kDeletedOptionSets).first(1));
}

// The hives the other tests list with "/u": the committed fixtures (deleted records, a tail,
// damaged bins and cells) and the real hives.
TEST(ParallelWalk, DeletedRecordsOfTheFixturesAndTheSharedHives) {
  std::vector<std::pair<std::string, std::vector<std::byte>>> hives;
  for (FixtureHive& fixture : fixtureHives()) hives.emplace_back(fixture.fileName, std::move(fixture.bytes));
  for (SharedHive& hive : sharedHives()) hives.emplace_back(std::move(hive.name), std::move(hive.bytes));
  for (const auto& [name, bytes] : hives) {
    SCOPED_TRACE(name);
    if (RegistrySource probe; openHiveImage(probe, bytes) != ERROR_SUCCESS) continue;  // not a hive
    expectSameListings(bytes, u"", std::span(kDeletedOptionSets).first(4), std::span(kThreadings).first(2));
  }
}

TEST(ParallelWalk, ErrorLinesKeepTheirEmptyLinesAcrossBatches) {
  const BuiltHive hive = stressHive(3);
  Listing l(hive.bytes);
  l.options.includeSubkeys = true;
  l.options.showAccessErrors = true;
  l.options.omitExtraInfo = true;
  l.listing.threads = {.count = 2, .batchWeight = 1};
  const std::string out = l.list(u"");
  // The key one level past the deepest a walk enters is refused, and shown between blocks.
  std::string deepest = "HKEY_HIVE\\Chain";
  for (std::size_t depth = 1; depth < 512; ++depth) deepest += "\\c";
  EXPECT_NE(out.find("\n[" + deepest + "]\nd = 511 (0x000001FF)\n\nError: " + deepest + "\\c\n\n[HKEY_HIVE\\Damaged]\n"),
            std::string::npos);
  EXPECT_EQ(out.find("\n\n\n"), std::string::npos);
}

// Bins healed or unreadable: their cells are mapped, or turned down, by whichever thread reaches
// them first, and the listing is the walk alone's.
TEST(ParallelWalk, SameBytesOverDamagedBins) {
  BuiltHive hive = stressHive(2'000);
  std::vector<std::size_t> bins;
  for (std::size_t at = kBinsStart; at + 32 <= hive.bytes.size();) {
    bins.push_back(at);
    at += getU32(hive.bytes, at + 8);
  }
  ASSERT_GT(bins.size(), 40u);
  // The last bins hold the lists of the keys near the root (the builder writes a key's list after
  // its subkeys): they are left whole, so that most of the hive is listed.
  for (std::size_t i = 1; i < bins.size() * 3 / 4; ++i) {
    if (i % 7 == 0) hive.bytes[bins[i]] = std::byte{'g'};  // healed
    if (i % 13 == 0) {
      hive.bytes[bins[i]] = std::byte{'g'};
      putU32(hive.bytes, bins[i] + 32, 0);  // its first cell too: unreadable
    }
  }
  expectSameListings(hive.bytes, u"", std::span(kOptionSets).first(4));
  // With "/u" the live records of the unreadable bins are found there, listed after the walk.
  expectSameListings(hive.bytes, u"", std::span(kDeletedOptionSets).first(4));
}

namespace {

// Where in the listing the walk told the front end of damage, each time it did.
struct DamageTold {
  const OutputWriter* writer = nullptr;
  std::vector<std::size_t> at;
};

std::vector<std::size_t> damageToldAt(const std::vector<std::byte>& image, const OptionSet& set, ListingThreads threads) {
  Listing l(image);
  l.options.includeSubkeys = true;
  set.set(l.options);
  l.listing.threads = threads;
  DamageTold told{.writer = &l.writer, .at = {}};
  l.listing.damage = {.tell = [](void* context) {
                        auto& own = *static_cast<DamageTold*>(context);
                        own.at.push_back(own.writer->memory.size());
                      },
                      .context = &told};
  (void)l.list(u"");
  return told.at;
}

}  // namespace

// The damage is told once, after the lines that come before the first key that could not be read
// whole, wherever the threads compose that key: both go to standard output and error in one order.
TEST(ParallelWalk, DamageIsToldOnceWhereTheWalkAloneTellsIt) {
  const BuiltHive hive = stressHive(300);
  for (const OptionSet& set : std::span(kOptionSets).first(12)) {
    SCOPED_TRACE(set.name);
    const std::vector<std::size_t> alone = damageToldAt(hive.bytes, set, {.count = 1});
    ASSERT_EQ(alone.size(), 1u);
    for (const ListingThreads& threads : kThreadings) {
      SCOPED_TRACE("threads " + std::to_string(threads.count) + ", batch " + std::to_string(threads.batchWeight));
      EXPECT_EQ(damageToldAt(hive.bytes, set, threads), alone);
    }
  }
}
