#include "listing/form_reg.h"

#include "listing/context.h"
#include "listing/reg_text.h"

namespace {

std::u16string& textOf(FormSink& sink) { return sink.sink.out.text; }

}  // namespace

// No empty line goes before a key: each ends in its own, so blockWritten stays as it is.
void beginKey(RegForm& form, FormSink& sink, const KeyHead& head) {
  std::u16string& block = textOf(sink);
  form.start = block.size();
  form.entries.clear();
  form.names.clear();
  appendRegKeyLine(head.path, block);
  form.headerEnd = block.size();
  // An import reads the key's name up to its "]": its line feeds are its own, not line ends.
  markBareLineFeeds(sink.sink.out, form.start, form.headerEnd - 1);
  setPartsUnreadableLine(sink.listing.options, head, form.partsLine);
}

// A value's line is made only once it is kept: offering it makes only its search text.
std::u16string_view addValue(RegForm& form, FormSink& /*sink*/, const ValueRecord& value, std::u16string* search) {
  if (search != nullptr) {
    form.dataText.clear();
    renderData(value.type, value.data, form.dataText, search);
  }
  return displayNameOf(value);
}

void settleValue(RegForm& form, FormSink& sink, const ValueRecord& value, bool keep) {
  if (!keep) return;
  std::u16string& block = textOf(sink);
  const std::size_t mark = block.size();
  appendRegValueLine(value.name, value.type, value.data, block);
  if (sink.listing.options.sortValueNames) {
    const std::u16string_view name = displayNameOf(value);
    form.entries.push_back(
        {.lineOffset = mark, .lineLength = block.size() - mark, .nameOffset = form.names.size(), .nameLength = name.size()});
    form.names.append(name);
  }
}

void endKey(RegForm& form, FormSink& sink, bool selected) {
  std::u16string& block = textOf(sink);
  if (!selected) {
    cutListingText(sink.sink.out, form.start);
    return;
  }
  if (form.entries.size() > 1) {
    // Every value is live here ("/x" lists no deleted records): one part to sort.
    sortValueEntries(form.entries, form.entries.size(), form.names);
    form.sorted.clear();
    for (const ValueEntry& entry : form.entries) form.sorted.append(lineOf(entry, block));
    block.resize(form.headerEnd);
    block.append(form.sorted);
  }
  // A comment, which an import passes over, before the empty line that ends the key.
  if (!form.partsLine.empty()) {
    block.append(u"; ");
    const std::size_t from = block.size() + 7;  // after "Error: "
    block.append(form.partsLine);
    markBareLineFeeds(sink.sink.out, from, block.size() - sink.listing.options.partsUnreadableText.size());
    block.push_back(u'\n');
  }
  block.push_back(u'\n');
  listingTextAdded(sink.sink.out);
  passOn(sink.sink);
}

// A comment, which an import passes over, and the empty line that ends every key.
void putAccessError(RegForm& /*form*/, FormSink& sink, std::u16string_view path) {
  std::u16string& text = textOf(sink);
  text.append(u"; Error: ");
  const std::size_t from = text.size();
  text.append(path);
  markBareLineFeeds(sink.sink.out, from, text.size());
  text.append(u"\n\n");
  listingTextAdded(sink.sink.out);
  passOn(sink.sink);
}
