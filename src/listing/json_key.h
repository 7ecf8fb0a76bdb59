#pragma once
// One key's JSON record while the walk reads its values. Until the key is known to be written
// (a value may still select it) its bytes are held; from then on they go to the sink as they
// come, so a key with a great many values costs no more memory than a short one. With "/o" the
// values are held until all are read, since their order is known only then.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "listing/json_record.h"
#include "listing/value_render.h"
#include "listing/line_sink.h"
#include "registry/records.h"

struct JsonKeyRecord {
  std::string bytes;                ///< composed and not yet handed to the sink
  bool released = false;            ///< the key will be written: bytes may go to the sink
  bool sorting = false;             ///< "/o": values are held and put in order at the end
  std::size_t valueCount = 0;       ///< values added so far
  std::u16string names;             ///< "/o": the display names of the values
  std::vector<ValueEntry> entries;  ///< "/o": where each value object lies in `bytes`, its name in `names`
  std::size_t liveEntries = 0;      ///< "/o": entries of live values, which come first
  std::size_t valuesStart = 0;      ///< "/o": where the first value object starts in `bytes`
};

/// Starts a key's record with its head; `sorting` for "/o".
void beginJsonRecord(JsonKeyRecord& record, const JsonKeyHead& head, bool sorting);

/// Adds one value; `displayName` is the name "/o" sorts by ("(@)" for the default value).
void addJsonValue(JsonKeyRecord& record, const ValueRecord& value, std::u16string_view displayName,
                  LineSink& sink);

/// The key will be written: what is held goes to the sink (unless sorting), and so will every
/// later value.
void releaseJsonRecord(JsonKeyRecord& record, LineSink& sink);

/// Closes the record and writes the rest of it (every value, in order, with "/o"). Only for a
/// released record; one that is not is simply dropped by the next beginJsonRecord.
void endJsonRecord(JsonKeyRecord& record, LineSink& sink);
