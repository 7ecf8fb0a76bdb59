// The damage that disks and copies do to hives, each kind against the listing of the hive before
// it: nothing is listed that the hive did not hold, every loss is told by the notice that parts
// could not be read, and a bin that was read past with nothing lost, and only that, is told as
// repaired.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "registry/source.h"
#include "support/hive_builder.h"
#include "support/hive_damage.h"
#include "support/hive_deletion.h"
#include "support/hive_records.h"
#include "support/listing_fixture.h"
#include "text/utf.h"

using namespace hivebuild;

namespace {

enum class Notice { None, Repaired, Lost };

const char* nameOf(Notice n) { return n == Notice::None ? "none" : n == Notice::Repaired ? "repaired" : "lost"; }

struct Listed {
  std::string text;
  Notice notice = Notice::None;
};

// The listing with "/s" and the notice the run gives: a loss found at the opening or met by the
// walk, else the repair the opening made.
Listed listed(const ByteVec& bytes) {
  Listing l(bytes);
  l.options.includeSubkeys = true;
  bool met = false;
  l.listing.damage = {.tell = [](void* context) { *static_cast<bool*>(context) = true; }, .context = &met};
  Listed out;
  out.text = l.list(u"");
  const HiveDamage atOpen = hiveDamageAtOpen(l.source);
  if (atOpen == HiveDamage::Lost || met) {
    out.notice = Notice::Lost;
  } else if (atOpen == HiveDamage::Repaired) {
    out.notice = Notice::Repaired;
  }
  return out;
}

// Each key block's lines after its header, by header.
std::map<std::string, std::vector<std::string>> blocksOf(const std::string& text) {
  std::map<std::string, std::vector<std::string>> blocks;
  std::string current;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line.front() == '[') {
      current = line;
      EXPECT_EQ(blocks.count(current), 0u) << current;
      blocks[current];
    } else {
      blocks[current].push_back(line);
    }
  }
  return blocks;
}

// What `damaged` lists that `sound` does not: a key or one of its lines.
std::vector<std::string> invented(const std::string& damaged, const std::string& sound) {
  const auto whole = blocksOf(sound);
  std::vector<std::string> extra;
  for (const auto& [header, lines] : blocksOf(damaged)) {
    const auto found = whole.find(header);
    if (found == whole.end()) {
      extra.push_back(header);
      continue;
    }
    const std::multiset<std::string> had(found->second.begin(), found->second.end());
    for (const std::string& line : lines) {
      if (had.count(line) == 0) extra.push_back(header + " " + line);
    }
  }
  return extra;
}

// What a "/u" listing marks as deleted: each deleted key's header, and each deleted value line
// with its key's header.
std::set<std::string> markedDeleted(const std::string& text) {
  std::set<std::string> marked;
  for (const auto& [header, lines] : blocksOf(text)) {
    if (!lines.empty() && lines.front() == "<Deleted>") marked.insert(header);
    for (const std::string& line : lines) {
      if (line.rfind("<Deleted> ", 0) == 0) marked.insert(header + " " + line);
    }
  }
  return marked;
}

std::string listedWithDeleted(const ByteVec& bytes) {
  Listing l(bytes);
  l.options.includeSubkeys = l.options.includeDeleted = true;
  return l.list(u"");
}

// `prefix` then `text`, as a name (append, not +: GCC 12 warns falsely of an overlap in the +).
std::u16string joined(const char* prefix, const std::string& text, const char* suffix = "") {
  std::string out(prefix);
  out.append(text);
  out.append(suffix);
  return decodeUtf8(out);
}

// A hundred keys of a few values each, over a dozen bins of one page; a few keys have subkeys.
BuiltHive soundHive() {
  Key root;
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(100 + i);
    Key k{.name = joined("K", n), .lastWriteTime = kDefaultTime + static_cast<std::uint64_t>(i) * 10'000'000};
    for (int v = 0; v < 4; ++v) {
      k.values.push_back({.name = joined("v", std::to_string(v)), .data = sz(joined("value ", n, " of a hundred keys"))});
    }
    if (i % 8 == 0) k.subkeys.push_back(Key{.name = u"Sub", .values = {{.name = u"s", .data = sz(joined("below ", n))}}});
    root.subkeys.push_back(std::move(k));
  }
  return buildHive(root);
}

}  // namespace

TEST(HiveDamage, NothingInventedEveryLossToldARepairOnlyWhereNothingIsLost) {
  BuiltHive sound = soundHive();
  deleteKey(sound, u"K199");  // the one record "/u" may call deleted
  const Layout& at = sound.layout;
  const std::vector<std::size_t> bins = binOffsets(sound.bytes);
  ASSERT_GE(bins.size(), 10u);
  for (std::size_t i = 0; i + 1 < bins.size(); ++i) ASSERT_EQ(bins[i + 1] - bins[i], 4096u);
  const Listed whole = listed(sound.bytes);
  ASSERT_EQ(whole.notice, Notice::None);
  ASSERT_EQ(invented(whole.text, whole.text), std::vector<std::string>{});
  const std::set<std::string> deleted = markedDeleted(listedWithDeleted(sound.bytes));
  ASSERT_EQ(deleted.count("[HKEY_HIVE\\K199]"), 1u);

  struct Case {
    const char* what;
    std::function<void(ByteVec&)> damage;
    Notice notice;  ///< Repaired: the listing is also the undamaged one, whole
  };
  const std::size_t middle = bins[bins.size() / 2];
  const Case cases[] = {
      {"a bin header hit", [&](ByteVec& b) { hitBinHeader(b, middle); }, Notice::Repaired},
      {"two bin headers hit", [&](ByteVec& b) { hitBinHeader(b, bins[2]); hitBinHeader(b, bins[3]); }, Notice::Repaired},
      {"a bin header hit and its first cell", [&](ByteVec& b) {
         hitBinHeader(b, middle);
         putU32(b, middle + 32, 0);
       }, Notice::Lost},
      {"a zeroed page", [&](ByteVec& b) { zeroPage(b, middle); }, Notice::Lost},
      {"a key record's signature", [&](ByteVec& b) { breakRecordSignature(b, at.keyCells.at(u"K110")); }, Notice::Lost},
      {"a subkey's signature", [&](ByteVec& b) { breakRecordSignature(b, at.keyCells.at(u"K116\\Sub")); }, Notice::Lost},
      {"a value record's signature", [&](ByteVec& b) { breakRecordSignature(b, at.valueCells.at(u"K112|v1")); },
       Notice::Lost},
      {"a value list's cell", [&](ByteVec& b) { putU32(b, kBinsStart + at.valueLists.at(u"K113"), 0); }, Notice::Lost},
      {"a data length past its cell", [&](ByteVec& b) { setDataLength(b, at.valueCells.at(u"K114|v2"), 0x2000); },
       Notice::Lost},
      {"a resident data length past 4 bytes",
       [&](ByteVec& b) { setDataLength(b, at.valueCells.at(u"K115|v0"), 0x80000006u); }, Notice::Lost},
      {"a bin size grown from 0x1000 to 0x7000", [&](ByteVec& b) { growBinSize(b, bins[2], 0x7000); },
       Notice::Repaired},
      {"a bin size grown over the last bins", [&](ByteVec& b) { growBinSize(b, bins[bins.size() - 3], 0x3000); },
       Notice::Repaired},
      {"a bin size grown and a cell in it broken", [&](ByteVec& b) {
         growBinSize(b, bins[2], 0x7000);
         putU32(b, kBinsStart + at.keyCells.at(u"K110"), 0x10000);
       }, Notice::Lost},
      {"the file cut 4 KB short of its bins", [&](ByteVec& b) { cutShort(b, 4096); }, Notice::Lost},
      {"the file cut inside a bin", [&](ByteVec& b) { cutShort(b, b.size() - middle - 100); }, Notice::Lost},
      {"the file cut at a bin's end", [&](ByteVec& b) { cutShort(b, b.size() - middle); }, Notice::Lost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ByteVec bytes = sound.bytes;
    c.damage(bytes);
    const Listed damaged = listed(bytes);
    EXPECT_EQ(invented(damaged.text, whole.text), std::vector<std::string>{});
    EXPECT_STREQ(nameOf(damaged.notice), nameOf(c.notice));
    if (c.notice == Notice::Repaired) {
      EXPECT_EQ(damaged.text, whole.text);
    } else {
      EXPECT_NE(damaged.text, whole.text);  // each of these loses a part that was listed
    }
    // "/u" calls nothing deleted that the sound hive does not hold as deleted, and adds only
    // marked lines: what it finds where the hive could not be read is marked as damaged.
    const std::string recovered = listedWithDeleted(bytes);
    for (const std::string& record : markedDeleted(recovered)) EXPECT_EQ(deleted.count(record), 1u) << record;
    EXPECT_EQ(withoutMarked(recovered), damaged.text);
  }
}
