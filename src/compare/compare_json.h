#pragma once
// The comparison as JSON Lines: one record for each key the text form writes, in the same order,
// with the value objects of the listing's records and what each change was.
#include <string_view>

#include "compare/compare_context.h"

/// Writes one key's change to the comparison's sink.
void writeJsonChange(CompareContext& compare, const KeyChange& change);
/// Writes what "/e" tells of the key at `fullPath` on one side.
void writeJsonError(CompareContext& compare, CompareSide side, std::u16string_view fullPath, KeyError error);
