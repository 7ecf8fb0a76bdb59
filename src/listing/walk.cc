#include "listing/walk.h"

#include <algorithm>
#include <span>
#include <vector>

#include "listing/context.h"
#include "listing/filters.h"
#include "listing/grow_buffer.h"
#include "listing/modified_time.h"
#include "listing/value_render.h"
#include "text/case_fold.h"

namespace {

enum class KeyKind : std::uint8_t {
  Live,
  Deleted,       ///< found in the hive's unused space ("/u")
  Unassociated,  ///< the block of deleted records that no key claimed
};

// Buffers shared by every visit of one walk. A visit uses the value buffers only before it
// descends, and copies each subkey name into `fullPath` before visiting it, so one set serves
// the whole tree.
struct Walk {
  explicit Walk(ListingContext& state) : run(state) {}
  ListingContext& run;
  std::size_t rootLength = 0;
  std::u16string fullPath;    ///< rootName, then "\" and the key path below the root
  std::u16string line;        ///< the line being composed
  std::u16string subject;     ///< keySearchSubject
  std::u16string searchText;  ///< dataSearchText of the current value
  std::u16string scratch;     ///< data text nobody will see (key-names-only mode); sorted lines
  std::u16string block;       ///< the key's whole block: its lines joined by line feeds
  std::vector<ValueEntry> entries;
  KeyInfo info;
  bool recovering = false;  ///< "/u" on a hive: deleted records are listed too
  DeletedInfo deletedInfo;
  GrowBuffer<char16_t> subkeyName;
  GrowBuffer<char16_t> valueName;
  GrowBuffer<std::byte> data;
};

std::u16string_view keyPathOf(const Walk& w) {
  const std::u16string_view full = w.fullPath;
  return full.size() > w.rootLength ? full.substr(w.rootLength + 1) : std::u16string_view();
}

void writeAccessError(Walk& w) {
  ListingContext& run = w.run;
  if (!run.options.showAccessErrors) return;
  const bool blocks = !run.options.keyNamesOnly;
  if (blocks && run.blockWritten) writeLine(run.writer, u"");
  w.line.assign(u"Error: ");
  w.line.append(w.fullPath);
  writeLine(run.writer, w.line);
  if (blocks) run.blockWritten = true;
}

// Reads the key's live values (or its deleted ones) and appends to `w.block` those to be written,
// each after a line feed; returns whether any value passed the filters. Entries are kept only when
// lines will be sorted. A deleted value's line starts with "<Deleted> ".
bool readValues(Walk& w, KeyHandle key, bool keyNameMatch, bool deleted) {
  ListingContext& run = w.run;
  const ListingOptions& o = run.options;
  const std::uint32_t count = deleted ? w.deletedInfo.valueCount : w.info.valueCount;
  const std::uint32_t maxName = deleted ? w.deletedInfo.maxValueNameLength : w.info.maxValueNameLength;
  const std::uint32_t maxData = deleted ? w.deletedInfo.maxValueDataSize : w.info.maxValueDataSize;
  const std::uint64_t nameCapacity = std::uint64_t{maxName} + 1;
  const std::uint64_t dataCapacity = std::max<std::uint64_t>(std::uint64_t{maxData} + 1, 4);
  // A size that cannot be allocated is treated like a failed query: the key shows no values.
  if (!w.valueName.reserve(nameCapacity) || !w.data.reserve(dataCapacity)) return false;
  const std::span<char16_t> nameBuffer = w.valueName.first(static_cast<std::size_t>(nameCapacity));
  const std::span<std::byte> dataBuffer = w.data.first(static_cast<std::size_t>(dataCapacity));

  const bool filtering = valueFilterActive(o);
  bool anyPassed = false;
  for (std::uint32_t index = 0; index < count; ++index) {
    std::uint32_t nameLength = 0;
    std::uint32_t type = 0;
    std::uint32_t dataSize = 0;
    bool recovered = true;
    const std::uint32_t status =
        deleted ? enumDeletedValue(run.source, key, index, nameBuffer, nameLength, type, dataBuffer, dataSize, recovered)
                : enumValue(run.source, key, index, nameBuffer, nameLength, type, dataBuffer, dataSize);
    if (status != ERROR_SUCCESS) continue;
    const std::u16string_view name(nameBuffer.data(), std::min<std::size_t>(nameLength, nameBuffer.size()));
    const std::span<const std::byte> data = dataBuffer.first(std::min<std::size_t>(dataSize, dataBuffer.size()));
    w.searchText.clear();
    // Data that could not be read back has nothing for the data search to find.
    std::u16string* const search = o.inData && recovered ? &w.searchText : nullptr;

    if (o.keyNamesOnly) {
      // No value line is ever written here: only whether one value passes matters.
      if (search != nullptr) {
        w.scratch.clear();
        renderData(type, data, w.scratch, search);
      }
      const std::u16string_view displayName = name.empty() ? std::u16string_view(u"(@)") : name;
      if (!filtering || valuePasses(o, keyNameMatch, displayName, typeClassOf(type), w.searchText)) return true;
      continue;
    }

    const std::size_t mark = w.block.size();
    w.block.push_back(u'\n');
    if (deleted) w.block.append(u"<Deleted> ");
    ValueEntry entry = recovered ? appendValueLine(type, name, data, o.omitExtraInfo, w.block, search)
                                 : appendUnrecoveredValueLine(type, name, o.omitExtraInfo, w.block);
    if (deleted) {
      entry.lineLength += entry.lineOffset - (mark + 1);
      entry.lineOffset = mark + 1;
    }
    const bool passes =
        !filtering || valuePasses(o, keyNameMatch, nameOf(entry, w.block), typeClassOf(type), w.searchText);
    if (passes || o.allValuesOfKey) {
      if (o.sortValueNames) w.entries.push_back(entry);
    } else {
      w.block.resize(mark);
    }
    anyPassed = anyPassed || passes;
  }
  return anyPassed;
}

// Puts the value lines that follow the header (from `headerEnd` on) into "/o" order. The first
// `liveEntries` are the live values: sorted by themselves and then merged with the deleted ones,
// live first among equal names, so that the live lines keep the order they have without "/u".
void sortValueLines(Walk& w, std::size_t headerEnd, std::size_t liveEntries) {
  const std::span<ValueEntry> all(w.entries);
  sortValueEntries(all.first(liveEntries), w.block);
  sortValueEntries(all.subspan(liveEntries), w.block);
  const std::u16string_view text = w.block;
  std::inplace_merge(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(liveEntries), all.end(),
                     [text](const ValueEntry& x, const ValueEntry& y) { return valueOrder(nameOf(x, text), nameOf(y, text)); });
  w.scratch.clear();
  for (const ValueEntry& entry : w.entries) {
    w.scratch.push_back(u'\n');
    w.scratch.append(lineOf(entry, w.block));
  }
  w.block.resize(headerEnd);
  w.block.append(w.scratch);
}

// The key's own lines: its key block, or its name line in key-names-only mode. The block is
// composed whole and handed to the writer at once, so a key costs one write however many lines
// it has; the header goes first because everything in it is known before any value is read.
void listOwnLines(Walk& w, KeyHandle key, KeyKind kind) {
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
  const bool deletedValues = w.deletedInfo.valueCount > 0;
  if (o.keyNamesOnly) {
    if (!selected && w.info.valueCount > 0) selected = readValues(w, key, keyNameMatch, false);
    if (!selected && !live && deletedValues) selected = readValues(w, key, keyNameMatch, true);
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

  std::u16string& block = w.block;
  block.clear();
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
  w.entries.clear();
  if (w.info.valueCount > 0) selected = readValues(w, key, keyNameMatch, false) || selected;
  const std::size_t liveEntries = w.entries.size();
  // A deleted value never selects a live key: a live key is written with "/u" exactly when it is
  // without it, so "/u" only ever adds lines marked as deleted.
  if (deletedValues && (!live || selected)) {
    const bool anyPassed = readValues(w, key, keyNameMatch, true);
    if (!live) selected = selected || anyPassed;
  }
  if (!selected) return;
  if (w.entries.size() > 1) sortValueLines(w, headerEnd, liveEntries);
  writeLine(run.writer, block);
  run.blockWritten = true;
}

void visit(Walk& w, std::size_t depth);
void visitOpen(Walk& w, KeyHandle key, std::size_t depth, KeyKind kind);

// The walk goes one level past the deepest key the registry allows: the source refuses that key,
// and the refusal is reported like any other key that cannot be opened, whichever key the listing
// started from. The bound only stops a source that would not refuse.
void descend(Walk& w, std::u16string_view name, std::size_t depth) {
  if (depth > kMaxKeyDepth) return;
  const std::size_t mark = w.fullPath.size();
  w.fullPath.push_back(u'\\');
  w.fullPath.append(name);
  visit(w, depth + 1);
  w.fullPath.resize(mark);
}

void visitSubkeys(Walk& w, KeyHandle key, std::uint32_t subkeyCount, std::uint32_t maxNameLength,
                  std::size_t depth) {
  ListingContext& run = w.run;
  const ListingOptions& o = run.options;
  const std::uint64_t capacity = std::uint64_t{maxNameLength} + 1;
  if (!w.subkeyName.reserve(capacity)) return;
  const bool atRoot = w.fullPath.size() == w.rootLength;

  // The root's subkeys are all enumerated before the first is visited.
  std::u16string collected;
  std::vector<std::size_t> ends;

  for (std::uint32_t index = 0; index < subkeyCount; ++index) {
    // Taken afresh each time: a subkey visit may have grown the shared buffer.
    const std::span<char16_t> buffer = w.subkeyName.first(static_cast<std::size_t>(capacity));
    std::uint32_t nameLength = 0;
    if (enumSubkey(run.source, key, index, buffer, nameLength) != ERROR_SUCCESS) continue;
    const std::u16string_view name(buffer.data(), std::min<std::size_t>(nameLength, buffer.size()));
    if (o.withDirectSubkeys) {
      w.line.assign(w.fullPath);
      w.line.push_back(u'\\');
      w.line.append(name);
      writeLine(run.writer, w.line);
    } else if (!atRoot) {
      descend(w, name, depth);
    } else if (!skipsDrivers(run.source, name)) {
      collected.append(name);
      ends.push_back(collected.size());
    }
  }
  std::size_t start = 0;
  for (const std::size_t end : ends) {
    descend(w, std::u16string_view(collected).substr(start, end - start), depth);
    start = end;
  }
}

// The deleted subkeys of a key, after its live ones: visited with "/s", named with "/bs".
void visitDeletedSubkeys(Walk& w, KeyHandle key, const DeletedInfo& deleted, std::size_t depth) {
  ListingContext& run = w.run;
  const ListingOptions& o = run.options;
  const std::uint64_t capacity = std::uint64_t{deleted.maxSubkeyNameLength} + 1;
  if (deleted.subkeyCount == 0 || !w.subkeyName.reserve(capacity)) return;
  for (std::uint32_t index = 0; index < deleted.subkeyCount; ++index) {
    const std::span<char16_t> buffer = w.subkeyName.first(static_cast<std::size_t>(capacity));
    std::uint32_t nameLength = 0;
    if (enumDeletedSubkey(run.source, key, index, buffer, nameLength) != ERROR_SUCCESS) continue;
    const std::u16string_view name(buffer.data(), std::min<std::size_t>(nameLength, buffer.size()));
    if (o.withDirectSubkeys) {
      w.line.assign(w.fullPath);
      w.line.push_back(u'\\');
      w.line.append(name);
      w.line.append(u" <Deleted>");
      writeLine(run.writer, w.line);
      continue;
    }
    KeyHandle subkey;
    if (depth >= kMaxKeyDepth || openDeletedSubkey(run.source, key, index, subkey) != ERROR_SUCCESS) continue;
    const std::size_t mark = w.fullPath.size();
    w.fullPath.push_back(u'\\');
    w.fullPath.append(name);
    visitOpen(w, subkey, depth + 1, KeyKind::Deleted);
    w.fullPath.resize(mark);
  }
}

void visit(Walk& w, std::size_t depth) {
  ListingContext& run = w.run;
  if (run.options.showProgress) advanceProgress(run);  // live keys only

  KeyHandle key;
  if (openKey(run.source, keyPathOf(w), key) != ERROR_SUCCESS) {
    writeAccessError(w);
    return;
  }
  visitOpen(w, key, depth, KeyKind::Live);
}

void visitOpen(Walk& w, KeyHandle key, std::size_t depth, KeyKind kind) {
  ListingContext& run = w.run;
  const ListingOptions& o = run.options;
  // What the query leaves unset reads as zero and no class, never as the previous key's (cleared
  // in place: the class buffer is reused from key to key). Its status is not examined.
  w.info.subkeyCount = w.info.maxSubkeyNameLength = w.info.valueCount = 0;
  w.info.maxValueNameLength = w.info.maxValueDataSize = 0;
  w.info.lastWriteTime = 0;
  w.info.className.clear();
  (void)queryKeyInfo(run.source, key, w.info);
  w.deletedInfo = DeletedInfo{};
  if (w.recovering) (void)queryDeletedInfo(run.source, key, w.deletedInfo);
  // Subkey visits reuse `info`; keep what the loop below needs.
  const std::uint32_t subkeyCount = w.info.subkeyCount;
  const std::uint32_t maxSubkeyNameLength = w.info.maxSubkeyNameLength;
  const DeletedInfo deleted = w.deletedInfo;

  if (keyPassesDate(o, w.info.lastWriteTime)) listOwnLines(w, key, kind);
  if (o.includeSubkeys || o.withDirectSubkeys) {
    visitSubkeys(w, key, subkeyCount, maxSubkeyNameLength, depth);
    visitDeletedSubkeys(w, key, deleted, depth);
  }
  closeKey(run.source, key);
}

}  // namespace

bool skipsDrivers(const RegistrySource& source, std::u16string_view name) {
  return source.kind == SourceKind::Live && source.rootKey == HKEY_LOCAL_MACHINE && equalFoldAz(name, u"DRIVERS");
}

void listKey(ListingContext& run, std::u16string keyPath) {
  Walk w(run);
  w.fullPath = run.options.rootName;
  w.rootLength = w.fullPath.size();
  if (!keyPath.empty()) {
    w.fullPath.push_back(u'\\');
    w.fullPath.append(keyPath);
  }
  w.recovering = run.options.includeDeleted && run.source.kind == SourceKind::Hive;
  visit(w, 0);
  // Listed from the root with "/s", every key that can claim a deleted record has: what is left
  // follows the walk in one last block.
  KeyHandle unassociated;
  if (w.recovering && keyPath.empty() && run.options.includeSubkeys &&
      openUnassociated(run.source, unassociated) == ERROR_SUCCESS) {
    w.fullPath.append(u"\\<Unassociated deleted records>");
    visitOpen(w, unassociated, 0, KeyKind::Unassociated);
  }
}
