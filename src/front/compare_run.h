#pragma once
// "/c": the comparison of the baseline hive with the current side, from the resolved start keys.

struct RunState;
struct ListingContext;

/// Compares the open baseline (run.baseline) with the listing's source from the start keys.
void compareFromStart(RunState& run, ListingContext& listing);
