#pragma once
// One key's own lines: its key block (or its name line, or its JSON record) and its access-error
// line, composed from an open, queried key and handed to the context's writer. The walk uses it
// on its own thread; a parallel listing uses one per thread, each over its own source and writer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "listing/grow_buffer.h"
#include "listing/json_key.h"
#include "listing/value_render.h"
#include "platform/registry_types.h"
#include "registry/source.h"

struct ListingContext;

enum class KeyKind : std::uint8_t {
  Live,
  Deleted,       ///< found in the hive's unused space ("/u")
  Unassociated,  ///< the block of deleted records that no key claimed
};

// Buffers shared by every key one thread lists: a key uses them only before the next key is
// listed, so one set serves the whole tree.
struct KeyComposer {
  explicit KeyComposer(ListingContext& state) : run(state) {}
  ListingContext& run;
  std::size_t rootLength = 0;
  std::u16string fullPath;    ///< rootName, then "\" and the key path below the root
  std::u16string line;        ///< the line being composed
  std::u16string subject;     ///< keySearchSubject
  std::u16string searchText;  ///< dataSearchText of the current value
  std::u16string scratch;     ///< data text nobody will see (key-names-only mode); sorted lines
  std::u16string block;       ///< the key's whole block: its lines joined by line feeds
  std::vector<ValueEntry> entries;
  JsonKeyRecord record;       ///< "/j": the key's record
  std::string jsonLine;       ///< "/j": a record composed whole
  KeyInfo info;               ///< the key's query
  /// The writer collects (SinkKind::Collect): blocks are composed at the end of its text.
  bool composeInPlace = false;
  GrowBuffer<char16_t> valueName;
  GrowBuffer<std::byte> data;
};

/// The key path of `fullPath` below the root (empty for the root).
[[nodiscard]] std::u16string_view keyPathOf(const KeyComposer& w);

/// The "Error:" line (or record) of the key at `fullPath`, when access errors are shown.
void writeAccessError(KeyComposer& w);

/// The own lines of the open `key` at `fullPath`, whose query is in `info`, as the filters decide.
void listOwnLines(KeyComposer& w, KeyHandle key, KeyKind kind);
