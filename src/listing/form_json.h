#pragma once
// JSON Lines ("/j"): one object per key, one line each, with the key's values in an array.
// Until the key is known to be written (a value may still select it) its bytes are held; from
// then on they go to the sink as they come, so a key with a great many values costs no more
// memory than a short one. With "/o" the values are held until all are read, since their order
// is known only then.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "listing/key_form.h"
#include "listing/value_render.h"

struct JsonForm {
  std::string bytes;                ///< composed and not yet handed to the sink
  bool released = false;            ///< the key will be written: bytes may go to the sink
  bool sorting = false;             ///< "/o": values are held and put in order at the end
  std::size_t valueCount = 0;       ///< values added so far
  std::u16string names;             ///< "/o": the display names of the values
  std::vector<ValueEntry> entries;  ///< "/o": where each value object lies in `bytes`, its name in `names`
  std::size_t liveEntries = 0;      ///< "/o": entries of live values, which come first
  std::size_t valuesStart = 0;      ///< "/o": where the first value object starts in `bytes`
  std::u16string dataText;          ///< data text nobody sees, made for its search text
};

void beginKey(JsonForm& form, FormSink& sink, const KeyHead& head);
std::u16string_view addValue(JsonForm& form, FormSink& sink, const ValueRecord& value, std::u16string* search);
void settleValue(JsonForm& form, FormSink& sink, const ValueRecord& value, bool keep);
void selectKey(JsonForm& form, FormSink& sink);
void endKey(JsonForm& form, FormSink& sink, bool selected);
void putAccessError(JsonForm& form, FormSink& sink, std::u16string_view path);
inline constexpr bool listsValues(const JsonForm& /*form*/) { return true; }
