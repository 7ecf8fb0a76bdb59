#pragma once
// The hives committed under tests/fixtures/ (see the README there): make_test_hives writes them,
// and a unit test fails when a committed file no longer matches what is built here.
#include <cstddef>
#include <string>
#include <vector>

namespace hivebuild {

struct FixtureHive {
  std::string fileName;  ///< name under tests/fixtures/
  std::vector<std::byte> bytes;
};

/// Every committed fixture hive, built afresh (the list is in tests/fixtures/README.md).
std::vector<FixtureHive> fixtureHives();

}  // namespace hivebuild
