#pragma once
// The walk: the start key and, as the options ask, the keys below it, in pre-order.
//
// Every key is opened by its full path below the root, never relative to its parent's open
// handle. That is the one open the registry source offers for both backends; a key that fails
// to open then fails on its own account and is reported by the path the walk already holds for
// its "Error:" line; and the offline backend answers the walk's pattern (enumerate a subkey, then
// open "parent\name") from the enumerating key's slot, so the full path costs no search.
#include <string>

struct ListingContext;

/// Lists the key at `keyPath` (empty: the root) and what the options ask for below it.
void listKey(ListingContext& listing, std::u16string keyPath);
