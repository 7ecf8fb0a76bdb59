/*
 * Applies a listing's search, type and date filters to a key and its values. A key's selection
 * starts in selectByKeyName, which builds the search subject, matches it once and asks keyNameHit
 * whether the name alone settles the matter. The stored verdict then goes into valuePasses, so a
 * key name can satisfy a group there without being matched again. The date test stands apart and
 * is left to the caller.
 */
#include "listing/filters.h"

#include <algorithm>

#include "text/case_fold.h"

namespace {

bool equalUnits(std::u16string_view a, std::u16string_view b, bool caseSensitive) {
  return caseSensitive ? a == b : equalFoldAz(a, b);
}

// Needs a non-empty `value`, because value[0] is read unchecked below; matchText returns before
// calling when the search text is empty.
bool contains(std::u16string_view subject, std::u16string_view value, bool caseSensitive) {
  if (value.size() > subject.size()) return false;
  if (caseSensitive) return subject.find(value) != std::u16string_view::npos;
  const char16_t first = foldAz(value[0]);
  // Cannot wrap, since a value longer than the subject has already returned. For "ab" in "aab" it
  // is 1: the start at 0 fails on its second unit, the start at 1 matches.
  const std::size_t lastStart = subject.size() - value.size();
  for (std::size_t i = 0; i <= lastStart; ++i) {
    if (foldAz(subject[i]) != first) continue;
    if (equalUnits(subject.substr(i + 1, value.size() - 1), value.substr(1), false)) return true;
  }
  return false;
}

}  // namespace

bool matchText(const SearchSpec& target, std::u16string_view subject, bool piecewise) {
  const std::u16string_view value = target.text;
  if (value.empty()) return false;
  if (!target.exact) return contains(subject, value, target.caseSensitive);
  if (!piecewise) return equalUnits(subject, value, target.caseSensitive);
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = subject.find(u'\t', start);
    const std::size_t end = tab == std::u16string_view::npos ? subject.size() : tab;
    if (equalUnits(subject.substr(start, end - start), value, target.caseSensitive)) return true;
    if (tab == std::u16string_view::npos) return false;
    // After a trailing tab this equals subject.size(), where substr still yields an empty piece;
    // the next round finds no tab and ends the loop.
    start = tab + 1;
  }
}

bool keyPassesDate(const ListingOptions& options, std::uint64_t lastWriteTime) {
  return !options.dateGiven || lastWriteTime >= options.modifiedSince;
}

void appendKeySearchSubject(const ListingOptions& options, std::u16string_view keyPath, std::u16string_view fullPath,
                            std::u16string& out) {
  if (options.keySearchIncludesSubkeys) {
    const std::size_t start = out.size();
    out.append(keyPath);
    // Begins at the old end, so text already in `out` keeps its backslashes. The tabs make each
    // path component a piece that an exact search can equal.
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), u'\\', u'\t');
    return;
  }
  const std::size_t slash = fullPath.rfind(u'\\');
  out.append(slash == std::u16string_view::npos ? fullPath : fullPath.substr(slash + 1));
}

bool keyNameMatches(const ListingOptions& options, std::u16string_view keySearchSubject) {
  return options.inKeyNames &&
         matchText(options.keyNameSearch, keySearchSubject, options.keySearchIncludesSubkeys);
}

bool keyNameHit(const ListingOptions& options, bool keyNameMatch) {
  if (!valueFilterActive(options)) return true;
  // Only a value can meet a type filter, so with one given even a matching name does not select
  // the key yet.
  if (!options.inKeyNames || options.typeGiven) return false;
  const std::int32_t group = options.keyNameSearch.group;
  // Only when every active target came from the one "/f" option that named k can the key name
  // alone decide; otherwise another option still has to be satisfied by a value.
  if (options.inValueNames && options.valueNameSearch.group != group) return false;
  if (options.inData && options.dataSearch.group != group) return false;
  return keyNameMatch;
}

bool valuePasses(const ListingOptions& options, bool keyNameMatch, std::u16string_view displayName,
                 std::uint8_t typeClass, std::u16string_view dataSearchText) {
  if (options.typeGiven && (options.typeFilter & typeClass) == 0) return false;
  if (!options.inKeyNames && !options.inValueNames && !options.inData) return true;

  // Targets in order of cost; each is matched at most once and only when its group needs it.
  struct Target {
    bool active;
    std::int32_t group;
    int verdict;  // -1 not yet matched
  };
  Target targets[3] = {
      {options.inKeyNames, options.keyNameSearch.group, keyNameMatch ? 1 : 0},
      {options.inValueNames, options.valueNameSearch.group, -1},
      {options.inData, options.dataSearch.group, -1},
  };
  const auto verdict = [&](std::size_t i) {
    if (targets[i].verdict < 0) {
      const bool hit = i == 1 ? matchText(options.valueNameSearch, displayName, false)
                              : matchText(options.dataSearch, dataSearchText, true);
      targets[i].verdict = hit ? 1 : 0;
    }
    return targets[i].verdict == 1;
  };
  // With groups 0, 0, 1 and a matching key name, the first two rounds both hold through
  // targets[0], so the value name is never compared; the third rests on the data alone.
  for (std::size_t i = 0; i < 3; ++i) {
    if (!targets[i].active) continue;
    bool groupHolds = false;
    for (std::size_t j = 0; j < 3 && !groupHolds; ++j) {
      if (targets[j].active && targets[j].group == targets[i].group) groupHolds = verdict(j);
    }
    if (!groupHolds) return false;
  }
  return true;
}

KeySelection selectByKeyName(const ListingOptions& options, std::u16string_view fullPath, std::size_t rootLength,
                             std::u16string& subject) {
  KeySelection selection;
  if (options.inKeyNames) {
    // The scratch string may still hold another key's subject, and appendKeySearchSubject only
    // appends.
    subject.clear();
    appendKeySearchSubject(options, keyPathBelowRoot(fullPath, rootLength), fullPath, subject);
    selection.keyNameMatch = keyNameMatches(options, subject);
  }
  // When key names are not searched the verdict is still false here, and keyNameHit selects the
  // key only if no filter is active.
  selection.selected = keyNameHit(options, selection.keyNameMatch);
  return selection;
}
