#pragma once
// Everything one listing works with; the front end fills it once the start key is known.
#include <cstdint>

#include "listing/listing_options.h"
#include "listing/progress_meter.h"
#include "output/writer.h"
#include "registry/source.h"

struct ListingContext {
  const ListingOptions& options;  ///< the run's, owned by whoever fills them
  RegistrySource& source;
  OutputWriter& writer;
  std::int64_t localOffset = 0;  ///< local time minus UTC in force at the start of the run (100 ns)
  ProgressMeter progress;
  bool blockWritten = false;  ///< a key block or error line was written (normal mode)
};
