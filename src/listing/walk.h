#pragma once
// The walk: the start key and, as the options ask, the keys below it, in pre-order.
//
// Every key is opened by its full path below the root, never relative to its parent's open
// handle. That is the one open the registry source offers for both backends; a key that fails
// to open then fails on its own account and is reported by the path the walk already holds for
// its "Error:" line; and the offline backend answers the walk's pattern (enumerate a subkey, then
// open "parent\name") from the enumerating key's slot, so the full path costs no search.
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
