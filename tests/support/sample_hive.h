#pragma once
// The tree of the bundled sample hive, tests/fixtures/sample.hiv (make_sample_hive writes it).
#include "support/hive_builder.h"

namespace hivebuild {

Key sampleHiveTree();

}  // namespace hivebuild
