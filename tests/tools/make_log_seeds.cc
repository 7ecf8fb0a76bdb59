// Writes the seed inputs of the transaction log fuzz target: make_log_seeds OUTDIR
// (normally fuzz/log_seeds). Each input is a dirty hive with one or two logs, in the target's
// layout: hive size and first log size (u32 little-endian each), the hive, the first log (LOG1),
// then the second log (LOG2: the rest of the input, maybe empty).
#include <cstdio>
#include <string>
#include <vector>

#include "support/hive_builder.h"
#include "support/hive_deletion.h"
#include "support/hive_records.h"
#include "support/log_builder.h"
#include "support/sample_hive.h"

namespace {

using logbuild::Image;

constexpr std::uint32_t kSequence = 20;

Image input(const Image& hive, const Image& log1, const Image& log2 = {}) {
  Image out(8);
  hivebuild::putU32(out, 0, static_cast<std::uint32_t>(hive.size()));
  hivebuild::putU32(out, 4, static_cast<std::uint32_t>(log1.size()));
  for (const Image* part : {&hive, &log1, &log2}) out.insert(out.end(), part->begin(), part->end());
  return out;
}

// The sample hive, then one value changed, then a key with a value in a bin of its own added.
std::vector<Image> states() {
  hivebuild::Key tree = hivebuild::sampleHiveTree();
  std::vector<Image> out{hivebuild::buildHive(tree).bytes};
  tree.values.push_back({u"Changed", 4, hivebuild::dword(7), false});
  out.push_back(hivebuild::buildHive(tree).bytes);
  hivebuild::Key grown;
  grown.name = u"Grown";
  grown.values.push_back({u"Wide", 3, std::vector<std::byte>(5000, std::byte{0x3C}), false});
  tree.subkeys.push_back(grown);
  out.push_back(hivebuild::buildHive(tree).bytes);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_log_seeds OUTDIR\n", stderr);
    return 2;
  }
  const std::vector<Image> s = states();
  const Image primary = logbuild::dirtyPrimary(s[0], kSequence);
  const std::vector<logbuild::Entry> entries = logbuild::entriesBetween(s, kSequence);
  std::vector<logbuild::Entry> badHash = entries;
  badHash[1].wrongHash1 = true;
  std::vector<logbuild::Entry> unaligned = entries;
  unaligned[1].binsSize += 512;
  const std::vector<logbuild::Entry> stale = logbuild::entriesBetween({s[0], s[1]}, kSequence - 3);
  // A torn base block whose own last written time came through, in a hive whose first bin holds
  // another: the log is known by the damaged field.
  Image tornOwnTime = logbuild::dirtyPrimary(s[0], kSequence, logbuild::PrimaryBase::Torn);
  hivebuild::putU64(tornOwnTime, 12, hivebuild::kDefaultTime);
  hivebuild::putU64(tornOwnTime, hivebuild::kBinsStart + 20, hivebuild::kDefaultTime + 1);
  // A primary whose file goes on past its bins with a key and a value of an older state, and a log
  // that does not grow the hive over them.
  Image withTail = primary;
  const std::uint32_t value = hivebuild::appendTailCell(withTail, hivebuild::valueKey(u"Old", 4, 0x80000004u, 1));
  const std::uint32_t list = hivebuild::appendTailCell(withTail, hivebuild::u32List({value}));
  const hivebuild::NodeFields gone{
      .name = u"Gone", .parent = hivebuild::getU32(primary, 36), .valueCount = 1, .valueList = list};
  hivebuild::appendTailCell(withTail, hivebuild::keyNode(gone));
  const std::vector<logbuild::Entry> inPlace = logbuild::entriesBetween({s[0], s[1]}, kSequence);

  struct Seed {
    const char* name;
    Image bytes;
  };
  const Seed seeds[] = {
      {"new-two-entries", input(primary, logbuild::newFormatLog(s[0], kSequence, entries))},
      {"new-split-log2-earlier",
       input(primary, logbuild::newFormatLog(s[0], kSequence + 1, std::span(entries).subspan(1)),
             logbuild::newFormatLog(s[0], kSequence, std::span(entries).first(1)))},
      {"new-stale-log2", input(primary, logbuild::newFormatLog(s[0], kSequence, entries),
                               logbuild::newFormatLog(s[0], kSequence - 3, stale))},
      {"new-bad-hash", input(primary, logbuild::newFormatLog(s[0], kSequence, badHash))},
      {"new-unaligned-size", input(primary, logbuild::newFormatLog(s[0], kSequence, unaligned))},
      {"new-torn-primary", input(logbuild::dirtyPrimary(s[0], kSequence, logbuild::PrimaryBase::Torn),
                                 logbuild::newFormatLog(s[0], kSequence, entries))},
      {"new-torn-primary-own-time", input(tornOwnTime, logbuild::newFormatLog(s[0], kSequence, entries))},
      {"new-primary-with-tail", input(withTail, logbuild::newFormatLog(s[0], kSequence, inPlace))},
      {"old-growing", input(primary, logbuild::oldFormatLog(logbuild::oldLogBetween(s[0], s[2], kSequence)))},
      {"old-log2-only", input(logbuild::dirtyPrimary(s[0], kSequence, logbuild::PrimaryBase::BadChecksum),
                              Image{}, logbuild::oldFormatLog(logbuild::oldLogBetween(s[0], s[1], kSequence)))},
  };
  for (const Seed& seed : seeds) {
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    if (!hivebuild::writeFile(path, seed.bytes)) {
      std::fprintf(stderr, "make_log_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), seed.bytes.size());
  }
  return 0;
}
