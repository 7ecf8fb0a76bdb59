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

/// The key's path below the shown root, whose name is the first `rootLength` units of `fullPath`
/// (empty for the root itself).
[[nodiscard]] inline std::u16string_view keyPathBelowRoot(std::u16string_view fullPath, std::size_t rootLength) {
  return fullPath.size() > rootLength ? fullPath.substr(rootLength + 1) : std::u16string_view();
}

/// The selection of one key's own lines, as the listing and the comparison both make it: by the
/// key's name first (selectByKeyName), then by each value offered (offerValue). The date is the
/// caller's: a listing tests its key, a comparison the pair.
struct KeySelection {
  bool keyNameMatch = false;  ///< the key-name target's verdict, which the value groups read too
  bool selected = false;      ///< the key is written: by its name, or a value passed
};

/// Begins the selection of the key at `fullPath`; `subject` is scratch for its search subject.
[[nodiscard]] KeySelection selectByKeyName(const ListingOptions& options, std::u16string_view fullPath,
                                           std::size_t rootLength, std::u16string& subject);

/// Whether a value (by its shown name, type and data search text) passes the filters.
[[nodiscard]] inline bool valueSelected(const ListingOptions& options, const KeySelection& selection,
                                        std::u16string_view shownName, std::uint8_t typeClass,
                                        std::u16string_view dataSearchText) {
  return !valueFilterActive(options) ||
         valuePasses(options, selection.keyNameMatch, shownName, typeClass, dataSearchText);
}

/// Whether a value of a selected key is written: it passed, or its key shows all of its values.
[[nodiscard]] inline bool valueWritten(const ListingOptions& options, bool passed) {
  return passed || options.allValuesOfKey;
}
