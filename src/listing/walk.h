#pragma once
#include <string>

struct RunState;

/// Lists the key at `keyPath` (empty: the root) and what the options ask for below it.
void listKey(RunState& run, std::u16string keyPath);
