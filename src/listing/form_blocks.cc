/*
 * Composes one key's header and value lines at the end of the sink's text, then keeps or cuts
 * them. beginKey records where the block starts, each value is added and then settled, and endKey
 * completes the block or removes it. The offsets in the form index the sink's shared text, so the
 * text before them must stay in place until endKey. blockWritten carries over from key to key and
 * decides whether a separating line is due.
 */
#include "listing/form_blocks.h"

#include "listing/context.h"
#include "listing/modified_time.h"

namespace {

std::u16string& textOf(FormSink& sink) { return sink.sink.out.text; }

// Puts the value lines that follow the header into "/o" order; the first `liveEntries` are the
// live values.
void sortValueLines(BlocksForm& form, std::u16string& block) {
  // The names are read from block, and so are the lines copied below, so block may be cut back
  // only after the loop.
  sortValueEntries(form.entries, form.liveEntries, block);
  form.sorted.clear();
  for (const ValueEntry& entry : form.entries) {
    form.sorted.push_back(u'\n');
    form.sorted.append(lineOf(entry, block));
  }
  block.resize(form.headerEnd);
  block.append(form.sorted);
}

}  // namespace

// The header goes first because everything in it is known before any value is read.
void beginKey(BlocksForm& form, FormSink& sink, const KeyHead& head) {
  const ListingContext& listing = sink.listing;
  std::u16string& block = textOf(sink);
  form.start = block.size();
  form.entries.clear();
  form.liveEntries = 0;
  if (listing.blockWritten) block.push_back(u'\n');  // the empty line between blocks
  block.push_back(u'[');
  block.append(head.path);
  block.push_back(u']');
  if (head.kind != KeyKind::Live) block.append(isDamagedKind(head.kind) ? u"\n<Damaged>" : u"\n<Deleted>");
  if (!listing.options.omitExtraInfo && !isLeftOverKind(head.kind)) {
    block.append(u"\n<Modified> ");
    appendModifiedText(head.info.lastWriteTime, listing.localOffset, block);
    if (!head.info.className.empty()) {
      block.append(u"\n<Class> ");
      block.append(head.info.className);
    }
  }
  form.headerEnd = block.size();
  setPartsUnreadableLine(listing.options, head, form.partsLine);
}

std::u16string_view addValue(BlocksForm& form, FormSink& sink, const ValueRecord& value, std::u16string* search) {
  std::u16string& block = textOf(sink);
  form.valueMark = block.size();
  block.push_back(u'\n');
  form.offered = appendValueLine(value, sink.listing.options.omitExtraInfo, block, search);
  return nameOf(form.offered, block);
}

void settleValue(BlocksForm& form, FormSink& sink, const ValueRecord& value, bool keep) {
  if (!keep) {
    // valueMark precedes the line feed, so a rejected value leaves nothing behind; it holds one
    // position, so settle each value before adding the next.
    textOf(sink).resize(form.valueMark);
    return;
  }
  if (sink.listing.options.sortValueNames) {
    form.entries.push_back(form.offered);
    if (!value.deleted) ++form.liveEntries;
  }
}

void endKey(BlocksForm& form, FormSink& sink, bool selected) {
  std::u16string& block = textOf(sink);
  if (!selected) {
    // start was taken before the separating line feed, so that goes too, and blockWritten stays as
    // it was for the next key.
    block.resize(form.start);
    return;
  }
  if (form.entries.size() > 1) sortValueLines(form, block);
  block.push_back(u'\n');
  if (!form.partsLine.empty()) {
    block.append(form.partsLine);
    block.push_back(u'\n');
  }
  listingTextAdded(sink.sink.out);
  passOn(sink.sink);
  sink.listing.blockWritten = true;
}

void putAccessError(BlocksForm& /*form*/, FormSink& sink, std::u16string_view path) {
  std::u16string& text = textOf(sink);
  if (sink.listing.blockWritten) text.push_back(u'\n');
  text.append(u"Error: ");
  text.append(path);
  text.push_back(u'\n');
  listingTextAdded(sink.sink.out);
  passOn(sink.sink);
  sink.listing.blockWritten = true;
}
