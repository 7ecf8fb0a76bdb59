#pragma once
// The date, type and search filters that decide what the walk writes.
#include <cstdint>
#include <string>
#include <string_view>

#include "listing/listing_options.h"

/// Whether `target.text` is found in `subject`. Folds only A-Z unless case-sensitive; an empty
/// search value matches nothing. Exact and piecewise: any tab-separated piece equals the value.
[[nodiscard]] bool matchText(const SearchSpec& target, std::u16string_view subject, bool piecewise);

/// True when the key changed at or after `modifiedSince` (or no date was given).
[[nodiscard]] bool keyPassesDate(const ListingOptions& options, std::uint64_t lastWriteTime);

/// Appends what the key-name search is matched against: with the s letter the key path with every
/// "\" turned into a tab; otherwise the last component of `fullPath` (all of it for a root).
void appendKeySearchSubject(const ListingOptions& options, std::u16string_view keyPath, std::u16string_view fullPath,
                            std::u16string& out);

/// The key-name target's verdict on `keySearchSubject` (false when key names are not searched).
/// Computed once per key and handed to keyNameHit and valuePasses.
[[nodiscard]] bool keyNameMatches(const ListingOptions& options, std::u16string_view keySearchSubject);

/// The key's initial selection, before any value is read.
[[nodiscard]] bool keyNameHit(const ListingOptions& options, bool keyNameMatch);

/// Whether a value passes the type filter and every "/f" group (targets of one option are
/// alternatives, different options must all hold).
[[nodiscard]] bool valuePasses(const ListingOptions& options, bool keyNameMatch, std::u16string_view displayName,
                               std::uint8_t typeClass, std::u16string_view dataSearchText);

/// True when any filter may drop a value (type filter or an active search target).
[[nodiscard]] inline bool valueFilterActive(const ListingOptions& options) {
  return options.typeGiven || options.inKeyNames || options.inValueNames || options.inData;
}
