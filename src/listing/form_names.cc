/*
 * Writes a key as a single line of text, and only in endKey, once it is known to be selected.
 * Until then beginKey just notes the path and kind, and addValue supplies a value's name and
 * search text for the caller to judge, so an unselected key leaves nothing to undo.
 */
#include "listing/form_names.h"

#include "listing/context.h"
#include "listing/value_render.h"

void beginKey(NamesForm& form, FormSink& sink, const KeyHead& head) {
  // Only a view is kept, so the text behind head.path must stay unchanged until endKey has written
  // it.
  form.path = head.path;
  form.kind = head.kind;
  setPartsUnreadableLine(sink.listing.options, head, form.partsLine);
}

std::u16string_view addValue(NamesForm& form, FormSink& /*sink*/, const ValueRecord& value, std::u16string* search) {
  if (search != nullptr) {
    form.dataText.clear();
    renderData(value.type, value.data, form.dataText, search);
  }
  return displayNameOf(value);
}

namespace {

// `path`, then "\" and `name` for a subkey's line, then " <Deleted>" or " <Damaged>" for a key
// that is not live.
void putNameLine(LineSink& sink, std::u16string_view path, const std::u16string_view* name, KeyKind kind) {
  std::u16string& text = sink.out.text;
  text.append(path);
  if (name != nullptr) {
    text.push_back(u'\\');
    text.append(*name);
  }
  if (kind != KeyKind::Live) text.append(isDamagedKind(kind) ? u" <Damaged>" : u" <Deleted>");
  text.push_back(u'\n');
  listingTextAdded(sink.out);
  passOn(sink);
}

}  // namespace

void endKey(NamesForm& form, FormSink& sink, bool selected) {
  if (!selected) return;
  putNameLine(sink.sink, form.path, nullptr, form.kind);
  if (!form.partsLine.empty()) {
    std::u16string& text = sink.sink.out.text;
    text.append(form.partsLine);
    text.push_back(u'\n');
    listingTextAdded(sink.sink.out);
    passOn(sink.sink);
  }
}

void putAccessError(NamesForm& /*form*/, FormSink& sink, std::u16string_view path) {
  std::u16string& text = sink.sink.out.text;
  text.append(u"Error: ");
  text.append(path);
  text.push_back(u'\n');
  listingTextAdded(sink.sink.out);
  passOn(sink.sink);
}

void putSubkeyNameLine(LineSink& sink, std::u16string_view parentPath, const SubkeyRecord& subkey) {
  // damaged counts only together with deleted: a record with damaged set but deleted clear is
  // named as live, without a suffix.
  const KeyKind kind = !subkey.deleted ? KeyKind::Live : subkey.damaged ? KeyKind::Damaged : KeyKind::Deleted;
  putNameLine(sink, parentPath, &subkey.name, kind);
}
