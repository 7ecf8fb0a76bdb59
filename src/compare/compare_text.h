#pragma once
// The comparison as text: each key written as the listing writes it, with a mark in front of
// every line ("+" current, "-" baseline, " " the header of a key on both sides).
#include <string_view>

#include "compare/compare_context.h"

/// Writes one key's change to the comparison's sink.
void writeTextChange(CompareContext& compare, const KeyChange& change);
/// Writes what "/e" tells of the key at `fullPath` on one side.
void writeTextError(CompareContext& compare, CompareSide side, std::u16string_view fullPath, KeyError error);
