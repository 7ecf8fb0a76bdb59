#pragma once
// The comparison shared among the cores. A thread walks a part of the two trees itself, from its
// start keys or from the middle of a level, and composes its changes into a segment of its own;
// the segments are written strictly in the walk's order. Whenever a thread waits for work, a
// running one hands it the later half of what is left of its outermost level (its last part takes
// the baseline's subkeys left over too) through a segment just after its own; the one it hands
// it to opens that level's keys from what the running thread shares of them (shareKey), so that
// taking a part costs the part alone, not a new reading of the level's subkey lists.
// A segment other than the first waits once it holds a part of its lines: what waits for the
// writer is bounded by a part per thread and, for finished segments, by kBufferedBytes, past
// which nothing more is handed on.
#include "compare/compare_context.h"

/// The comparison on threads, when both sides are hives whose walk goes through subkeys and there
/// are threads to share it with (not for a registry editor file, with "/p" or with an observer);
/// false when it was not started, and the caller compares alone.
[[nodiscard]] bool compareOnThreads(CompareContext& compare, const CompareStart& start);
