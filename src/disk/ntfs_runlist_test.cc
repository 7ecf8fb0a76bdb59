/*
 * Checks decodeRunlist on short byte lists written by hand, for a volume of 0x1000 clusters. A
 * table covers lists that start at VCN 0, both decoded and refused, and a second test starts at a
 * later VCN, as a further extent of a split attribute does.
 */
#include "disk/ntfs_runlist.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::byte> bytes(std::initializer_list<int> list) {
  std::vector<std::byte> out;
  for (const int b : list) out.push_back(static_cast<std::byte>(b));
  return out;
}

TEST(NtfsRunlist, DecodesRunsAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* name;
    std::vector<std::byte> runs;
    std::uint64_t lastVcn;
    DiskStatus status;
    std::vector<NtfsRun> want;
  };
  // In the first list 0x21 means one length byte and two offset bytes: 16 clusters from 0x100,
  // VCNs 0 to 15. In the second the sparse run leaves the cluster position alone, so the step 0xF0
  // (-16) leads from 0x20 to 0x10.
  const std::vector<Case> cases = {
      {"one run", bytes({0x21, 0x10, 0x00, 0x01, 0x00}), 15, DiskStatus::Ok, {{0, 0x100, 16, false}}},
      {"a sparse run between two", bytes({0x11, 0x02, 0x20, 0x01, 0x03, 0x11, 0x01, 0xF0, 0x00}), 5, DiskStatus::Ok,
       {{0, 0x20, 2, false}, {2, 0, 3, true}, {5, 0x10, 1, false}}},
      {"no end marker: the bytes end the list", bytes({0x11, 0x04, 0x08}), 3, DiskStatus::Ok, {{0, 8, 4, false}}},
      {"a step below cluster 0", bytes({0x11, 0x04, 0x10, 0x11, 0x04, 0xE0, 0x00}), 7, DiskStatus::Damaged, {}},
      {"a run past the volume", bytes({0x21, 0x10, 0xF8, 0x0F, 0x00}), 15, DiskStatus::Damaged, {}},
      {"a run of no clusters", bytes({0x11, 0x00, 0x10, 0x00}), 0, DiskStatus::Damaged, {}},
      {"a header without its length", bytes({0x10, 0x10, 0x00}), 0, DiskStatus::Damaged, {}},
      {"a header of nine-byte fields", bytes({0x19, 0x01, 0x00}), 0, DiskStatus::Damaged, {}},
      {"fields past the bytes", bytes({0x31, 0x04, 0x10}), 3, DiskStatus::Damaged, {}},
      {"runs short of the last VCN", bytes({0x11, 0x04, 0x10, 0x00}), 7, DiskStatus::Damaged, {}},
      {"runs past the last VCN", bytes({0x11, 0x08, 0x10, 0x00}), 3, DiskStatus::Damaged, {}},
      {"a length that wraps the VCN", bytes({0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0x00}), 3,
       DiskStatus::Damaged, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The run already there shows that decoding appends: the wanted runs start at index 1, and a
    // refusal leaves this one alone.
    std::vector<NtfsRun> runs = {{99, 99, 99, false}};
    ASSERT_EQ(decodeRunlist(c.runs, 0, c.lastVcn, 0x1000, runs), c.status);
    if (c.status != DiskStatus::Ok) {
      EXPECT_EQ(runs.size(), 1u);  // untouched
      continue;
    }
    ASSERT_EQ(runs.size(), c.want.size() + 1);
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(runs[i + 1].vcn, c.want[i].vcn);
      EXPECT_EQ(runs[i + 1].lcn, c.want[i].lcn);
      EXPECT_EQ(runs[i + 1].length, c.want[i].length);
      EXPECT_EQ(runs[i + 1].sparse, c.want[i].sparse);
    }
  }
}

TEST(NtfsRunlist, AnExtentStartsAtItsFirstVcn) {
  std::vector<NtfsRun> runs;
  // Only the VCNs start at 100. The first step still counts from cluster 0, so 0x40 is the run's
  // cluster itself.
  ASSERT_EQ(decodeRunlist(bytes({0x11, 0x04, 0x40, 0x00}), 100, 103, 0x1000, runs), DiskStatus::Ok);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].vcn, 100u);
  EXPECT_EQ(runs[0].lcn, 0x40u);
}

}  // namespace
