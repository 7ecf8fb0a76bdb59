// Checks the test log writer against real Windows logs: a small replay written here from the
// format's description turns the real dirty hive and its logs into the independently recovered
// hive, and turns every log the writer makes back into the image it was made from.
#include "support/log_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "hive/marvin32.h"
#include "support/hive_builder.h"
#include "support/shared_hives.h"

using logbuild::Image;

namespace {

using hivebuild::getU32;
using hivebuild::kBinsStart;
using hivebuild::Key;

Image readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> raw{std::istreambuf_iterator<char>(in), {}};
  Image out(raw.size());
  std::memcpy(out.data(), raw.data(), raw.size());
  return out;
}

std::uint64_t getU64(const Image& b, std::size_t at) {
  return getU32(b, at) | static_cast<std::uint64_t>(getU32(b, at + 4)) << 32;
}

// Applies a new-format log's entries from sequence `next` on; false on a layout the writer never
// makes (the real logs must not trip it either). Stops quietly at the end of the entries.
bool replayNew(Image& hive, const Image& log, std::uint32_t& next) {
  std::size_t at = logbuild::kSector;
  while (log.size() - at >= 40 && std::memcmp(log.data() + at, "HvLE", 4) == 0) {
    const std::uint32_t size = getU32(log, at + 4);
    const std::uint32_t binsSize = getU32(log, at + 16);
    const std::uint32_t count = getU32(log, at + 20);
    // Windows pads each entry so that the next begins on a 4096-byte boundary of the file.
    if (size < 40 || size > log.size() - at || (at + size) % 4096 != 0) return false;
    const auto* entry = reinterpret_cast<const std::uint8_t*>(log.data() + at);
    if (marvin32(entry + 40, size - 40, kLogEntrySeed) != getU64(log, at + 24)) return false;
    if (marvin32(entry, 32, kLogEntrySeed) != getU64(log, at + 32)) return false;
    if (binsSize % 4096 != 0 || count > (size - 40) / 8) return false;
    if (getU32(log, at + 12) == next) {
      if (hive.size() < kBinsStart + binsSize) hive.resize(kBinsStart + binsSize);
      std::size_t data = at + 40 + 8 * std::size_t{count};
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t offset = getU32(log, at + 40 + 8 * i);
        const std::uint32_t pageSize = getU32(log, at + 44 + 8 * i);
        if (pageSize > at + size - data || offset > binsSize || pageSize > binsSize - offset) return false;
        std::memcpy(hive.data() + kBinsStart + offset, log.data() + data, pageSize);
        data += pageSize;
      }
      ++next;
    }
    at += size;
  }
  return true;
}

// Applies an old-format log's dirty pages.
bool replayOld(Image& hive, const Image& log) {
  if (log.size() < 1024 || std::memcmp(log.data() + 512, "DIRT", 4) != 0) return false;
  const std::uint32_t binsSize = getU32(log, 40);
  const std::size_t bits = binsSize / 512;
  if (hive.size() < kBinsStart + binsSize) hive.resize(kBinsStart + binsSize);
  std::size_t page = (512 + 4 + bits / 8 + 511) / 512 * 512;
  for (std::size_t bit = 0; bit < bits; ++bit) {
    if ((std::to_integer<unsigned>(log[516 + bit / 8]) >> (bit % 8) & 1u) == 0) continue;
    if (page + 512 > log.size()) return false;
    std::memcpy(hive.data() + kBinsStart + 512 * bit, log.data() + page, 512);
    page += 512;
  }
  return true;
}

Image bins(const Image& hive) { return Image(hive.begin() + kBinsStart, hive.end()); }

Key tree(int variant) {
  Key root;
  for (int i = 0; i < 40; ++i) {
    Key key;
    key.name = u"Key" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + static_cast<char16_t>(u'0' + i / 26);
    key.values.push_back({u"Text", 1, hivebuild::sz(i % 7 == 0 && variant > 0 ? u"changed" : u"stored text"), false});
    key.values.push_back({u"Blob", 3, std::vector<std::byte>(300, static_cast<std::byte>(i)), false});
    root.subkeys.push_back(std::move(key));
  }
  if (variant > 1) {
    Key grown;
    grown.name = u"Grown";
    grown.values.push_back({u"Big", 3, std::vector<std::byte>(40000, std::byte{0x5A}), false});
    root.subkeys.push_back(std::move(grown));
  }
  return root;
}

}  // namespace

TEST(LogBuilder, ReplayOfTheRealLogsGivesTheRecoveredHive) {
  const std::filesystem::path dir = sharedHivesFolder() / "dirty";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << dir.string() << " is missing (shared test hives)";
  Image hive = readFile(dir / "transactions_NTUSER.DAT");
  const Image recovered = readFile(dir / "transactions_NTUSER.recovered");
  const std::uint32_t secondary = getU32(hive, 8);
  // LOG2's entries are older than the primary's secondary sequence number: already applied.
  const Image log2 = readFile(dir / "transactions_ntuser.dat.log2");
  ASSERT_LT(getU32(log2, 4), secondary);
  std::uint32_t next = getU32(readFile(dir / "transactions_ntuser.dat.log1"), 4);
  ASSERT_EQ(next, secondary);
  ASSERT_TRUE(replayNew(hive, readFile(dir / "transactions_ntuser.dat.log1"), next));
  EXPECT_EQ(next, 589u);
  hive.resize(recovered.size());
  EXPECT_TRUE(bins(hive) == bins(recovered));
}

TEST(LogBuilder, LogsReplayToTheImagesTheyWereMadeFrom) {
  const std::vector<Image> states{hivebuild::buildHive(tree(0)).bytes, hivebuild::buildHive(tree(1)).bytes,
                                  hivebuild::buildHive(tree(2)).bytes};
  ASSERT_GT(states[2].size(), states[0].size());  // the last step grows the hive
  struct Case {
    const char* what;
    std::size_t from;
    std::size_t to;
    bool oldFormat;
  };
  const Case cases[] = {
      {"new format, one entry, same size", 0, 1, false},
      {"new format, one entry per step, growing", 0, 2, false},
      {"new format, growing in one step", 1, 2, false},
      {"old format, same size", 0, 1, true},
      {"old format, growing", 0, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Image primary = logbuild::dirtyPrimary(states[c.from], 20);
    Image hive = primary;
    if (c.oldFormat) {
      const Image log = logbuild::oldFormatLog(logbuild::oldLogBetween(states[c.from], states[c.to], 20));
      ASSERT_TRUE(replayOld(hive, log));
    } else {
      const std::vector<Image> steps(states.begin() + static_cast<std::ptrdiff_t>(c.from),
                                     states.begin() + static_cast<std::ptrdiff_t>(c.to + 1));
      const std::vector<logbuild::Entry> entries = logbuild::entriesBetween(steps, 20);
      const Image log = logbuild::newFormatLog(primary, 20, entries);
      std::uint32_t next = 20;
      ASSERT_TRUE(replayNew(hive, log, next));
      EXPECT_EQ(next, 20 + entries.size());
    }
    EXPECT_TRUE(bins(hive) == bins(states[c.to]));
  }
}
