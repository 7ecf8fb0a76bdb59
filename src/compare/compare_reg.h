#pragma once
// The comparison as a registry editor file that turns the baseline into the current: removed
// keys as [-path], changed keys as their removed values (name=-) and their added and changed
// values, added keys whole. Times, classes and the case of a name are not in such a file. What the
// current side holds but could not read the walk never reports removed, so the patch keeps it.
#include <string_view>

#include "compare/compare_context.h"

/// Writes one key's change to the comparison's sink.
void writeRegChange(CompareContext& compare, const KeyChange& change);
/// Writes what "/e" tells of the key at `fullPath` on one side.
void writeRegError(CompareContext& compare, CompareSide side, std::u16string_view fullPath, KeyError error);
