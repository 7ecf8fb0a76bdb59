#pragma once
// What every output form of a key's own lines shares: which form the run writes, what a key
// begins with, and where its bytes go. Each form is a file of its own (form_blocks, form_names,
// form_json, form_reg) with the same functions on its own state:
//   beginKey(form, sink, head)                  a key's lines start
//   addValue(form, sink, value, search) -> name a value is offered (held until settled); its
//                                               display name, and its data search text when
//                                               `search` is not null
//   settleValue(form, sink, value, keep)        the value offered last is kept or dropped
//   selectKey(form, sink)                       the key will be written
//   endKey(form, sink, selected)                the key's lines are written if it is selected
//   putAccessError(form, sink, path)            the line of a key that could not be opened
//   listsValues(form)                           false: a selected key's values are not read
// key_lines decides what is written; the forms only say how. A new form adds its file, a case
// here and in key_lines' one switch, and its state in KeyComposer.
#include <cstdint>
#include <string>
#include <string_view>

#include "listing/line_sink.h"
#include "listing/listing_options.h"
#include "listing/value_render.h"
#include "platform/registry_types.h"
#include "registry/records.h"

struct ListingContext;

enum class KeyForm : std::uint8_t {
  Blocks,  ///< a block of lines per key: its header, then its value lines
  Names,   ///< the key's full path only ("/b")
  Json,    ///< one JSON object per key, one line each ("/j")
  RegFile, ///< a registry editor file ("/x")
};

[[nodiscard]] inline KeyForm keyFormOf(const ListingOptions& options) {
  if (options.jsonLines) return KeyForm::Json;
  if (options.regFile) return KeyForm::RegFile;
  return options.keyNamesOnly ? KeyForm::Names : KeyForm::Blocks;
}

enum class KeyKind : std::uint8_t {
  Live,
  Deleted,       ///< found in the hive's unused space ("/u")
  Unassociated,  ///< the block of deleted records that no key claimed
  Damaged,       ///< found in a part of the hive that could not be read: not known to be deleted
  DamagedParts,  ///< the block of the records found in damaged parts
};

/// A block of what no key lists: no time, no class.
[[nodiscard]] inline bool isLeftOverKind(KeyKind kind) {
  return kind == KeyKind::Unassociated || kind == KeyKind::DamagedParts;
}
[[nodiscard]] inline bool isDamagedKind(KeyKind kind) {
  return kind == KeyKind::Damaged || kind == KeyKind::DamagedParts;
}

/// What a key's lines begin with: its full path as shown, its kind and its query.
struct KeyHead {
  std::u16string_view path;
  KeyKind kind;
  const KeyInfo& info;
};

/// The run's facts a form writes by (its options, the local time offset, whether a block was
/// written), and where its bytes go.
struct FormSink {
  ListingContext& listing;
  LineSink& sink;
};

/// Whether parts of the key could not be read (its subkeys or its values): told in its lines.
[[nodiscard]] inline bool partsUnreadable(const KeyHead& head) {
  return head.info.subkeysIncomplete || head.info.valuesIncomplete;
}

/// The line that follows such a key's own lines with "/e" (empty when none does): "Error: ", its
/// path and the text of the run's language.
inline void setPartsUnreadableLine(const ListingOptions& o, const KeyHead& head, std::u16string& line) {
  line.clear();
  if (!o.showAccessErrors || !partsUnreadable(head)) return;
  line.append(u"Error: ");
  line.append(head.path);
  line.append(o.partsUnreadableText);
}

/// The name a value is shown and sorted by (shownValueName).
[[nodiscard]] inline std::u16string_view displayNameOf(const ValueRecord& value) { return shownValueName(value.name); }
