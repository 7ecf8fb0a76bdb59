#pragma once
// A hive's listing composed on several threads and written in order. The walk alone goes
// through the keys and their subkey lists, which is quick, and gathers the keys it visits into
// batches. Whichever thread is free lists a batch's keys (reads their values, composes their
// lines into the batch), the walk's own thread too whenever it would otherwise wait, and the
// walk writes finished batches strictly in the order it gathered them. A ring of a few batches
// bounds the memory: the walk stops gathering while the ring is full.
//
// Each thread reads the hive through a view of its own (the rule: SelfFillingCellIndex) over
// the one image, which nobody writes while the threads run. Threads start only once a first
// batch is full: a smaller listing is composed on the walk's thread alone. With "/u" the walk's
// queries claim the deleted records in its own order, and each key's location names what it
// claimed: a thread lists exactly that with the key, and claims nothing. Where a key could not be
// read whole, the batch marks where its lines start: the walk writes the lines before them, then
// has the front end told, as it would have told it listing alone.
#include <memory>
#include <string_view>

#include "registry/source.h"

struct ListingContext;
struct KeyBatches;

struct KeyBatchesDeleter {
  void operator()(KeyBatches* batches) const;
};
using KeyBatchesPtr = std::unique_ptr<KeyBatches, KeyBatchesDeleter>;

/// Batches for the listing of `listing`, or null when the walk should compose the listing itself:
/// the live registry, no subkeys, or a single thread.
[[nodiscard]] KeyBatchesPtr startKeyBatches(ListingContext& listing);

/// Adds the key at `fullPath` (live or deleted), open in the walk's source at `location`: its own
/// lines (as the filters decide) follow the lines of the keys added before it. `subkeysIncomplete`:
/// the walk's query found that its subkeys could not all be read.
void addKey(KeyBatches& batches, std::u16string_view fullPath, const KeyLocation& location, bool subkeysIncomplete);

/// Adds the key at `fullPath` that could not be opened: its "Error:" line, when those are shown.
void addAccessError(KeyBatches& batches, std::u16string_view fullPath);

/// Lists the keys not yet listed, writes everything in order and ends the threads.
void finishKeyBatches(KeyBatches& batches);
