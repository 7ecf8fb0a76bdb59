// The comparison shared among threads against the same comparison on one thread, byte for byte, in
// every form (a registry editor file is always composed on one thread), over option sets and a
// pair of hives made to stress the hand-over: a deep chain with a fan far down it, a wide fan
// where keys and values are added, removed and changed in every way, huge values, and keys that
// do not open on one side or the other.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "compare/compare.h"
#include "listing/context.h"
#include "output/writer.h"
#include "support/fixture_hives.h"
#include "support/hive_builder.h"
#include "support/shared_hives.h"
#include "text/utf.h"

using namespace hivebuild;

namespace {

constexpr std::uint64_t kNoon = 133'537'680'000'000'000ull;  // 2024-03-01 12:00:00 UTC
constexpr std::uint64_t kDay = 24ull * 3600 * 10'000'000;

std::u16string number(std::size_t i) { return decodeUtf8(std::to_string(i)); }

std::vector<Value> smallValues(std::size_t i) {
  return {{u"", 1, sz(u"default " + number(i))},
          {u"Count", 4, dword(static_cast<std::uint32_t>(i * 37))},
          {u"Blob", 3, patternBytes(i % 24, 7)},
          {u"path" + number(i % 5), 2, sz(u"%SystemRoot%\\x")}};
}

// The baseline, or its changed twin: in the fan, keys with a value changed, removed or added, a
// newer time, a new case, a class, a changed subkey, keys removed and added; a subtree on the
// baseline's side only; the chain's values changed every 50 levels; huge values changed.
std::vector<std::byte> compareHive(bool twin) {
  Key root = timedKey(u"", kNoon);
  Key chain = timedKey(u"Chain", kNoon, smallValues(0));
  {
    std::vector<Key*> path{&chain};
    for (std::size_t depth = 1; depth < 520; ++depth) {
      const auto d = static_cast<std::uint32_t>(twin && depth % 50 == 0 ? depth + 1 : depth);
      path.back()->subkeys.push_back(timedKey(u"c", kNoon + (depth % 3) * kDay, {{u"d", 4, dword(d)}}));
      // Parts of this fan are handed on from 300 levels down: opened again through the chain.
      if (depth == 300) {
        for (std::size_t i = 0; i < 40; ++i) {
          if (twin && i % 9 == 4) continue;
          Key side = timedKey(std::u16string(u"s").append(number(i)), kNoon, smallValues(twin && i % 5 == 0 ? i + 1 : i));
          side.subkeys.push_back(timedKey(u"below", kNoon, smallValues(i)));
          path.back()->subkeys.push_back(std::move(side));
        }
        for (std::size_t i = 0; twin && i < 20; ++i) path.back()->subkeys.push_back(timedKey(u"t" + number(i), kNoon));
      }
      path.push_back(&path.back()->subkeys.front());
    }
  }
  Key fan = timedKey(u"Fan", kNoon);
  for (std::size_t i = 0; i < 3'000; ++i) {
    std::vector<Value> values = smallValues(i);
    std::uint64_t time = kNoon + (i % 3) * kDay;
    std::u16string name = u"k" + number(i);
    if (twin) {
      switch (i % 7) {
        case 1: values[1] = {u"Count", 4, dword(static_cast<std::uint32_t>(i))}; break;
        case 2: values.pop_back(); break;
        case 3: values.push_back({u"New", 1, sz(u"n")}); break;
        case 4: time += kDay; break;
        case 5: name = u"K" + number(i); break;
        default: break;
      }
      if (i % 29 == 6) continue;
    }
    Key k = timedKey(name, time, values);
    if (twin && i % 11 == 0) k.className = u"Class";
    k.subkeys.push_back(timedKey(u"below", kNoon, smallValues(twin && i % 13 == 0 ? i + 1 : i)));
    if (i % 100 == 30) k.subkeys.push_back(timedKey(u"Fan", kNoon, smallValues(i)));
    fan.subkeys.push_back(std::move(k));
  }
  fan.subkeys.push_back(timedKey(u"Fan", kNoon, smallValues(7)));
  if (twin) {
    for (std::size_t i = 0; i < 300; ++i) {
      Key k = timedKey(u"added" + number(i), kNoon, smallValues(i));
      k.subkeys.push_back(timedKey(u"below", kNoon, smallValues(i)));
      fan.subkeys.push_back(std::move(k));
    }
  }
  Key huge = timedKey(u"Huge", kNoon,
                      {{u"bin", 3, patternBytes(twin ? 100'001 : 100'000, 7)},
                       {u"text", 1, sz(std::u16string(30'000, twin ? u'y' : u'x'))},
                       {u"z", 4, dword(7)}});
  root.subkeys = {chain, fan, huge};
  if (!twin) {
    Key gone = timedKey(u"Gone", kNoon, smallValues(5));
    for (std::size_t i = 0; i < 200; ++i) gone.subkeys.push_back(timedKey(u"g" + number(i), kNoon, smallValues(i)));
    root.subkeys.push_back(std::move(gone));
  }
  BuiltHive hive = buildHive(root);
  // A key that is not there, on each side, in the fan 300 levels down: neither side's list of it
  // is read whole, so what each side has more there is neither added nor removed.
  std::u16string fan300 = u"Chain";
  for (std::size_t depth = 1; depth < 300; ++depth) fan300.append(u"\\c");
  putU32(hive.bytes, payloadAt(hive.layout.keyCells.at(fan300 + (twin ? u"\\s8" : u"\\s7"))), 0x21212121);
  // Keys listed on both sides that open on one only: on each side, some "Fan\kN\Fan" is listed
  // through the cell of "Fan" itself, a loop that the walk does not enter.
  for (std::size_t i = twin ? 130 : 1930; i < 3000; i += twin ? 700 : 5000) {
    const std::u16string key = std::u16string(u"Fan\\k").append(number(i));
    const std::size_t list = payloadAt(hive.layout.subkeyLists.at(key));
    for (std::size_t entry = 0; entry < 2; ++entry) {
      const std::size_t at = list + 4 + 8 * entry;
      if (getU32(hive.bytes, at) == hive.layout.keyCells.at(key + u"\\Fan")) putU32(hive.bytes, at, hive.layout.keyCells.at(u"Fan"));
    }
  }
  // And one among the fan's thousands, on the twin's side: "Fan\Fan" listed through "Fan".
  if (twin) {
    std::vector<std::uint32_t> lists{hive.layout.subkeyLists.at(u"Fan")};
    if (hive.layout.riLeaves.count(u"Fan") != 0) lists = hive.layout.riLeaves.at(u"Fan");
    for (const std::uint32_t list : lists) {
      const std::size_t at = payloadAt(list);
      const std::size_t count = getU32(hive.bytes, at) >> 16;
      for (std::size_t entry = 0; entry < count; ++entry) {
        if (getU32(hive.bytes, at + 4 + 8 * entry) == hive.layout.keyCells.at(u"Fan\\Fan")) {
          putU32(hive.bytes, at + 4 + 8 * entry, hive.layout.keyCells.at(u"Fan"));
        }
      }
    }
  }
  fixChecksum(hive.bytes);
  return hive.bytes;
}

struct OptionSet {
  const char* name;
  std::function<void(ListingOptions&)> set;
};

const OptionSet kOptionSets[] = {
    {"s", [](ListingOptions&) {}},
    {"s o", [](ListingOptions& o) { o.sortValueNames = true; }},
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
};

std::string compareWith(const std::vector<std::byte>& baseImage, const std::vector<std::byte>& currentImage,
                        const OptionSet& set, CompareForm form, std::u16string_view start, ListingThreads threads,
                        std::optional<CompareSide> missing = {}) {
  ListingOptions options;
  options.rootName = u"HKEY_HIVE";
  options.includeSubkeys = true;
  set.set(options);
  RegistrySource base;
  RegistrySource current;
  EXPECT_EQ(openHiveImage(base, baseImage), ERROR_SUCCESS);
  EXPECT_EQ(openHiveImage(current, currentImage), ERROR_SUCCESS);
  OutputWriter writer;
  writer.sink = SinkKind::Memory;
  writer.stdoutKind = writer.stderrKind = StreamKind::Captured;
  options.jsonLines = form == CompareForm::Json;
  options.regFile = form == CompareForm::RegFile;
  prepareWriter(writer, options);
  ListingContext listing{.options = options, .source = current, .writer = writer, .progress = {}, .threads = threads};
  CompareContext context{.listing = listing, .baseline = base, .form = form, .baselinePath = u"/b.hiv"};
  // Each side's damage is told where the walk first meets it: marked in the output, so that the
  // threads must tell it at the same place.
  listing.damage = {.tell = [](void* memory) { static_cast<std::u16string*>(memory)->append(u"<current damage>"); },
                    .context = &writer.memory};
  context.baselineDamage = {
      .tell = [](void* memory) { static_cast<std::u16string*>(memory)->append(u"<baseline damage>"); },
      .context = &writer.memory};
  std::u16string full = options.rootName;
  if (!start.empty()) {
    full.push_back(u'\\');
    full.append(start);
  }
  const std::u16string path(start);
  compareTrees(context, {path, full, missing != CompareSide::Baseline, path, full, missing != CompareSide::Current});
  closeHive(base);
  closeHive(current);
  return toUtf8(writer.memory);
}

// Parts handed on wherever they can be; handed on to threads that wait, each key's lines a part of
// their own; written in parts.
const ListingThreads kThreadings[] = {{.count = 2, .splitAlways = true},
                                      {.count = 3, .partBytes = 1},
                                      {.count = 4, .partBytes = 64 << 10}};

}  // namespace

TEST(ParallelCompare, SameBytesAsTheWalkAloneInEveryForm) {
  const std::vector<std::byte> base = compareHive(false);
  const std::vector<std::byte> twin = compareHive(true);
  // "Gone" is on the baseline's side only.
  for (const auto& [start, sides] :
       {std::pair{u"", 0}, std::pair{u"", 1}, std::pair{u"Fan", 0}, std::pair{u"Gone", 0}, std::pair{u"Gone", 1}}) {
    const std::vector<std::byte>& before = sides == 0 ? base : twin;
    const std::vector<std::byte>& after = sides == 0 ? twin : base;
    SCOPED_TRACE(toUtf8(start) + (sides == 0 ? " twin against base" : " base against twin"));
    // "Gone" is on the untouched hive's side only (its date is before the "/d" set's).
    const bool gone = start == std::u16string_view(u"Gone");
    const std::optional<CompareSide> missing =
        gone ? std::optional(sides == 0 ? CompareSide::Current : CompareSide::Baseline) : std::nullopt;
    for (const CompareForm form : {CompareForm::Text, CompareForm::Json, CompareForm::RegFile}) {
      if (gone && form != CompareForm::Text) continue;  // what is handed on does not depend on the form
      SCOPED_TRACE(static_cast<int>(form));
      for (const OptionSet& set : kOptionSets) {
        SCOPED_TRACE(set.name);
        const std::string alone = compareWith(before, after, set, form, start, {.count = 1}, missing);
        if (!gone) {
          EXPECT_GT(alone.size(), 1'000u);
          // From the root, the walk meets the fan 300 levels down, which neither side could read whole.
          EXPECT_EQ(alone.find("<baseline damage>") != std::string::npos, *start == u'\0');
          EXPECT_EQ(alone.find("<current damage>") != std::string::npos, *start == u'\0');
        } else if (std::string_view(set.name) != "s d") {
          EXPECT_GT(alone.size(), 50u);  // a patch removes the start key in one line
        }
        for (const ListingThreads& threads : kThreadings) {
          SCOPED_TRACE("threads " + std::to_string(threads.count) + ", part " + std::to_string(threads.partBytes) +
                       (threads.splitAlways ? ", split always" : ""));
          const std::string shared = compareWith(before, after, set, form, start, threads, missing);
          ASSERT_EQ(shared.size(), alone.size());
          ASSERT_TRUE(shared == alone);  // not EXPECT_EQ: the comparisons run to megabytes
        }
      }
    }
  }
}

// A hive against itself: nothing differs, whatever the threads (the form's first lines aside).
TEST(ParallelCompare, AHiveAgainstItselfIsEmpty) {
  const std::vector<std::byte> base = compareHive(false);
  for (const CompareForm form : {CompareForm::Text, CompareForm::Json}) {
    // Nothing differs; each side's damage is told all the same.
    EXPECT_EQ(compareWith(base, base, kOptionSets[0], form, u"", kThreadings[0]), "<baseline damage><current damage>");
  }
}

// The fixtures and the shared hives (damaged lists, duplicate and misordered subkeys, loops, bogus
// names), in pairs: parts handed on wherever they can be, against one thread.
TEST(ParallelCompare, SameBytesOverTheFixturesAndTheSharedHives) {
  std::vector<std::pair<std::string, std::vector<std::byte>>> hives;
  for (FixtureHive& fixture : fixtureHives()) hives.emplace_back(fixture.fileName, std::move(fixture.bytes));
  for (SharedHive& hive : sharedHives()) hives.emplace_back(std::move(hive.name), std::move(hive.bytes));
  std::erase_if(hives, [](const auto& hive) {
    RegistrySource probe;
    const bool open = openHiveImage(probe, hive.second) == ERROR_SUCCESS;
    closeHive(probe);
    return !open;
  });
  // Each against itself, where every key pairs, and against the next, where few do.
  const ListingThreads everywhere{.count = 3, .splitAlways = true};
  for (std::size_t i = 0; i < hives.size(); ++i) {
    for (const std::size_t j : {i, (i + 1) % hives.size()}) {
      SCOPED_TRACE(hives[i].first + " against " + hives[j].first);
      const std::vector<std::byte>& base = hives[i].second;
      const std::vector<std::byte>& current = hives[j].second;
      const OptionSet& set = kOptionSets[2];  // "s e"
      const std::string alone = compareWith(base, current, set, CompareForm::Text, u"", {.count = 1});
      ASSERT_EQ(compareWith(base, current, set, CompareForm::Text, u"", everywhere), alone);
    }
  }
}
