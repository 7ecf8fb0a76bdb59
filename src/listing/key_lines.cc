#include "listing/key_lines.h"

#include "listing/context.h"
#include "listing/enumerate.h"
#include "listing/filters.h"
#include "listing/modified_time.h"

std::u16string_view keyPathOf(const KeyComposer& w) {
  const std::u16string_view full = w.fullPath;
  return full.size() > w.rootLength ? full.substr(w.rootLength + 1) : std::u16string_view();
}

void writeAccessError(KeyComposer& w) {
  ListingContext& run = w.run;
  if (!run.options.showAccessErrors) return;
  if (run.options.jsonLines) {
    w.jsonLine.clear();
    appendJsonKeyError(w.fullPath, w.jsonLine);
    writeBytes(run.writer, w.jsonLine);
    return;
  }
  const bool blocks = !run.options.keyNamesOnly;
  if (blocks && run.blockWritten) writeLine(run.writer, u"");
  w.line.assign(u"Error: ");
  w.line.append(w.fullPath);
  writeLine(run.writer, w.line);
  if (blocks) run.blockWritten = true;
}

namespace {

// Where the key's block is composed: in place at the end of a collecting writer's text, which
// saves a copy of every block, or in the composer's own buffer.
std::u16string& blockOf(KeyComposer& w) { return w.composeInPlace ? w.run.writer.pending : w.block; }

// The name a value is shown and sorted by: "(@)" for the default value.
std::u16string_view displayNameOf(const ValueRecord& value) {
  return value.name.empty() ? std::u16string_view(u"(@)") : value.name;
}

// Whether a value passes the filters when no value line is made for it: its data search text, if
// the search needs one, is made apart.
bool passesWithoutLine(KeyComposer& w, const ValueRecord& value, bool keyNameMatch, std::u16string* search) {
  const ListingOptions& o = w.run.options;
  if (!valueFilterActive(o)) return true;
  if (search != nullptr) {
    w.scratch.clear();
    renderData(value.type, value.data, w.scratch, search);
  }
  return valuePasses(o, keyNameMatch, displayNameOf(value), typeClassOf(value.type), w.searchText);
}

// Reads the key's values and appends to `w.block` those to be written, each after a line feed;
// sets `selected` when a value passes the filters. Entries are kept only when lines will be
// sorted; `liveEntries` counts those of live values, which come first. A deleted value of a live
// key is read only once the key is selected, and never selects it: a live key is written with
// "/u" exactly when it is without it, so "/u" only ever adds lines marked as deleted. With "/j"
// the values go to the key's record instead, released to the writer once the key is selected.
void readValues(KeyComposer& w, KeyHandle key, KeyKind kind, bool keyNameMatch, bool& selected, std::size_t& liveEntries) {
  ListingContext& run = w.run;
  const ListingOptions& o = run.options;
  const bool live = kind == KeyKind::Live;
  const bool filtering = valueFilterActive(o);
  (void)forEachValue(run.source, key, w.info, w.valueName, w.data, [&](const ValueRecord& value) {
    const bool deletedOfLive = value.deleted && live;
    if (deletedOfLive && (o.keyNamesOnly || !selected)) return false;  // the rest are deleted too
    w.searchText.clear();
    // Data that could not be read back has nothing for the data search to find.
    std::u16string* const search = o.inData && value.dataRecovered ? &w.searchText : nullptr;

    if (o.keyNamesOnly) {
      // No value line is ever written here: only whether one value passes matters.
      if (passesWithoutLine(w, value, keyNameMatch, search)) {
        selected = true;
        return false;
      }
      return true;
    }
    if (o.jsonLines) {
      const bool passes = passesWithoutLine(w, value, keyNameMatch, search);
      if (passes || o.allValuesOfKey) addJsonValue(w.record, value, displayNameOf(value), run.writer);
      if (passes && !deletedOfLive && !selected) {
        selected = true;
        releaseJsonRecord(w.record, run.writer);
      }
      return true;
    }

    std::u16string& block = blockOf(w);
    const std::size_t mark = block.size();
    block.push_back(u'\n');
    const ValueEntry entry = appendValueLine(value, o.omitExtraInfo, block, search);
    const bool passes =
        !filtering || valuePasses(o, keyNameMatch, nameOf(entry, block), typeClassOf(value.type), w.searchText);
    if (passes || o.allValuesOfKey) {
      if (o.sortValueNames) {
        w.entries.push_back(entry);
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
void sortValueLines(KeyComposer& w, std::size_t headerEnd, std::size_t liveEntries) {
  std::u16string& block = blockOf(w);
  sortValueEntries(w.entries, liveEntries, block);
  w.scratch.clear();
  for (const ValueEntry& entry : w.entries) {
    w.scratch.push_back(u'\n');
    w.scratch.append(lineOf(entry, block));
  }
  block.resize(headerEnd);
  block.append(w.scratch);
}

}  // namespace

// The key's own lines: its key block, or its name line in key-names-only mode. The block is
// composed whole and handed to the writer at once, so a key costs one write however many lines
// it has; the header goes first because everything in it is known before any value is read.
void listOwnLines(KeyComposer& w, KeyHandle key, KeyKind kind) {
  ListingContext& run = w.run;
  const ListingOptions& o = run.options;

  bool keyNameMatch = false;
  if (o.inKeyNames) {
    w.subject.clear();
    appendKeySearchSubject(o, keyPathOf(w), w.fullPath, w.subject);
    keyNameMatch = keyNameMatches(o, w.subject);
  }
  bool selected = keyNameHit(o, keyNameMatch);
  const bool live = kind == KeyKind::Live;
  std::size_t liveEntries = 0;
  w.entries.clear();
  if (o.keyNamesOnly) {
    if (!selected && w.info.valueCount > 0) readValues(w, key, kind, keyNameMatch, selected, liveEntries);
    if (!selected) return;
    if (live) {
      writeLine(run.writer, w.fullPath);
    } else {
      w.line.assign(w.fullPath);
      w.line.append(u" <Deleted>");
      writeLine(run.writer, w.line);
    }
    return;
  }

  if (o.jsonLines) {
    const bool unassociated = kind == KeyKind::Unassociated;
    const JsonKeyHead head{.path = w.fullPath,
                           .hasModified = !unassociated,
                           .modified = w.info.lastWriteTime,
                           .className = unassociated ? std::u16string_view() : std::u16string_view(w.info.className),
                           .deleted = !live,
                           .hive = o.hivePath};
    beginJsonRecord(w.record, head, o.sortValueNames);
    if (selected) releaseJsonRecord(w.record, run.writer);
    if (w.info.valueCount > 0) readValues(w, key, kind, keyNameMatch, selected, liveEntries);
    if (selected) endJsonRecord(w.record, run.writer);
    return;
  }

  std::u16string& block = blockOf(w);
  const std::size_t start = w.composeInPlace ? block.size() : 0;
  block.resize(start);
  if (run.blockWritten) block.push_back(u'\n');  // the empty line between blocks
  block.push_back(u'[');
  block.append(w.fullPath);
  block.push_back(u']');
  if (!live) block.append(u"\n<Deleted>");
  if (!o.omitExtraInfo && kind != KeyKind::Unassociated) {
    block.append(u"\n<Modified> ");
    appendModifiedText(w.info.lastWriteTime, run.localOffset, block);
    if (!w.info.className.empty()) {
      block.append(u"\n<Class> ");
      block.append(w.info.className);
    }
  }
  const std::size_t headerEnd = block.size();
  if (w.info.valueCount > 0) readValues(w, key, kind, keyNameMatch, selected, liveEntries);
  if (!selected) {
    block.resize(start);
    return;
  }
  if (w.entries.size() > 1) sortValueLines(w, headerEnd, liveEntries);
  if (w.composeInPlace) {
    block.push_back(u'\n');  // as writeLine ends a line
  } else {
    writeLine(run.writer, block);
  }
  run.blockWritten = true;
}

