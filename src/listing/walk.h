#pragma once
#include <cstddef>
#include <string>
#include <string_view>

struct RunState;
struct RegistrySource;

/// Deepest level below the start key that the walk (and the key count) descends to. The registry
/// itself stops at 512 levels, so only a damaged hive (a key list that leads back to an ancestor)
/// reaches it; the bound keeps such a hive from recursing without end.
inline constexpr std::size_t kMaxKeyDepth = 512;

/// Lists the key at `keyPath` (empty: the root) and what the options ask for below it.
void listKey(RunState& run, std::u16string keyPath);

/// True for a subkey named DRIVERS (A-Z folded) directly below the live HKEY_LOCAL_MACHINE, which
/// the walk and the key count leave out. Never for a hive.
[[nodiscard]] bool skipsDrivers(const RegistrySource& source, std::u16string_view name);
