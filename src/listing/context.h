#pragma once
// Everything one listing works with; the front end fills it once the start key is known.
#include <cstdint>

#include "listing/listing_options.h"
#include "listing/progress_meter.h"
#include "output/writer.h"
#include "registry/source.h"

/// How a hive's listing may share its work among threads.
struct ListingThreads {
  unsigned count = 0;  ///< threads composing, the walk's own included: 0 one per core, 1 the walk alone
  /// A batch of keys is handed to a thread once its keys, their declared values and their paths
  /// (a unit per 64 characters) reach this weight: a few hundred KB of text.
  std::uint32_t batchWeight = 4096;
  /// A batch's lines are written in parts of at most about this many bytes (a key's own lines may
  /// be more), which bounds what waits for the writer however large the keys' values are.
  std::size_t partBytes = std::size_t{4} << 20;
  /// Tests: the comparison hands part of its walk on wherever it can, not only when a thread waits.
  bool splitAlways = false;
};

/// How the listing tells the front end that it met a part of the hive that could not be read: once,
/// on the walk's thread, after every line before that part has been written.
struct DamageMet {
  void (*tell)(void* context) = nullptr;  ///< null: nobody is told
  void* context = nullptr;
  bool told = false;
};

struct ListingContext {
  const ListingOptions& options;  ///< the run's, owned by whoever fills them
  RegistrySource& source;
  OutputWriter& writer;
  std::int64_t localOffset = 0;  ///< local time minus UTC in force at the start of the run (100 ns)
  ProgressMeter progress;
  bool blockWritten = false;  ///< a key block or error line was written (normal mode)
  bool regFileBegun = false;  ///< "/x": the file's first lines were written (one listing may list several hives)
  ListingThreads threads = {};
  DamageMet damage = {};  ///< the walk's; the threads that compose batches leave it to the walk
};

/// Sets the writer's encoding for the listing `options` ask for, before an output file is attached:
/// JSON Lines is UTF-8 wherever it goes, the other forms UTF-16 to a file.
void prepareWriter(OutputWriter& writer, const ListingOptions& options);

/// The context of a thread that composes part of `run`'s listing through `view`, a source of its
/// own over the same hive: the run's options, writer, clock and threads, its own progress and
/// block state, and no damage teller (the walk tells the damage).
ListingContext threadContext(const ListingContext& run, RegistrySource& view);
