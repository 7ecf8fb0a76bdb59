#pragma once
// "/i": the hives of the "/h" folder, one line or JSON object each, instead of a listing.
#include <vector>

#include "evidence/mounts.h"

struct RunState;

/// The search of `folder` (what "/h" or "/c" names) and the mounts of its hives: false when the run ends here, with
/// the reason told (no hive, two installations). What could not be read is named either way.
[[nodiscard]] bool searchEvidence(RunState& run, const std::u16string& folder, FileTree& tree, HiveSearch& search,
                                  std::vector<MountedHive>& mounts);

/// Searches what "/h" names (a folder's whole tree, or the one file), reports what could not be
/// read or why nothing can be listed, and writes the inventory to the output.
void runInventory(RunState& run);
