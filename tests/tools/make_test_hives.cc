// Writes the committed fixture hives into a folder: make_test_hives OUTDIR
// (normally tests/fixtures; see tests/fixtures/README.md).
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/fixture_hives.h"
#include "support/hive_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_test_hives OUTDIR\n", stderr);
    return 2;
  }
  for (const hivebuild::FixtureHive& hive : hivebuild::fixtureHives()) {
    const std::string path = std::string(argv[1]) + "/" + hive.fileName;
    std::error_code ignored;  // a folder that cannot be made shows as the file that cannot be written
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    if (!hivebuild::writeFile(path, hive.bytes)) {
      std::fprintf(stderr, "make_test_hives: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %zu bytes\n", path.c_str(), hive.bytes.size());
  }
  return 0;
}
