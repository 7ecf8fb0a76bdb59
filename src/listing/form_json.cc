#include "listing/form_json.h"

#include "listing/context.h"
#include "listing/json_record.h"

namespace {

// Held bytes are passed on in pieces of about this size, so that the sink's buffer, not this
// one, holds a long line, and the writer takes it from there as it grows.
constexpr std::size_t kPassBytes = 1u << 16;

void passHeld(JsonForm& form, LineSink& sink) {
  appendListingBytes(sink.out, form.bytes);
  form.bytes.clear();
  passOn(sink);
}

JsonMark markOf(const ValueRecord& value) {
  if (!value.deleted) return JsonMark::None;
  return value.damaged ? JsonMark::Damaged : JsonMark::Deleted;
}

}  // namespace

void beginKey(JsonForm& form, FormSink& sink, const KeyHead& head) {
  const ListingOptions& o = sink.listing.options;
  form.bytes.clear();
  form.released = false;
  form.sorting = o.sortValueNames;
  form.valueCount = 0;
  form.names.clear();
  form.entries.clear();
  form.liveEntries = 0;
  const bool leftOver = isLeftOverKind(head.kind);
  const JsonMark mark = head.kind == KeyKind::Live ? JsonMark::None
                        : isDamagedKind(head.kind) ? JsonMark::Damaged
                                                   : JsonMark::Deleted;
  const JsonKeyHead json{.path = head.path,
                         .hasModified = !leftOver,
                         .modified = head.info.lastWriteTime,
                         .className = leftOver ? std::u16string_view() : std::u16string_view(head.info.className),
                         .mark = mark,
                         .hive = o.hivePath,
                         .incomplete = partsUnreadable(head)};
  appendJsonKeyHead(json, form.bytes);
  form.valuesStart = form.bytes.size();
}

// A value's object is made only once it is kept: offering it makes only its search text.
std::u16string_view addValue(JsonForm& form, FormSink& /*sink*/, const ValueRecord& value, std::u16string* search) {
  if (search != nullptr) {
    form.dataText.clear();
    renderData(value.type, value.data, form.dataText, search);
  }
  return displayNameOf(value);
}

void settleValue(JsonForm& form, FormSink& sink, const ValueRecord& value, bool keep) {
  if (!keep) return;
  if (form.sorting) {
    const std::u16string_view displayName = displayNameOf(value);
    ValueEntry entry{.lineOffset = form.bytes.size(), .nameOffset = form.names.size()};
    appendJsonValue(value.type, value.name, value.data, value.dataRecovered, markOf(value), form.bytes);
    form.names.append(displayName);
    entry.lineLength = form.bytes.size() - entry.lineOffset;
    entry.nameLength = displayName.size();
    form.entries.push_back(entry);
    if (!value.deleted) ++form.liveEntries;
    ++form.valueCount;
    return;
  }
  if (form.valueCount++ > 0) form.bytes.push_back(',');
  appendJsonValue(value.type, value.name, value.data, value.dataRecovered, markOf(value), form.bytes);
  if (form.released && form.bytes.size() >= kPassBytes) passHeld(form, sink.sink);
}

// What is held goes to the sink (unless sorting), and so will every later value.
void selectKey(JsonForm& form, FormSink& sink) {
  if (form.released) return;
  form.released = true;
  if (!form.sorting) passHeld(form, sink.sink);
}

// Closes the record and writes the rest of it (every value, in order, with "/o"). A record that
// is not selected is simply dropped by the next beginKey.
void endKey(JsonForm& form, FormSink& sink, bool selected) {
  if (!selected) return;
  LineSink& out = sink.sink;
  if (form.sorting) {
    sortValueEntries(form.entries, form.liveEntries, form.names);
    const std::string_view held = form.bytes;
    appendListingBytes(out.out, held.substr(0, form.valuesStart));
    for (std::size_t i = 0; i < form.entries.size(); ++i) {
      if (i > 0) appendListingBytes(out.out, ",");
      appendListingBytes(out.out, held.substr(form.entries[i].lineOffset, form.entries[i].lineLength));
    }
    form.bytes.clear();
  }
  appendJsonKeyEnd(form.bytes);
  passHeld(form, out);
}

void putAccessError(JsonForm& form, FormSink& sink, std::u16string_view path) {
  form.bytes.clear();
  appendJsonKeyError(path, form.bytes);
  passHeld(form, sink.sink);
}
