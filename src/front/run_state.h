#pragma once
// Everything a run shares between its stages.
#include <cstdint>

#include "front/options.h"
#include "output/writer.h"
#include "registry/source.h"

struct RunState {
  OptionSet options;
  OutputWriter writer;
  RegistrySource source;  ///< also the live root key and registry view
  RegistrySource baseline;  ///< "/c": the baseline hive
};
