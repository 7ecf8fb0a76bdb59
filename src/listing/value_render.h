#pragma once
// Rendering of value data into listing text and search text, and the value line.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "registry/records.h"
#include "text/case_fold.h"

/// Type name as shown in the listing ("REG_SZ", ..., "REG_%X" for unknown numbers); appended to `out`.
void appendTypeName(std::uint32_t type, std::u16string& out);

/// Type class bit of `type` (typeStrings, typeNumbers, typeBinary or typeOther).
std::uint8_t typeClassOf(std::uint32_t type);

/// Appends the data as the value line shows it to `text` and, when `search` is non-null, the text
/// the data search is matched against.
/// Reads nothing outside `data`: short numbers are zero-extended, and a string's odd final byte is
/// taken as a code unit whose high byte is zero.
void renderData(std::uint32_t type, std::span<const std::byte> data, std::u16string& text,
                std::u16string* search);

/// A stored value: where its whole line and its display name lie in the key's shared text buffer.
struct ValueEntry {
  std::size_t lineOffset = 0;
  std::size_t lineLength = 0;
  std::size_t nameOffset = 0;
  std::size_t nameLength = 0;
};

/// The name the default value (empty name) is shown, sorted and searched by.
inline constexpr std::u16string_view kDefaultValueName = u"(@)";

/// The name a value is shown, sorted and searched by.
[[nodiscard]] inline std::u16string_view shownValueName(std::u16string_view name) {
  return name.empty() ? kDefaultValueName : name;
}

/// Appends the value line "(TYPE) name = data" (with `omitExtraInfo`: "name = data") to `out`; an
/// empty name shows as "(@)", a deleted value's line starts with "<Deleted> " (one found in a
/// damaged part's with "<Damaged> "), and data that was
/// not recovered shows as "<data not recovered>" (with no search text). `search` as for
/// renderData. Returns where the line and the name lie.
ValueEntry appendValueLine(const ValueRecord& value, bool omitExtraInfo, std::u16string& out, std::u16string* search);

inline std::u16string_view lineOf(const ValueEntry& entry, std::u16string_view text) {
  return text.substr(entry.lineOffset, entry.lineLength);
}
inline std::u16string_view nameOf(const ValueEntry& entry, std::u16string_view text) {
  return text.substr(entry.nameOffset, entry.nameLength);
}

/// The "/o" order of display names: "(@)" first, then A-Z folded to a-z, code unit by code unit.
[[nodiscard]] bool valueOrder(std::u16string_view a, std::u16string_view b);

/// Sorts entries by valueOrder of their display names in `text`. The first `liveEntries` are live
/// values, the rest deleted ones: each part is sorted, then the two are merged with the live one
/// first among equal names, so that the live values keep the order they have without "/u".
void sortValueEntries(std::span<ValueEntry> entries, std::size_t liveEntries, std::u16string_view text);
