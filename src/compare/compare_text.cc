/*
 * Writes one change of a key, or one reading error, as a block of marked lines. Each helper puts a
 * line feed in front of its line, so a finished block starts with one too many; writeBlock cuts
 * that off, ends the block with a line feed and uses listing.blockWritten to put an empty line
 * between blocks. The text goes to the comparison's sink, which is then passed on.
 */
#include "compare/compare_text.h"

#include <string>

#include "listing/context.h"
#include "listing/modified_time.h"
#include "listing/value_render.h"

namespace {

// Appends the lines of `text` (split at line feeds) to `block`, each after a line feed and `mark`.
void appendMarked(std::u16string& block, char16_t mark, std::u16string_view text) {
  // With the mark '-', "a\nb" becomes "\n-a\n-b". An empty text still gives a line holding the
  // mark alone, as does the end of a text that closes with a line feed.
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(u'\n', start);
    block.push_back(u'\n');
    block.push_back(mark);
    block.append(text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start));
    if (end == std::u16string_view::npos) return;
    start = end + 1;
  }
}

void appendHeader(std::u16string& block, char16_t mark, std::u16string_view fullPath) {
  block.push_back(u'\n');
  block.push_back(mark);
  block.push_back(u'[');
  block.append(fullPath);
  block.push_back(u']');
}

void appendModified(std::u16string& block, char16_t mark, std::uint64_t time, std::int64_t localOffset) {
  block.push_back(u'\n');
  block.push_back(mark);
  block.append(u"<Modified> ");
  appendModifiedText(time, localOffset, block);
}

void appendClass(std::u16string& block, char16_t mark, std::u16string_view className) {
  block.push_back(u'\n');
  block.push_back(mark);
  block.append(u"<Class> ");
  block.append(className);
}

// "Error: " and the path, with the side's mark; for a key whose parts could not be read, the
// run's text of that after it.
void appendError(CompareContext& compare, std::u16string& block, char16_t mark, std::u16string_view fullPath,
                 KeyError error) {
  block.push_back(u'\n');
  block.push_back(mark);
  block.append(u"Error: ");
  block.append(fullPath);
  if (error == KeyError::PartsUnread) block.append(compare.listing.options.partsUnreadableText);
}

// The index must be a real one on this key's side, not the negative number that stands for a
// missing value. The caller lends `line` so that its memory serves all values of a block.
void appendValue(std::u16string& block, std::u16string& line, char16_t mark, const HeldKey& key, std::int64_t index) {
  line.clear();
  (void)appendValueLine(valueRecordOf(key, index), false, line, nullptr);
  appendMarked(block, mark, line);
}

// Adds the block (which starts with a line feed) to the sink, after the empty line between
// blocks.
void writeBlock(CompareContext& compare, std::u16string& block) {
  ListingContext& listing = compare.listing;
  std::u16string& text = compare.sink.out.text;
  // Written ahead of a block and not after it, so the output neither starts nor ends with an empty
  // line.
  if (listing.blockWritten) text.push_back(u'\n');
  // Dropping the first character needs a block that is not empty; the callers have always appended
  // a header or an error line by then.
  text.append(std::u16string_view(block).substr(1));
  text.push_back(u'\n');
  listingTextAdded(compare.sink.out);
  passOn(compare.sink);
  listing.blockWritten = true;
}

}  // namespace

void writeTextChange(CompareContext& compare, const KeyChange& change) {
  ListingContext& listing = compare.listing;
  std::u16string block;
  std::u16string line;
  const std::int64_t offset = listing.localOffset;
  // An added or removed key is written whole, from the one side that has it; the pointer to the
  // other side is not followed.
  if (change.change != Change::Changed) {
    const bool added = change.change == Change::Added;
    const char16_t mark = added ? u'+' : u'-';
    const HeldKey& key = added ? *change.current : *change.base;
    appendHeader(block, mark, key.fullPath);
    appendModified(block, mark, key.info.lastWriteTime, offset);
    if (!key.info.className.empty()) appendClass(block, mark, key.info.className);
    for (const ValueChange& v : change.values) appendValue(block, line, mark, key, added ? v.current : v.base);
    if (added ? change.currentPartsUnread : change.basePartsUnread) {
      appendError(compare, block, mark, key.fullPath, KeyError::PartsUnread);
    }
    writeBlock(compare, block);
    return;
  }
  const HeldKey& base = *change.base;
  const HeldKey& current = *change.current;
  // A name that differs in case alone gives two headers, such as -[HKEY_HIVE\App] and
  // +[HKEY_HIVE\APP]. Otherwise one header with a blank as its mark keeps the columns aligned.
  if (change.caseDiffers) {
    appendHeader(block, u'-', base.fullPath);
    appendHeader(block, u'+', current.fullPath);
  } else {
    appendHeader(block, u' ', current.fullPath);
  }
  if (change.timeDiffers) {
    appendModified(block, u'-', base.info.lastWriteTime, offset);
    appendModified(block, u'+', current.info.lastWriteTime, offset);
  }
  if (change.classDiffers) {
    // An empty class gives no line, so a class that only one side has shows as a single minus or
    // plus line.
    if (!base.info.className.empty()) appendClass(block, u'-', base.info.className);
    if (!current.info.className.empty()) appendClass(block, u'+', current.info.className);
  }
  for (const ValueChange& v : change.values) {
    // A negative index means that this side lacks the value. A changed value has both, and its
    // minus line comes directly before its plus line.
    if (v.base >= 0) appendValue(block, line, u'-', base, v.base);
    if (v.current >= 0) appendValue(block, line, u'+', current, v.current);
  }
  // Both sides can have unread parts at once; each gets its own error line, after the values.
  if (change.basePartsUnread) appendError(compare, block, u'-', base.fullPath, KeyError::PartsUnread);
  if (change.currentPartsUnread) appendError(compare, block, u'+', current.fullPath, KeyError::PartsUnread);
  writeBlock(compare, block);
}

void writeTextError(CompareContext& compare, CompareSide side, std::u16string_view fullPath, KeyError error) {
  // An error with no change to report forms a block of its own, so it is set apart by empty lines
  // like a key.
  std::u16string block;
  appendError(compare, block, side == CompareSide::Current ? u'+' : u'-', fullPath, error);
  writeBlock(compare, block);
}
