#pragma once
// "/c": the comparison of the baseline hive with the current side, from the resolved start keys.

struct RunState;
struct ListingContext;
struct StartKeys;

/// Compares the open baseline (run.baseline) with the listing's source from the start keys.
void compareStartKeys(RunState& run, ListingContext& listing, const StartKeys& keys);
