// Writes the bundled sample hive: make_sample_hive OUT (see tests/fixtures/README.md).
#include <cstdio>

#include "support/hive_builder.h"
#include "support/sample_hive.h"

// Returns 2 for a wrong argument count, 1 when the file cannot be written and 0 otherwise; the
// size is printed only after the write has succeeded.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_sample_hive OUT\n", stderr);
    return 2;
  }
  const hivebuild::BuiltHive hive = hivebuild::buildHive(hivebuild::sampleHiveTree());
  if (!hivebuild::writeFile(argv[1], hive.bytes)) {
    std::fprintf(stderr, "make_sample_hive: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %zu bytes\n", argv[1], hive.bytes.size());
  return 0;
}
