#include "compare/compare_reg.h"

#include <algorithm>
#include <string>

#include "listing/context.h"
#include "listing/reg_text.h"

namespace {

void appendValue(std::u16string& text, const HeldKey& key, std::int64_t index) {
  const ValueRecord value = valueRecordOf(key, index);
  appendRegValueLine(value.name, value.type, value.data, text);
}

// Whether `path` lies below `top`.
bool below(std::u16string_view path, std::u16string_view top) {
  return !top.empty() && path.size() > top.size() && path.substr(0, top.size()) == top && path[top.size()] == u'\\';
}

// "[path]" or "[-path]": the line feeds of the path are its own, not line ends.
void appendKeyLine(CompareContext& compare, std::u16string_view path, bool removed) {
  std::u16string& text = compare.sink.out.text;
  const std::size_t from = text.size();
  if (removed) {
    appendRegRemovedKeyLine(path, text);
  } else {
    appendRegKeyLine(path, text);
  }
  markBareLineFeeds(compare.sink.out, from, text.size() - 1);
}

// "; +Error: path" or "; -Error: path", a comment, which an import passes over; for a key whose
// parts could not be read, the run's text of that after the path.
void appendErrorComment(CompareContext& compare, CompareSide side, std::u16string_view fullPath, KeyError error) {
  std::u16string& text = compare.sink.out.text;
  text.append(side == CompareSide::Current ? u"; +Error: " : u"; -Error: ");
  const std::size_t from = text.size();
  text.append(fullPath);
  markBareLineFeeds(compare.sink.out, from, text.size());
  if (error == KeyError::PartsUnread) text.append(compare.listing.options.partsUnreadableText);
  text.push_back(u'\n');
}

void appendPartsComments(CompareContext& compare, const KeyChange& change) {
  if (change.basePartsUnread) appendErrorComment(compare, CompareSide::Baseline, change.base->fullPath, KeyError::PartsUnread);
  if (change.currentPartsUnread) {
    appendErrorComment(compare, CompareSide::Current, change.current->fullPath, KeyError::PartsUnread);
  }
}

// The block's lines are in the sink's text: the empty line that ends every block, and on.
void endBlock(CompareContext& compare) {
  compare.sink.out.text.push_back(u'\n');
  listingTextAdded(compare.sink.out);
  passOn(compare.sink);
}

}  // namespace

void writeRegChange(CompareContext& compare, const KeyChange& change) {
  std::u16string& text = compare.sink.out.text;
  const bool comments = change.basePartsUnread || change.currentPartsUnread;
  // A key that gives no block of its own gives its error comments alone.
  const auto alone = [&] {
    if (!comments) return;
    appendPartsComments(compare, change);
    endBlock(compare);
  };
  if (change.change == Change::Removed) {
    // Removing a key removes its subtree: only the topmost removed key is named.
    if (below(change.base->fullPath, compare.removedTop)) return alone();
    compare.removedTop = change.base->fullPath;
    appendKeyLine(compare, change.base->fullPath, true);
  } else if (change.change == Change::Added) {
    appendKeyLine(compare, change.current->fullPath, false);
    for (const ValueChange& v : change.values) appendValue(text, *change.current, v.current);
  } else {
    // A value whose name changed in case alone keeps the baseline's name on import: nothing to write.
    const auto written = [](const ValueChange& v) { return !v.caseOnly; };
    if (std::none_of(change.values.begin(), change.values.end(), written)) return alone();  // its time, class or case
    appendKeyLine(compare, change.current->fullPath, false);
    for (const ValueChange& v : change.values) {
      if (v.current < 0) {
        appendRegRemovedValueLine(valueRecordOf(*change.base, v.base).name, text);
      }
    }
    for (const ValueChange& v : change.values) {
      if (v.current >= 0 && written(v)) appendValue(text, *change.current, v.current);
    }
  }
  appendPartsComments(compare, change);
  endBlock(compare);
}

void writeRegError(CompareContext& compare, CompareSide side, std::u16string_view fullPath, KeyError error) {
  appendErrorComment(compare, side, fullPath, error);
  endBlock(compare);
}
