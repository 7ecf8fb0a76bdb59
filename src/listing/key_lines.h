#pragma once
// One key's own lines: its key block (or its name line, or its JSON record) and its access-error
// line, composed from an open, queried key into the composer's own bytes. The walk uses it on its
// own thread, handing the bytes to the writer; a parallel listing uses one per thread, each over
// its own source, whose bytes the walk writes. What is written is decided here, by the filters;
// how, by the run's form (key_form.h).
#include <cstddef>
#include <string>
#include <string_view>

#include "listing/form_blocks.h"
#include "listing/form_json.h"
#include "listing/form_names.h"
#include "listing/form_reg.h"
#include "listing/grow_buffer.h"
#include "listing/key_form.h"
#include "listing/line_sink.h"
#include "platform/registry_types.h"
#include "registry/source.h"

struct ListingContext;

// Buffers shared by every key one thread lists: a key uses them only before the next key is
// listed, so one set serves the whole tree.
struct KeyComposer {
  explicit KeyComposer(ListingContext& context);
  ListingContext& listing;
  LineSink sink;              ///< where the key's lines go, as bytes
  std::size_t rootLength = 0;
  std::u16string fullPath;    ///< rootName, then "\" and the key path below the root
  std::u16string subject;     ///< keySearchSubject
  std::u16string searchText;  ///< dataSearchText of the current value
  KeyInfo info;               ///< the key's query
  GrowBuffer<char16_t> valueName;
  GrowBuffer<std::byte> data;
  KeyForm form;               ///< the run's; the state of each form follows
  BlocksForm blocks;
  NamesForm names;
  JsonForm json;
  RegForm reg;
};

/// The key path of `fullPath` below the root (empty for the root).
[[nodiscard]] std::u16string_view keyPathOf(const KeyComposer& composer);

/// The "Error:" line (or record) of the key at `fullPath`, when access errors are shown.
void writeAccessError(KeyComposer& composer);

/// The listing meets a part of the hive that could not be read: the lines before it go out (from
/// `sink` and the writer), then the front end is told, the first time only.
void tellDamageMet(ListingContext& listing, LineSink& sink);

/// The own lines of the open `key` at `fullPath`, whose query is in `info`, as the filters decide
/// (its modified time first).
void listOwnLines(KeyComposer& composer, KeyHandle key, KeyKind kind);
