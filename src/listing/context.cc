/*
 * Picks the writer's encoding from the options and builds per-thread contexts around the run's
 * writer, leaving regFileBegun and damage at their defaults.
 */
#include "listing/context.h"

void prepareWriter(OutputWriter& writer, const ListingOptions& options) {
  writer.encoding = options.jsonLines ? OutputEncoding::Utf8 : OutputEncoding::Utf16;
}

ListingContext threadContext(const ListingContext& run, RegistrySource& view) {
  return {.options = run.options,
          .source = view,
          .writer = run.writer,
          .localOffset = run.localOffset,
          .progress = {},
          .blockWritten = false,
          .threads = run.threads};
}
