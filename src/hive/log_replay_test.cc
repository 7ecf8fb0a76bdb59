// Log replay onto dirty hives from logs written by the test log writer: each row is a set of logs
// handed to the replay, named as they would lie beside the hive, and the state of the hive bins
// the replay must give.
#include "hive/log_replay.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hive/hive_file.h"
#include "hive/transaction_log.h"
#include "support/hive_builder.h"
#include "support/log_builder.h"

namespace {

using logbuild::Entry;
using logbuild::Image;

// Three states of one hive: A, then B (values changed), then C (grown by many keys).
Image state(int which) {
  hivebuild::Key root;
  const int keys = which == 2 ? 400 : 60;
  for (int i = 0; i < keys; ++i) {
    hivebuild::Key key;
    key.name = u"Key" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + std::u16string(1, static_cast<char16_t>(u'0' + i / 26));
    const std::uint32_t data = static_cast<std::uint32_t>(which == 0 ? i : 1000 + i);
    key.values.push_back({u"Value", 4, hivebuild::dword(data)});
    key.values.push_back({u"Text", 1, hivebuild::sz(std::u16string(200, static_cast<char16_t>(u'a' + which)))});
    root.subkeys.push_back(key);
  }
  return hivebuild::buildHive(root).bytes;
}

const Image& stateA() { static const Image s = state(0); return s; }
const Image& stateB() { static const Image s = state(1); return s; }
const Image& stateC() { static const Image s = state(2); return s; }

constexpr std::uint32_t kSeq = 20;

std::vector<Entry> twoEntries() { return logbuild::entriesBetween({stateA(), stateB(), stateC()}, kSeq); }

struct Files {
  Image primary;
  std::vector<std::pair<std::string, Image>> beside;  ///< name (Hive.DAT.LOG1, .LOG2 or .LOG), bytes
};

// The order in which the registry layer hands the logs over.
constexpr std::array<std::string_view, 3> kLogNames{"Hive.DAT.LOG1", "Hive.DAT.LOG2", "Hive.DAT.LOG"};

Files newFormat(const std::function<void(std::vector<Entry>&)>& edit,
                logbuild::PrimaryBase base = logbuild::PrimaryBase::Dirty) {
  std::vector<Entry> entries = twoEntries();
  edit(entries);
  return {logbuild::dirtyPrimary(stateA(), kSeq, base),
          {{"Hive.DAT.LOG1", logbuild::newFormatLog(stateA(), kSeq, entries)}}};
}

Files oldFormat(const std::function<void(logbuild::OldLog&)>& edit, const char* name = "Hive.DAT.LOG1",
                logbuild::PrimaryBase base = logbuild::PrimaryBase::Dirty) {
  logbuild::OldLog log = logbuild::oldLogBetween(stateA(), stateC(), kSeq);
  edit(log);
  return {logbuild::dirtyPrimary(stateA(), kSeq, base), {{name, logbuild::oldFormatLog(log)}}};
}

// The first bin's copy of the last written time, made one second later than the logs'.
void moveFirstBinTime(Image& primary) { hivebuild::putU64(primary, hivebuild::kBinsStart + 20, hivebuild::kDefaultTime + 10'000'000); }

// A torn base block whose last written field came through the tear (its checksum stays wrong), in
// a hive whose first bin holds another time.
void keepOwnTime(Image& primary) {
  hivebuild::putU64(primary, 12, hivebuild::kDefaultTime);
  moveFirstBinTime(primary);
  EXPECT_FALSE(baseBlockValid(Bytes(primary).first(kBaseBlockSize)));
}

struct Row {
  const char* name;
  Files files;
  const Image* expected;                ///< the bins the replay must give; nullptr: the hive as stored
  std::vector<std::string> applied;     ///< names of the logs applied, in order
};

std::vector<Row> rows() {
  using logbuild::PrimaryBase;
  const auto none = [](std::vector<Entry>&) {};
  std::vector<Row> r;
  r.push_back({"new: every entry", newFormat(none), &stateC(), {"Hive.DAT.LOG1"}});
  {
    Files clean = newFormat(none);
    clean.primary = stateA();  // not dirty: logs beside it change nothing
    r.push_back({"new: clean hive", clean, nullptr, {}});
  }
  r.push_back({"new: bad Hash-1 stops before it", newFormat([](auto& e) { e[1].wrongHash1 = true; }), &stateB(), {"Hive.DAT.LOG1"}});
  r.push_back({"new: bad Hash-2 stops before it", newFormat([](auto& e) { e[1].wrongHash2 = true; }), &stateB(), {"Hive.DAT.LOG1"}});
  r.push_back({"new: broken sequence", newFormat([](auto& e) { e[1].sequence += 1; }), &stateB(), {"Hive.DAT.LOG1"}});
  r.push_back({"new: bins size not a multiple of 4096", newFormat([](auto& e) { e[1].binsSize += 512; }), &stateB(), {"Hive.DAT.LOG1"}});
  r.push_back({"new: bins size above 2 GiB", newFormat([](auto& e) { e[0].binsSize = 0x80001000u; }), nullptr, {}});
  r.push_back({"new: entry size past the log", newFormat([](auto& e) { e[1].sizeField = 0x7FFFFE00u; }), &stateB(), {"Hive.DAT.LOG1"}});
  r.push_back({"new: page count past the entry", newFormat([](auto& e) { e[0].pageCountField = 0x10000000u; }), nullptr, {}});
  r.push_back({"new: first entry not the log's sequence", newFormat([](auto& e) { e[0].sequence = kSeq + 5; e[1].sequence = kSeq + 6; }), nullptr, {}});
  r.push_back({"new: bad checksum, base block from the log", newFormat(none, PrimaryBase::BadChecksum), &stateC(), {"Hive.DAT.LOG1"}});
  r.push_back({"new: torn base block, from the log", newFormat(none, PrimaryBase::Torn), &stateC(), {"Hive.DAT.LOG1"}});
  // A torn base block whose first bin holds another time: the log is known by the time that
  // survived in the damaged block's own field, and by nothing else.
  {
    Files kept = newFormat(none, PrimaryBase::Torn);
    keepOwnTime(kept.primary);
    r.push_back({"new: torn, log known by the damaged block's own time", kept, &stateC(), {"Hive.DAT.LOG1"}});
    Files neither = newFormat(none, PrimaryBase::Torn);
    moveFirstBinTime(neither.primary);
    r.push_back({"new: torn, log matches neither time", neither, nullptr, {}});
  }
  {
    // The entries split over two logs, the earlier ones in LOG2.
    std::vector<Entry> entries = twoEntries();
    Files f{logbuild::dirtyPrimary(stateA(), kSeq),
            {{"Hive.DAT.LOG2", logbuild::newFormatLog(stateA(), kSeq, std::span(entries).first(1))},
             {"Hive.DAT.LOG1", logbuild::newFormatLog(stateA(), kSeq + 1, std::span(entries).subspan(1))}}};
    r.push_back({"new: split, earlier entries in LOG2", f, &stateC(), {"Hive.DAT.LOG2", "Hive.DAT.LOG1"}});
    // LOG1 must go on at the sequence number after LOG2's last entry.
    Files gap = f;
    entries[1].sequence = kSeq + 2;
    gap.beside[1].second = logbuild::newFormatLog(stateA(), kSeq + 2, std::span(entries).subspan(1));
    r.push_back({"new: split, a gap between the logs", gap, &stateB(), {"Hive.DAT.LOG2"}});
  }
  {
    // An older log whose entries the hive already holds: applying them would bring back B.
    Files f = newFormat(none);
    const std::vector<Entry> old = logbuild::entriesBetween({stateA(), stateB()}, kSeq - 5);
    f.beside.push_back({"Hive.DAT.LOG2", logbuild::newFormatLog(stateA(), kSeq - 5, old)});
    r.push_back({"new: already applied entries skipped", f, &stateC(), {"Hive.DAT.LOG1"}});
  }
  {
    Files f = newFormat(none);
    f.beside[0].second = logbuild::fromAnotherHive(f.beside[0].second);
    r.push_back({"new: log of another hive", f, nullptr, {}});
    f.beside[0].second = logbuild::notALog();
    r.push_back({"not a log", f, nullptr, {}});
    f.beside[0].second = {};
    r.push_back({"empty log", f, nullptr, {}});
  }
  const auto same = [](logbuild::OldLog&) {};
  r.push_back({"old: dirty pages", oldFormat(same), &stateC(), {"Hive.DAT.LOG1"}});
  r.push_back({"old: single log NAME.LOG", oldFormat(same, "Hive.DAT.LOG"), &stateC(), {"Hive.DAT.LOG"}});
  r.push_back({"old: torn base block, from the log", oldFormat(same, "Hive.DAT.LOG1", PrimaryBase::Torn), &stateC(), {"Hive.DAT.LOG1"}});
  {
    Files kept = oldFormat(same, "Hive.DAT.LOG1", PrimaryBase::Torn);
    keepOwnTime(kept.primary);
    r.push_back({"old: torn, log known by the damaged block's own time", kept, &stateC(), {"Hive.DAT.LOG1"}});
    Files neither = oldFormat(same, "Hive.DAT.LOG1", PrimaryBase::Torn);
    moveFirstBinTime(neither.primary);
    r.push_back({"old: torn, log matches neither time", neither, nullptr, {}});
  }
  r.push_back({"old: no DIRT signature", oldFormat([](auto& l) { l.signature[3] = 't'; }), nullptr, {}});
  r.push_back({"old: more dirty bits than pages", oldFormat([](auto& l) { l.bitmap.back() |= 0x80; l.pages.pop_back(); }), nullptr, {}});
  {
    Files f = oldFormat(same);
    f.beside.push_back({"Hive.DAT.LOG2", f.beside[0].second});
    f.beside[0].second = logbuild::fromAnotherHive(f.beside[0].second);
    r.push_back({"old: LOG1 of another hive, LOG2 applies", f, &stateC(), {"Hive.DAT.LOG2"}});
  }
  return r;
}

// Replays the row's logs onto a copy of its primary; `applied` gets the names of the logs applied.
HiveImage replayed(const Files& files, LogReplay& replay, std::vector<std::string>& applied) {
  HiveImage image;
  EXPECT_TRUE(resizeBytes(image, files.primary.size()));
  std::memcpy(image.data.get(), files.primary.data(), files.primary.size());
  std::array<Bytes, 3> logs{};
  for (const auto& [name, bytes] : files.beside) {
    for (std::size_t i = 0; i < kLogNames.size(); ++i) {
      if (name == kLogNames[i]) logs[i] = Bytes(bytes);
    }
  }
  replayLogs(image, logs, replay);
  for (std::size_t index : replay.applied) applied.emplace_back(kLogNames.at(index));
  return image;
}

}  // namespace

TEST(LogReplay, EachLogRuleGivesItsState) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    LogReplay replay;
    std::vector<std::string> applied;
    const HiveImage image = replayed(row.files, replay, applied);
    EXPECT_EQ(applied, row.applied);
    const Image& want = row.expected != nullptr ? *row.expected : row.files.primary;
    ASSERT_GE(image.size, want.size());
    EXPECT_EQ(0, std::memcmp(image.data.get() + kBaseBlockSize, want.data() + kBaseBlockSize, want.size() - kBaseBlockSize));
    if (row.expected != nullptr) {
      EXPECT_TRUE(replay.dirty);
      EXPECT_FALSE(hiveIsDirty(bytesOf(image)));  // sealed: a clean base block
      HiveFile hive;
      EXPECT_EQ(openHiveFile(bytesOf(image), hive), HiveStatus::Ok);
      EXPECT_EQ(hive.bins.size(), want.size() - kBaseBlockSize);
    }
  }
}

// A dirty page that should start a bin and does not is replaced with an empty bin, so that the
// bins after it stay reachable and the rest of the replayed hive lists.
TEST(LogReplay, InvalidDirtyBinBecomesAnEmptyBin) {
  std::vector<Entry> entries = logbuild::entriesBetween({stateA(), stateC()}, kSeq);
  Entry& entry = entries[0];
  // The last page written is past A's end: it starts one of C's new bins.
  logbuild::Page& last = entry.pages.back();
  const std::size_t at = last.bytes.size() - logbuild::kPage;
  ASSERT_EQ(0, std::memcmp(last.bytes.data() + at, "hbin", 4));
  last.bytes[at] = std::byte{'X'};
  const std::uint32_t badOffset = last.offset + static_cast<std::uint32_t>(at);
  const Files files{logbuild::dirtyPrimary(stateA(), kSeq),
                    {{"Hive.DAT.LOG1", logbuild::newFormatLog(stateA(), kSeq, entries)}}};
  LogReplay replay;
  std::vector<std::string> applied;
  const HiveImage image = replayed(files, replay, applied);
  ASSERT_EQ(replay.applied.size(), 1u);
  const Bytes bins = bytesOf(image).subspan(kBaseBlockSize);
  EXPECT_EQ(0, std::memcmp(bins.data() + badOffset, "hbin", 4));
  EXPECT_EQ(loadU32(bins, badOffset + 4), badOffset);
  EXPECT_EQ(loadU32(bins, badOffset + 8), kBinAlignment);
  HiveFile hive;
  ASSERT_EQ(openHiveFile(bytesOf(image), hive), HiveStatus::Ok);
  EXPECT_EQ(hive.bins.size(), stateC().size() - kBaseBlockSize);
}
