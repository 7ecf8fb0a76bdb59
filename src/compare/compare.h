#pragma once
// The comparison of two registries, a baseline and the current one, walked once and in step
// (compare_walk.*), by several threads where it can be (compare_tasks.*), each difference written
// in the form the options ask for.
#include "compare/compare_context.h"

/// Compares the two trees from `start` and writes every difference through the context's form.
void compareTrees(CompareContext& compare, const CompareStart& start);
