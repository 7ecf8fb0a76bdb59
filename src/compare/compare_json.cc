#include "compare/compare_json.h"

#include <string>

#include "listing/context.h"
#include "listing/json_record.h"
#include "listing/json_text.h"

namespace {

const char* changeText(Change change) {
  switch (change) {
    case Change::Added: return "\"added\"";
    case Change::Removed: return "\"removed\"";
    case Change::Changed: break;
  }
  return "\"changed\"";
}

void appendValueFields(const HeldKey& key, std::int64_t index, std::string& out) {
  const ValueRecord value = valueRecordOf(key, index);
  appendJsonValueFields(value.type, value.data, true, out);
}

// The value object of the listing's records for value `index` of `key`, without its closing brace.
void appendValueOpen(const HeldKey& key, std::int64_t index, std::string& out) {
  out.append("{\"name\":");
  appendJsonString(valueRecordOf(key, index).name, out);
  out.push_back(',');
  appendValueFields(key, index, out);
}

// `type`, `data` and, when needed, `raw` of value `index` of `key`, as an object; its `name` first
// when `named` (the current's differs in case).
void appendBefore(const HeldKey& key, std::int64_t index, bool named, std::string& out) {
  if (named) {
    appendValueOpen(key, index, out);
  } else {
    out.push_back('{');
    appendValueFields(key, index, out);
  }
  out.push_back('}');
}

// {"path":…,"error":…,"side":…} and a line feed.
void appendErrorRecord(CompareSide side, std::u16string_view fullPath, KeyError error, std::string& out) {
  if (error == KeyError::NotOpened) {
    // As the listing writes it, the side added.
    appendJsonKeyErrorFields(fullPath, out);
  } else {
    out.append("{\"path\":");
    appendJsonString(fullPath, out);
    out.append(",\"error\":\"parts could not be read\"");
  }
  out.append(side == CompareSide::Current ? ",\"side\":\"current\"}\n" : ",\"side\":\"baseline\"}\n");
}

}  // namespace

void writeJsonChange(CompareContext& compare, const KeyChange& change) {
  ListingContext& listing = compare.listing;
  const ListingOptions& o = listing.options;
  const bool removed = change.change == Change::Removed;
  const HeldKey& key = removed ? *change.base : *change.current;
  std::string out;
  out.append("{\"path\":");
  appendJsonString(key.fullPath, out);
  out.append(",\"change\":");
  out.append(changeText(change.change));
  out.append(",\"modified\":");
  appendJsonTime(key.info.lastWriteTime, out);
  if (!key.info.className.empty()) {
    out.append(",\"class\":");
    appendJsonString(key.info.className, out);
  }
  if (!o.hivePath.empty()) {
    out.append(",\"hive\":");
    appendJsonString(o.hivePath, out);
  }
  // Left out for a mount that the baseline folder does not hold: there is no file to name.
  if (!compare.baselinePath.empty()) {
    out.append(",\"baseline\":");
    appendJsonString(compare.baselinePath, out);
  }
  if (change.change == Change::Changed && (change.timeDiffers || change.classDiffers || change.caseDiffers)) {
    const HeldKey& base = *change.base;
    out.append(",\"before\":{");
    bool first = true;
    const auto field = [&](std::string_view name) {
      if (!first) out.push_back(',');
      first = false;
      out.append(name);
    };
    if (change.timeDiffers) {
      field("\"modified\":");
      appendJsonTime(base.info.lastWriteTime, out);
    }
    if (change.classDiffers) {
      field("\"class\":");
      if (base.info.className.empty()) {
        out.append("null");
      } else {
        appendJsonString(base.info.className, out);
      }
    }
    if (change.caseDiffers) {
      field("\"path\":");
      appendJsonString(base.fullPath, out);
    }
    out.push_back('}');
  }
  out.append(",\"values\":[");
  for (std::size_t i = 0; i < change.values.size(); ++i) {
    const ValueChange& v = change.values[i];
    if (i > 0) out.push_back(',');
    if (v.current >= 0) {
      appendValueOpen(*change.current, v.current, out);
    } else {
      appendValueOpen(*change.base, v.base, out);
    }
    out.append(",\"change\":");
    out.append(changeText(v.change));
    if (v.change == Change::Changed) {
      out.append(",\"before\":");
      const bool renamed = valueRecordOf(*change.base, v.base).name != valueRecordOf(*change.current, v.current).name;
      appendBefore(*change.base, v.base, renamed, out);
    }
    out.push_back('}');
  }
  out.append("]}\n");
  // The error records of the key's sides follow its record, as the text's lines end its block.
  if (change.basePartsUnread) appendErrorRecord(CompareSide::Baseline, change.base->fullPath, KeyError::PartsUnread, out);
  if (change.currentPartsUnread) {
    appendErrorRecord(CompareSide::Current, change.current->fullPath, KeyError::PartsUnread, out);
  }
  appendListingBytes(compare.sink.out, out);
  passOn(compare.sink);
}

void writeJsonError(CompareContext& compare, CompareSide side, std::u16string_view fullPath, KeyError error) {
  std::string out;
  appendErrorRecord(side, fullPath, error, out);
  appendListingBytes(compare.sink.out, out);
  passOn(compare.sink);
}
