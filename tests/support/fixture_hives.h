#pragma once
// The hives committed under tests/fixtures/ (see the README there): make_test_hives writes them,
// and a unit test fails when a committed file no longer matches what is built here.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/hive_builder.h"

namespace hivebuild {

struct FixtureHive {
  std::string fileName;  ///< name under tests/fixtures/
  std::vector<std::byte> bytes;
};

/// A hive of four bins of 4096 bytes with a key of the root in each, its cells all in that bin: A
/// (with the root) in the first, then B, C and D, each with one value (a, b, c, d). In free cells:
/// the value Stray, named by nothing, in C's bin, and the key Gone, deleted from the root, in D's.
/// Damage to one bin shows as the loss of its key.
struct BinnedHive {
  std::vector<std::byte> bytes;
  std::array<std::size_t, 4> binAt{kBinsStart, 0, 0, 0};  ///< file offset of each bin
  std::array<std::uint32_t, 4> keyCells{};                 ///< A, B, C, D
};
BinnedHive binnedHive();

/// Every committed fixture hive, built afresh (the list is in tests/fixtures/README.md).
std::vector<FixtureHive> fixtureHives();

}  // namespace hivebuild
