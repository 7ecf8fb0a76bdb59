#pragma once
// "/i": the hives of the "/h" folder, one line or JSON object each, instead of a listing.
struct RunState;

/// Searches what "/h" names (a folder's whole tree, or the one file), reports what could not be
/// read or why nothing can be listed, and writes the inventory to the output.
void runInventory(RunState& run);
