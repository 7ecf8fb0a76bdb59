/*
 * Builds one key's JSON line in record.bytes and passes it to the sink in parts. A record is
 * begun, takes its values, is released once the key is selected, and is then ended. Unsorted,
 * bytes leave as they accumulate after the release; sorted, they all stay until endJsonRecord,
 * which picks the value objects out by their recorded offsets.
 */
#include "listing/json_key.h"

namespace {

// Held bytes are handed over in pieces of about this size, so that the sink's buffer, not this
// one, holds a long line, and the writer takes it from there as it grows.
constexpr std::size_t kHandOverBytes = 1u << 16;

void handOver(JsonKeyRecord& record, LineSink& sink) {
  appendListingBytes(sink.out, record.bytes);
  record.bytes.clear();
  passOn(sink);
}

}  // namespace

void beginJsonRecord(JsonKeyRecord& record, const JsonKeyHead& head, bool sorting) {
  record.bytes.clear();
  record.released = false;
  record.sorting = sorting;
  record.valueCount = 0;
  record.names.clear();
  record.entries.clear();
  record.liveEntries = 0;
  appendJsonKeyHead(head, record.bytes);
  record.valuesStart = record.bytes.size();
}

void addJsonValue(JsonKeyRecord& record, const ValueRecord& value, std::u16string_view displayName,
                  LineSink& sink) {
  if (record.sorting) {
    ValueEntry entry{.lineOffset = record.bytes.size(), .nameOffset = record.names.size()};
    appendJsonValue(value.type, value.name, value.data, value.dataRecovered, value.deleted, record.bytes);
    record.names.append(displayName);
    entry.lineLength = record.bytes.size() - entry.lineOffset;
    entry.nameLength = displayName.size();
    record.entries.push_back(entry);
    if (!value.deleted) ++record.liveEntries;
    ++record.valueCount;
    return;
  }
  // The comma goes before each value but the first: the first sees a count of 0, the second 1.
  if (record.valueCount++ > 0) record.bytes.push_back(',');
  appendJsonValue(value.type, value.name, value.data, value.dataRecovered, value.deleted, record.bytes);
  if (record.released && record.bytes.size() >= kHandOverBytes) handOver(record, sink);
}

void releaseJsonRecord(JsonKeyRecord& record, LineSink& sink) {
  if (record.released) return;
  record.released = true;
  if (!record.sorting) handOver(record, sink);
}

void endJsonRecord(JsonKeyRecord& record, LineSink& sink) {
  if (record.sorting) {
    sortValueEntries(record.entries, record.liveEntries, record.names);
    const std::string_view held = record.bytes;
    appendListingBytes(sink.out, held.substr(0, record.valuesStart));
    for (std::size_t i = 0; i < record.entries.size(); ++i) {
      // The held objects were stored without commas, as their final neighbours were not yet known.
      if (i > 0) appendListingBytes(sink.out, ",");
      appendListingBytes(sink.out, held.substr(record.entries[i].lineOffset, record.entries[i].lineLength));
    }
    // The sorted pieces are already out; without this, handOver would send the unsorted objects
    // again. held points into bytes and must not be used past here.
    record.bytes.clear();
  }
  appendJsonKeyEnd(record.bytes);
  handOver(record, sink);
}
