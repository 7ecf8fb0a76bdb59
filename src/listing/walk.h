#pragma once
#include <cstddef>
#include <string>
#include <string_view>

struct ListingContext;
struct RegistrySource;

/// Lists the key at `keyPath` (empty: the root) and what the options ask for below it.
void listKey(ListingContext& run, std::u16string keyPath);

/// True for a subkey named DRIVERS (A-Z folded) directly below the live HKEY_LOCAL_MACHINE, which
/// the walk and the key count leave out. Never for a hive.
[[nodiscard]] bool skipsDrivers(const RegistrySource& source, std::u16string_view name);
