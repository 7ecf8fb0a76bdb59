#pragma once
// Everything a run shares between its stages.
#include <cstdint>

#include "front/options.h"
#include "output/writer.h"
#include "registry/source.h"

/// What a run has told of one hive's damage, and what it is still to tell.
struct HiveNotice {
  bool told = false;      ///< that parts of it could not be read
  bool repaired = false;  ///< its opening read past damage: told at the end, unless a loss is met
};

struct RunState {
  OptionSet options;
  OutputWriter writer;
  RegistrySource source;  ///< also the live root key and registry view
  RegistrySource baseline;  ///< "/c": the baseline hive
  HiveNotice sourceNotice;    ///< of the hive file ("/h")
  HiveNotice baselineNotice;  ///< of the baseline ("/c")
};
