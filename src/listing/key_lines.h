#pragma once
// One key's own lines: its key block (or its name line, or its JSON record) and its access-error
// line, composed from an open, queried key into the composer's own bytes. The walk uses it on its
// own thread, handing the bytes to the writer; a parallel listing uses one per thread, each over
// its own source, whose bytes the walk writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "listing/grow_buffer.h"
#include "listing/json_key.h"
#include "listing/line_sink.h"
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
  explicit KeyComposer(ListingContext& context) : listing(context) {}
  ListingContext& listing;
  LineSink sink;              ///< where the key's lines go, as bytes
  std::size_t rootLength = 0;
  std::u16string fullPath;    ///< rootName, then "\" and the key path below the root
  std::u16string line;        ///< the line being composed
  std::u16string subject;     ///< keySearchSubject
  std::u16string searchText;  ///< dataSearchText of the current value
  std::u16string scratch;     ///< data text nobody will see (key-names-only mode); sorted lines
  std::vector<ValueEntry> entries;
  std::u16string names;       ///< "/x" with "/o": the display names that entries sort by
  JsonKeyRecord record;       ///< "/j": the key's record
  std::string jsonLine;       ///< "/j": an error record
  KeyInfo info;               ///< the key's query
  GrowBuffer<char16_t> valueName;
  GrowBuffer<std::byte> data;
};

/// The key path of `fullPath` below the root (empty for the root).
[[nodiscard]] std::u16string_view keyPathOf(const KeyComposer& composer);

/// The "Error:" line (or record) of the key at `fullPath`, when access errors are shown.
void writeAccessError(KeyComposer& composer);

/// The own lines of the open `key` at `fullPath`, whose query is in `info`, as the filters decide.
void listOwnLines(KeyComposer& composer, KeyHandle key, KeyKind kind);
