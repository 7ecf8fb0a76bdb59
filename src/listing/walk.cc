#include "listing/walk.h"

#include <algorithm>
#include <span>
#include <vector>

#include "listing/context.h"
#include "listing/enumerate.h"
#include "listing/grow_buffer.h"
#include "listing/key_batches.h"
#include "listing/key_lines.h"
#include "listing/reg_text.h"
#include "listing/progress.h"

namespace {

// The walk's state. With batches, the walk only visits keys and hands each one's own lines to them.
struct Walk {
  explicit Walk(ListingContext& listing) : composer(listing) {}
  KeyComposer composer;  ///< its fullPath is the visited key's, its info the key's query
  GrowBuffer<char16_t> subkeyName;
  KeyBatches* batches = nullptr;
};

void openAndVisit(Walk& w, std::size_t depth);
void visitOpenKey(Walk& w, KeyHandle key, std::size_t depth, KeyKind kind);

KeyKind kindOf(const SubkeyRecord& subkey) {
  if (!subkey.deleted) return KeyKind::Live;
  return subkey.damaged ? KeyKind::Damaged : KeyKind::Deleted;
}

// Visits the subkey `name` of the open `key`: a live one by its full path, a deleted one (or one
// found in a damaged part) through `key`, by `index`.
void descend(Walk& w, KeyHandle key, std::uint32_t index, std::u16string_view name, KeyKind kind, std::size_t depth) {
  std::u16string& fullPath = w.composer.fullPath;
  const std::size_t mark = fullPath.size();
  fullPath.push_back(u'\\');
  fullPath.append(name);
  KeyHandle subkey;
  if (kind == KeyKind::Live) {
    openAndVisit(w, depth + 1);
  } else if (openDeletedSubkey(w.composer.listing.source, key, index, subkey) == ERROR_SUCCESS) {
    visitOpenKey(w, subkey, depth + 1, kind);
  }
  fullPath.resize(mark);
}

// The key's subkeys, live ones then deleted ones: named with "/bs", visited with "/s". The root's
// subkeys are all enumerated before the first is visited.
void visitSubkeys(Walk& w, KeyHandle key, const KeyInfo& info, std::size_t depth) {
  ListingContext& listing = w.composer.listing;
  if (listing.options.withDirectSubkeys) {
    (void)forEachSubkey(listing.source, key, info, w.subkeyName, [&w](std::uint32_t, const SubkeyRecord& subkey) {
      putSubkeyNameLine(w.composer.sink, w.composer.fullPath, subkey);
      return true;
    });
    return;
  }
  const bool atRoot = w.composer.fullPath.size() == w.composer.rootLength;
  struct Collected {
    std::uint32_t index;
    std::size_t end;
    KeyKind kind;
  };
  std::u16string names;
  std::vector<Collected> collected;
  (void)forEachChild(listing.source, key, info, atRoot, depth, w.subkeyName,
                     [&](std::uint32_t index, const SubkeyRecord& subkey) {
                       const KeyKind kind = kindOf(subkey);
                       if (!atRoot) {
                         descend(w, key, index, subkey.name, kind, depth);
                       } else {
                         names.append(subkey.name);
                         collected.push_back({index, names.size(), kind});
                       }
                       return true;
                     });
  std::size_t start = 0;
  for (const Collected& c : collected) {
    descend(w, key, c.index, std::u16string_view(names).substr(start, c.end - start), c.kind, depth);
    start = c.end;
  }
}

// Opens the key at the composer's full path (a live one) and visits it.
void openAndVisit(Walk& w, std::size_t depth) {
  ListingContext& listing = w.composer.listing;
  if (listing.options.showProgress) advanceProgress(listing);  // live keys only

  KeyHandle key;
  if (openKey(listing.source, keyPathOf(w.composer), key) != ERROR_SUCCESS) {
    if (w.batches != nullptr) {
      addAccessError(*w.batches, w.composer.fullPath);
    } else {
      writeAccessError(w.composer);
    }
    return;
  }
  visitOpenKey(w, key, depth, KeyKind::Live);
}

void visitOpenKey(Walk& w, KeyHandle key, std::size_t depth, KeyKind kind) {
  ListingContext& listing = w.composer.listing;
  const ListingOptions& o = listing.options;
  KeyInfo subkeys;
  KeyLocation location;
  if (w.batches != nullptr && !isLeftOverKind(kind) && keyLocation(listing.source, key, location) == ERROR_SUCCESS) {
    // A thread of the batches lists the key's own lines; the walk needs only its subkeys.
    (void)querySubkeyInfo(listing.source, key, subkeys);
    addKey(*w.batches, w.composer.fullPath, location, subkeys.subkeysIncomplete);
  } else {
    // The query leaves what it cannot fill as zero and no class, never as the previous key's. Its
    // status is not examined.
    KeyInfo& info = w.composer.info;
    (void)queryKeyInfo(listing.source, key, info);
    if (info.subkeysIncomplete || info.valuesIncomplete) tellDamageMet(listing, w.composer.sink);
    // Subkey visits reuse `info`; keep what the loop below needs.
    subkeys.subkeyCount = info.subkeyCount;
    subkeys.maxSubkeyNameLength = info.maxSubkeyNameLength;
    listOwnLines(w.composer, key, kind);
  }
  if (o.includeSubkeys || o.withDirectSubkeys) visitSubkeys(w, key, subkeys, depth);
  closeKey(listing.source, key);
}

}  // namespace

void listKey(ListingContext& listing, std::u16string keyPath) {
  Walk w(listing);
  attachLineSink(w.composer.sink, listing.writer);
  if (listing.options.regFile && !listing.regFileBegun) {
    // The file's first line and the empty line after it, before any batch is written.
    appendListingText(w.composer.sink.out, kRegFileFirstLines);
    passOnAll(w.composer.sink);
    listing.regFileBegun = true;
  }
  std::u16string& fullPath = w.composer.fullPath;
  fullPath = listing.options.rootName;
  w.composer.rootLength = fullPath.size();
  if (!keyPath.empty()) {
    fullPath.push_back(u'\\');
    fullPath.append(keyPath);
  }
  const KeyBatchesPtr batches = startKeyBatches(listing);
  w.batches = batches.get();
  openAndVisit(w, 0);
  if (batches) finishKeyBatches(*batches);
  w.batches = nullptr;  // the walk lists the two last blocks itself
  // Listed from the root with "/s", every key that can claim a deleted record has: what is left
  // follows the walk in one block, and after it, in one more, what was found in parts of the hive
  // that could not be read, which nothing tells to be deleted.
  if (listing.options.includeDeleted && keyPath.empty() && listing.options.includeSubkeys) {
    KeyHandle block;
    if (openUnassociated(listing.source, block) == ERROR_SUCCESS) {
      fullPath.append(u"\\<Unassociated deleted records>");
      visitOpenKey(w, block, 0, KeyKind::Unassociated);
      fullPath.resize(w.composer.rootLength);
    }
    if (openDamagedParts(listing.source, block) == ERROR_SUCCESS) {
      fullPath.append(u"\\<Records in damaged parts>");
      visitOpenKey(w, block, 0, KeyKind::DamagedParts);
    }
  }
  passOnAll(w.composer.sink);
}
