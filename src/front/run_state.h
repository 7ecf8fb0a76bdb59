#pragma once
#include <cstdint>

// Everything a run shares between its stages.
#include "front/options.h"
#include "listing/progress.h"
#include "output/writer.h"
#include "registry/source.h"

struct RunState {
  OptionSet options;
  OutputWriter writer;
  RegistrySource source;
  ProgressMeter progress;
  bool blockWritten = false;  ///< a key block or error line was written (normal mode)
  std::int64_t localOffset = 0;  ///< local time minus UTC in force at the start of the run (100 ns)
};
