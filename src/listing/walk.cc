#include "listing/walk.h"

#include <algorithm>
#include <span>
#include <vector>

#include "front/run_state.h"
#include "listing/filters.h"
#include "listing/grow_buffer.h"
#include "listing/modified_time.h"
#include "listing/text_fold.h"
#include "listing/value_render.h"

namespace {

// Buffers shared by every visit of one walk. A visit uses the value buffers only before it
// descends, and copies each subkey name into `fullPath` before visiting it, so one set serves
// the whole tree.
struct Walk {
  explicit Walk(RunState& state) : run(state) {}
  RunState& run;
  std::size_t rootLength = 0;
  std::u16string fullPath;    ///< rootName, then "\" and the key path below the root
  std::u16string line;        ///< the line being composed
  std::u16string subject;     ///< keySearchSubject
  std::u16string searchText;  ///< dataSearchText of the current value
  std::u16string scratch;     ///< data text nobody will see (key-names-only mode); sorted lines
  std::u16string block;       ///< the key's whole block: its lines joined by line feeds
  std::vector<ValueEntry> entries;
  KeyInfo info;
  GrowBuffer<char16_t> subkeyName;
  GrowBuffer<char16_t> valueName;
  GrowBuffer<std::byte> data;
};

std::u16string_view keyPathOf(const Walk& w) {
  const std::u16string_view full = w.fullPath;
  return full.size() > w.rootLength ? full.substr(w.rootLength + 1) : std::u16string_view();
}

void writeAccessError(Walk& w) {
  RunState& run = w.run;
  if (!run.options.showAccessErrors) return;
  const bool blocks = !run.options.keyNamesOnly;
  if (blocks && run.blockWritten) writeLine(run.writer, u"");
  w.line.assign(u"Error: ");
  w.line.append(w.fullPath);
  writeLine(run.writer, w.line);
  if (blocks) run.blockWritten = true;
}

// Reads the values and appends to `w.block` those to be written, each after a line feed;
// returns whether any value passed the filters. Entries are kept only when lines will be sorted.
bool readValues(Walk& w, KeyHandle key, bool keyNameMatch) {
  RunState& run = w.run;
  const OptionSet& o = run.options;
  const KeyInfo& info = w.info;
  const std::uint64_t nameCapacity = std::uint64_t{info.maxValueNameLength} + 1;
  const std::uint64_t dataCapacity = std::max<std::uint64_t>(std::uint64_t{info.maxValueDataSize} + 1, 4);
  // A size that cannot be allocated is treated like a failed query: the key shows no values.
  if (!w.valueName.reserve(nameCapacity) || !w.data.reserve(dataCapacity)) return false;
  const std::span<char16_t> nameBuffer = w.valueName.first(static_cast<std::size_t>(nameCapacity));
  const std::span<std::byte> dataBuffer = w.data.first(static_cast<std::size_t>(dataCapacity));

  const bool filtering = valueFilterActive(o);
  bool anyPassed = false;
  for (std::uint32_t index = 0; index < info.valueCount; ++index) {
    std::uint32_t nameLength = 0;
    std::uint32_t type = 0;
    std::uint32_t dataSize = 0;
    if (enumValue(run.source, key, index, nameBuffer, nameLength, type, dataBuffer, dataSize) != ERROR_SUCCESS) {
      continue;
    }
    const std::u16string_view name(nameBuffer.data(), std::min<std::size_t>(nameLength, nameBuffer.size()));
    const std::span<const std::byte> data = dataBuffer.first(std::min<std::size_t>(dataSize, dataBuffer.size()));
    w.searchText.clear();
    std::u16string* const search = o.inData ? &w.searchText : nullptr;

    if (o.keyNamesOnly) {
      // No value line is ever written here: only whether one value passes matters.
      if (o.inData) {
        w.scratch.clear();
        renderData(type, data, w.scratch, search);
      }
      const std::u16string_view displayName = name.empty() ? std::u16string_view(u"(@)") : name;
      if (!filtering || valuePasses(o, keyNameMatch, displayName, typeClassOf(type), w.searchText)) return true;
      continue;
    }

    const std::size_t mark = w.block.size();
    w.block.push_back(u'\n');
    const ValueEntry entry = appendValueLine(type, name, data, o.omitExtraInfo, w.block, search);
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

// Puts the value lines that follow the header (from `headerEnd` on) into "/o" order.
void sortValueLines(Walk& w, std::size_t headerEnd) {
  sortValueEntries(w.entries, w.block);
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
void listOwnLines(Walk& w, KeyHandle key) {
  RunState& run = w.run;
  const OptionSet& o = run.options;

  bool keyNameMatch = false;
  if (o.inKeyNames) {
    w.subject.clear();
    appendKeySearchSubject(o, keyPathOf(w), w.fullPath, w.subject);
    keyNameMatch = keyNameMatches(o, w.subject);
  }
  bool selected = keyNameHit(o, keyNameMatch);
  if (o.keyNamesOnly) {
    if (!selected && w.info.valueCount > 0) selected = readValues(w, key, keyNameMatch);
    if (selected) writeLine(run.writer, w.fullPath);
    return;
  }

  std::u16string& block = w.block;
  block.clear();
  if (run.blockWritten) block.push_back(u'\n');  // the empty line between blocks
  block.push_back(u'[');
  block.append(w.fullPath);
  block.push_back(u']');
  if (!o.omitExtraInfo) {
    block.append(u"\n<Modified> ");
    appendModifiedText(w.info.lastWriteTime, run.localOffset, block);
    if (!w.info.className.empty()) {
      block.append(u"\n<Class> ");
      block.append(w.info.className);
    }
  }
  const std::size_t headerEnd = block.size();
  w.entries.clear();
  if (w.info.valueCount > 0) selected = readValues(w, key, keyNameMatch) || selected;
  if (!selected) return;
  if (w.entries.size() > 1) sortValueLines(w, headerEnd);
  writeLine(run.writer, block);
  run.blockWritten = true;
}

void visit(Walk& w, std::size_t depth);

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
  RunState& run = w.run;
  const OptionSet& o = run.options;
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

void visit(Walk& w, std::size_t depth) {
  RunState& run = w.run;
  const OptionSet& o = run.options;
  if (o.showProgress) advanceProgress(run);

  KeyHandle key;
  if (openKey(run.source, keyPathOf(w), key) != ERROR_SUCCESS) {
    writeAccessError(w);
    return;
  }
  // What the query leaves unset reads as zero and no class, never as the previous key's (cleared
  // in place: the class buffer is reused from key to key). Its status is not examined.
  w.info.subkeyCount = w.info.maxSubkeyNameLength = w.info.valueCount = 0;
  w.info.maxValueNameLength = w.info.maxValueDataSize = 0;
  w.info.lastWriteTime = 0;
  w.info.className.clear();
  (void)queryKeyInfo(run.source, key, w.info);
  // Subkey visits reuse `info`; keep what the loop below needs.
  const std::uint32_t subkeyCount = w.info.subkeyCount;
  const std::uint32_t maxSubkeyNameLength = w.info.maxSubkeyNameLength;

  if (keyPassesDate(o, w.info.lastWriteTime)) listOwnLines(w, key);
  if (o.includeSubkeys || o.withDirectSubkeys) visitSubkeys(w, key, subkeyCount, maxSubkeyNameLength, depth);
  closeKey(run.source, key);
}

}  // namespace

bool skipsDrivers(const RegistrySource& source, std::u16string_view name) {
  return source.kind == SourceKind::Live && source.rootKey == HKEY_LOCAL_MACHINE && equalFoldAz(name, u"DRIVERS");
}

void listKey(RunState& run, std::u16string keyPath) {
  Walk w(run);
  w.fullPath = run.options.rootName;
  w.rootLength = w.fullPath.size();
  if (!keyPath.empty()) {
    w.fullPath.push_back(u'\\');
    w.fullPath.append(keyPath);
  }
  visit(w, 0);
}
