#include "listing/walk.h"

#include <algorithm>
#include <span>
#include <vector>

#include "listing/context.h"
#include "listing/enumerate.h"
#include "listing/filters.h"
#include "listing/grow_buffer.h"
#include "listing/key_batches.h"
#include "listing/key_lines.h"
#include "listing/progress.h"

namespace {

// The walk's state. With batches, the walk only visits keys and hands each one's own lines to them.
struct Walk {
  explicit Walk(ListingContext& state) : lines(state) {}
  KeyComposer lines;  ///< its fullPath is the visited key's, its info the key's query
  GrowBuffer<char16_t> subkeyName;
  KeyBatches* batches = nullptr;
};

void visit(Walk& w, std::size_t depth);
void visitOpen(Walk& w, KeyHandle key, std::size_t depth, KeyKind kind);

// Visits the subkey `subkey` of the open `key`: a live one by its full path, a deleted one through
// `key`, by `index`.
void descend(Walk& w, KeyHandle key, std::uint32_t index, std::u16string_view name, bool deleted,
             std::size_t depth) {
  std::u16string& fullPath = w.lines.fullPath;
  const std::size_t mark = fullPath.size();
  fullPath.push_back(u'\\');
  fullPath.append(name);
  KeyHandle subkey;
  if (!deleted) {
    visit(w, depth + 1);
  } else if (openDeletedSubkey(w.lines.run.source, key, index, subkey) == ERROR_SUCCESS) {
    visitOpen(w, subkey, depth + 1, KeyKind::Deleted);
  }
  fullPath.resize(mark);
}

// The key's subkeys, live ones then deleted ones: named with "/bs", visited with "/s". The root's
// subkeys are all enumerated before the first is visited.
void visitSubkeys(Walk& w, KeyHandle key, const KeyInfo& info, std::size_t depth) {
  ListingContext& run = w.lines.run;
  if (run.options.withDirectSubkeys) {
    (void)forEachSubkey(run.source, key, info, w.subkeyName, [&w](std::uint32_t, const SubkeyRecord& subkey) {
      std::u16string& line = w.lines.line;
      line.assign(w.lines.fullPath);
      line.push_back(u'\\');
      line.append(subkey.name);
      if (subkey.deleted) line.append(u" <Deleted>");
      writeLine(w.lines.run.writer, line);
      return true;
    });
    return;
  }
  const bool atRoot = w.lines.fullPath.size() == w.lines.rootLength;
  struct Collected {
    std::uint32_t index;
    std::size_t end;
    bool deleted;
  };
  std::u16string names;
  std::vector<Collected> collected;
  (void)forEachChild(run.source, key, info, atRoot, depth, w.subkeyName,
                     [&](std::uint32_t index, const SubkeyRecord& subkey) {
                       if (!atRoot) {
                         descend(w, key, index, subkey.name, subkey.deleted, depth);
                       } else {
                         names.append(subkey.name);
                         collected.push_back({index, names.size(), subkey.deleted});
                       }
                       return true;
                     });
  std::size_t start = 0;
  for (const Collected& c : collected) {
    descend(w, key, c.index, std::u16string_view(names).substr(start, c.end - start), c.deleted, depth);
    start = c.end;
  }
}

void visit(Walk& w, std::size_t depth) {
  ListingContext& run = w.lines.run;
  if (run.options.showProgress) advanceProgress(run);  // live keys only

  KeyHandle key;
  if (openKey(run.source, keyPathOf(w.lines), key) != ERROR_SUCCESS) {
    if (w.batches != nullptr) {
      addAccessError(*w.batches, w.lines.fullPath);
    } else {
      writeAccessError(w.lines);
    }
    return;
  }
  visitOpen(w, key, depth, KeyKind::Live);
}

void visitOpen(Walk& w, KeyHandle key, std::size_t depth, KeyKind kind) {
  ListingContext& run = w.lines.run;
  const ListingOptions& o = run.options;
  KeyInfo subkeys;
  KeyLocation location;
  if (w.batches != nullptr && kind == KeyKind::Live && keyLocation(run.source, key, location) == ERROR_SUCCESS) {
    // A thread of the batches lists the key's own lines; the walk needs only its subkeys.
    (void)querySubkeyInfo(run.source, key, subkeys);
    addKey(*w.batches, w.lines.fullPath, location);
  } else {
    // The query leaves what it cannot fill as zero and no class, never as the previous key's. Its
    // status is not examined.
    KeyInfo& info = w.lines.info;
    (void)queryKeyInfo(run.source, key, info);
    // Subkey visits reuse `info`; keep what the loop below needs.
    subkeys.subkeyCount = info.subkeyCount;
    subkeys.maxSubkeyNameLength = info.maxSubkeyNameLength;
    if (keyPassesDate(o, info.lastWriteTime)) listOwnLines(w.lines, key, kind);
  }
  if (o.includeSubkeys || o.withDirectSubkeys) visitSubkeys(w, key, subkeys, depth);
  closeKey(run.source, key);
}

}  // namespace

void listKey(ListingContext& run, std::u16string keyPath) {
  Walk w(run);
  std::u16string& fullPath = w.lines.fullPath;
  fullPath = run.options.rootName;
  w.lines.rootLength = fullPath.size();
  if (!keyPath.empty()) {
    fullPath.push_back(u'\\');
    fullPath.append(keyPath);
  }
  const KeyBatchesPtr batches = startKeyBatches(run);
  w.batches = batches.get();
  visit(w, 0);
  if (batches) finishKeyBatches(*batches);
  // Listed from the root with "/s", every key that can claim a deleted record has: what is left
  // follows the walk in one last block.
  KeyHandle unassociated;
  if (run.options.includeDeleted && keyPath.empty() && run.options.includeSubkeys &&
      openUnassociated(run.source, unassociated) == ERROR_SUCCESS) {
    fullPath.append(u"\\<Unassociated deleted records>");
    visitOpen(w, unassociated, 0, KeyKind::Unassociated);
  }
}
