#pragma once
// The "/p" display: the start key's name and a counter redrawn in place for every key visited.
#include <cstdint>
#include <string>
#include <string_view>

#include "listing/progress_meter.h"

struct ListingContext;

/// Writes the start key's name and counts the keys the walk will visit.
void beginProgress(ListingContext& listing, std::u16string_view startPath);
/// One more key visited: takes the last counter back and writes the new one.
void advanceProgress(ListingContext& listing);
/// The final counter, visits on both sides and 100%, with a line end.
void endProgress(ListingContext& listing);

/// visited/total percentage exactly as the display computes it (truncated double arithmetic).
std::int32_t progressPercent(std::int32_t visited, std::int32_t total);

/// Appends the name shown before the counter: `fullName` cut to consoleWidth - 19 console columns
/// (then "...") and a space.
void appendProgressName(std::u16string_view fullName, std::int32_t consoleWidth, std::u16string& out);

/// Appends backspaces over the shown counter and the next counter text ("v/t (p%)", or with
/// `final` "v/v (100%)"), which becomes the shown text.
void appendCounterRedraw(ProgressMeter& meter, bool final, std::u16string& out);
