#pragma once
// Everything a run shares between its stages.
#include <cstdint>

#include "front/options.h"
#include "output/writer.h"
#include "registry/source.h"

struct RunState {
  OptionSet options;
  OutputWriter writer;
  RegistrySource source;
  std::int64_t localOffset = 0;  ///< local time minus UTC in force at the start of the run (100 ns)
};
