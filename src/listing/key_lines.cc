#include "listing/key_lines.h"

#include "listing/context.h"
#include "listing/enumerate.h"
#include "listing/filters.h"
#include "listing/modified_time.h"
#include "listing/reg_text.h"

std::u16string_view keyPathOf(const KeyComposer& composer) {
  const std::u16string_view full = composer.fullPath;
  return full.size() > composer.rootLength ? full.substr(composer.rootLength + 1) : std::u16string_view();
}

void writeAccessError(KeyComposer& composer) {
  ListingContext& listing = composer.listing;
  if (!listing.options.showAccessErrors) return;
  if (listing.options.jsonLines) {
    composer.jsonLine.clear();
    appendJsonKeyError(composer.fullPath, composer.jsonLine);
    appendListingBytes(composer.sink.out, composer.jsonLine);
    passOn(composer.sink);
    return;
  }
  if (listing.options.regFile) {
    // A comment, which an import passes over, and the empty line that ends every key.
    std::u16string& line = composer.line;
    line.assign(u"; Error: ");
    line.append(composer.fullPath);
    line.append(u"\n\n");
    appendListingText(composer.sink.out, line);
    passOn(composer.sink);
    return;
  }
  const bool blocks = !listing.options.keyNamesOnly;
  std::u16string& line = composer.line;
  line.clear();
  if (blocks && listing.blockWritten) line.push_back(u'\n');
  line.append(u"Error: ");
  line.append(composer.fullPath);
  line.push_back(u'\n');
  appendListingText(composer.sink.out, line);
  passOn(composer.sink);
  if (blocks) listing.blockWritten = true;
}

namespace {

// The name a value is shown and sorted by: "(@)" for the default value.
std::u16string_view displayNameOf(const ValueRecord& value) {
  return value.name.empty() ? std::u16string_view(u"(@)") : value.name;
}

// Whether a value passes the filters when no value line is made for it: its data search text, if
// the search needs one, is made apart.
bool passesWithoutLine(KeyComposer& composer, const ValueRecord& value, bool keyNameMatch, std::u16string* search) {
  const ListingOptions& o = composer.listing.options;
  if (!valueFilterActive(o)) return true;
  if (search != nullptr) {
    composer.scratch.clear();
    renderData(value.type, value.data, composer.scratch, search);
  }
  return valuePasses(o, keyNameMatch, displayNameOf(value), typeClassOf(value.type), composer.searchText);
}

// Where the key's block is composed: in place at the end of the sink's text, which saves a copy
// of every block; a key that is not selected is cut off again.
std::u16string& blockOf(KeyComposer& composer) { return composer.sink.out.text; }

// Reads the key's values and appends to the block those to be written, each after a line feed;
// sets `selected` when a value passes the filters. Entries are kept only when lines will be
// sorted; `liveEntries` counts those of live values, which come first. A deleted value of a live
// key is read only once the key is selected, and never selects it: a live key is written with
// "/u" exactly when it is without it, so "/u" only ever adds lines marked as deleted. With "/j"
// the values go to the key's record instead, released to the sink once the key is selected.
void readValues(KeyComposer& composer, KeyHandle key, KeyKind kind, bool keyNameMatch, bool& selected,
                std::size_t& liveEntries) {
  ListingContext& listing = composer.listing;
  const ListingOptions& o = listing.options;
  const bool live = kind == KeyKind::Live;
  const bool filtering = valueFilterActive(o);
  std::u16string& block = blockOf(composer);
  (void)forEachValue(listing.source, key, composer.info, composer.valueName, composer.data, [&](const ValueRecord& value) {
    const bool deletedOfLive = value.deleted && live;
    if (deletedOfLive && (o.keyNamesOnly || !selected)) return false;  // the rest are deleted too
    composer.searchText.clear();
    // Data that could not be read back has nothing for the data search to find.
    std::u16string* const search = o.inData && value.dataRecovered ? &composer.searchText : nullptr;

    if (o.keyNamesOnly) {
      // No value line is ever written here: only whether one value passes matters.
      if (passesWithoutLine(composer, value, keyNameMatch, search)) {
        selected = true;
        return false;
      }
      return true;
    }
    if (o.jsonLines) {
      const bool passes = passesWithoutLine(composer, value, keyNameMatch, search);
      if (passes || o.allValuesOfKey) addJsonValue(composer.record, value, displayNameOf(value), composer.sink);
      if (passes && !deletedOfLive && !selected) {
        selected = true;
        releaseJsonRecord(composer.record, composer.sink);
      }
      return true;
    }

    if (o.regFile) {
      const bool passes = passesWithoutLine(composer, value, keyNameMatch, search);
      if (passes || o.allValuesOfKey) {
        const std::size_t mark = block.size();
        appendRegValueLine(value.name, value.type, value.data, block);
        if (o.sortValueNames) {
          const std::u16string_view name = displayNameOf(value);
          composer.entries.push_back({.lineOffset = mark, .lineLength = block.size() - mark,
                                      .nameOffset = composer.names.size(), .nameLength = name.size()});
          composer.names.append(name);
          ++liveEntries;
        }
      }
      if (passes) selected = true;
      return true;
    }

    const std::size_t mark = block.size();
    block.push_back(u'\n');
    const ValueEntry entry = appendValueLine(value, o.omitExtraInfo, block, search);
    const bool passes =
        !filtering || valuePasses(o, keyNameMatch, nameOf(entry, block), typeClassOf(value.type), composer.searchText);
    if (passes || o.allValuesOfKey) {
      if (o.sortValueNames) {
        composer.entries.push_back(entry);
        if (!value.deleted) ++liveEntries;
      }
    } else {
      block.resize(mark);
    }
    if (passes && !deletedOfLive) selected = true;
    return true;
  });
}

// Puts the value lines that follow the header (from `headerEnd` on) into "/o" order; the first
// `liveEntries` are the live values.
void sortValueLines(KeyComposer& composer, std::size_t headerEnd, std::size_t liveEntries) {
  std::u16string& block = blockOf(composer);
  sortValueEntries(composer.entries, liveEntries, block);
  composer.scratch.clear();
  for (const ValueEntry& entry : composer.entries) {
    composer.scratch.push_back(u'\n');
    composer.scratch.append(lineOf(entry, block));
  }
  block.resize(headerEnd);
  block.append(composer.scratch);
}

// "/x": "[path]", the value lines (each ending in a line feed), and the empty line that ends the
// key. No empty line goes before it, so blockWritten stays as it is.
void listRegFileKey(KeyComposer& composer, KeyHandle key, KeyKind kind, bool keyNameMatch, bool selected) {
  std::u16string& block = blockOf(composer);
  const std::size_t start = block.size();
  appendRegKeyLine(composer.fullPath, block);
  const std::size_t headerEnd = block.size();
  std::size_t liveEntries = 0;
  composer.names.clear();
  if (composer.info.valueCount > 0) readValues(composer, key, kind, keyNameMatch, selected, liveEntries);
  if (!selected) {
    block.resize(start);
    return;
  }
  if (composer.entries.size() > 1) {
    sortValueEntries(composer.entries, liveEntries, composer.names);
    composer.scratch.clear();
    for (const ValueEntry& entry : composer.entries) composer.scratch.append(lineOf(entry, block));
    block.resize(headerEnd);
    block.append(composer.scratch);
  }
  block.push_back(u'\n');
  listingTextAdded(composer.sink.out);
  passOn(composer.sink);
}

}  // namespace

// The key's own lines: its key block, or its name line in key-names-only mode. The block is
// composed whole in the sink's text, and converted with the blocks before and after it; the
// header goes first because everything in it is known before any value is read.
void listOwnLines(KeyComposer& composer, KeyHandle key, KeyKind kind) {
  ListingContext& listing = composer.listing;
  const ListingOptions& o = listing.options;
  const KeyInfo& info = composer.info;

  bool keyNameMatch = false;
  if (o.inKeyNames) {
    composer.subject.clear();
    appendKeySearchSubject(o, keyPathOf(composer), composer.fullPath, composer.subject);
    keyNameMatch = keyNameMatches(o, composer.subject);
  }
  bool selected = keyNameHit(o, keyNameMatch);
  const bool live = kind == KeyKind::Live;
  std::size_t liveEntries = 0;
  composer.entries.clear();
  if (o.keyNamesOnly) {
    if (!selected && info.valueCount > 0) readValues(composer, key, kind, keyNameMatch, selected, liveEntries);
    if (!selected) return;
    std::u16string& line = composer.line;
    line.assign(composer.fullPath);
    if (!live) line.append(u" <Deleted>");
    line.push_back(u'\n');
    appendListingText(composer.sink.out, line);
    passOn(composer.sink);
    return;
  }

  if (o.jsonLines) {
    const bool unassociated = kind == KeyKind::Unassociated;
    const JsonKeyHead head{.path = composer.fullPath,
                           .hasModified = !unassociated,
                           .modified = info.lastWriteTime,
                           .className = unassociated ? std::u16string_view() : std::u16string_view(info.className),
                           .deleted = !live,
                           .hive = o.hivePath};
    beginJsonRecord(composer.record, head, o.sortValueNames);
    if (selected) releaseJsonRecord(composer.record, composer.sink);
    if (info.valueCount > 0) readValues(composer, key, kind, keyNameMatch, selected, liveEntries);
    if (selected) endJsonRecord(composer.record, composer.sink);
    passOn(composer.sink);
    return;
  }

  if (o.regFile) {
    listRegFileKey(composer, key, kind, keyNameMatch, selected);
    return;
  }

  std::u16string& block = blockOf(composer);
  const std::size_t start = block.size();
  if (listing.blockWritten) block.push_back(u'\n');  // the empty line between blocks
  block.push_back(u'[');
  block.append(composer.fullPath);
  block.push_back(u']');
  if (!live) block.append(u"\n<Deleted>");
  if (!o.omitExtraInfo && kind != KeyKind::Unassociated) {
    block.append(u"\n<Modified> ");
    appendModifiedText(info.lastWriteTime, listing.localOffset, block);
    if (!info.className.empty()) {
      block.append(u"\n<Class> ");
      block.append(info.className);
    }
  }
  const std::size_t headerEnd = block.size();
  if (info.valueCount > 0) readValues(composer, key, kind, keyNameMatch, selected, liveEntries);
  if (!selected) {
    block.resize(start);
    return;
  }
  if (composer.entries.size() > 1) sortValueLines(composer, headerEnd, liveEntries);
  block.push_back(u'\n');
  listingTextAdded(composer.sink.out);
  passOn(composer.sink);
  listing.blockWritten = true;
}
