#include "listing/compare.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "listing/context.h"
#include "listing/enumerate.h"
#include "listing/filters.h"
#include "listing/grow_buffer.h"
#include "listing/progress.h"
#include "listing/reg_text.h"
#include "listing/value_render.h"
#include "platform/thread.h"
#include "text/upcase.h"

namespace {

// One side's place in its tree: the path it opens keys by and the path it shows them by.
struct SideWalk {
  RegistrySource& source;
  std::u16string openPath;
  std::u16string fullPath;
  GrowBuffer<char16_t> subkeyName{};
  GrowBuffer<char16_t> valueName{};
  GrowBuffer<std::byte> data{};
};

// The subkey names of an open key that a walk descends into, with where each ends in `names`.
struct SubkeyNames {
  std::u16string names;
  std::vector<std::size_t> ends;
  std::vector<std::uint32_t> indexes;  ///< each one's enumeration index
  void clear() {
    names.clear();
    ends.clear();
    indexes.clear();
  }
  void viewsInto(std::vector<std::u16string_view>& out) const {
    out.clear();
    std::size_t start = 0;
    for (const std::size_t end : ends) {
      out.push_back(std::u16string_view(names).substr(start, end - start));
      start = end;
    }
  }
};

struct Left {
  std::size_t index;
  bool failed;  ///< already found not to open
};

// What one level of the walk holds while its subkeys are visited; one per depth, reused.
struct Level {
  SubkeyNames baseNames;
  SubkeyNames currentNames;
  std::vector<std::u16string_view> bases;
  std::vector<std::u16string_view> currents;
  std::vector<std::int64_t> partner;
  std::vector<std::size_t> unpaired;
  std::vector<Left> left;
};

struct CompareBatches;

struct Compare {
  CompareContext& context;
  const ListingOptions& options;
  SideWalk base;
  SideWalk current;
  std::size_t rootLength = 0;  ///< the shown root name, the same on both sides
  HeldKey heldBase{};  ///< the key pair in hand; reused for every key
  HeldKey heldCurrent{};
  KeyChange change{};
  std::u16string subject{};
  std::u16string scratch{};
  std::u16string searchText{};
  std::vector<Level> levels{};  ///< by depth below the start key; never resized during the walk
  std::vector<std::u16string_view> baseValueNames{};
  std::vector<std::u16string_view> currentValueNames{};
  std::vector<std::int64_t> valuePartner{};
  std::vector<std::size_t> valuesLeft{};
  CompareBatches* batches = nullptr;  ///< the walk's, when threads write the keys' own lines
};

enum class JobKind : std::uint8_t { Pair, Added, Removed, Error };

// A key of the walk whose own lines a thread composes: opened again through the thread's views
// at the sides' locations; the paths it is shown by end in its batch's `paths` at the two ends.
struct CompareJob {
  JobKind kind = JobKind::Pair;
  CompareSide side = CompareSide::Current;  ///< Error: the side that did not open
  bool caseDiffers = false;
  KeyLocation base{};
  KeyLocation current{};
  std::size_t baseEnd = 0;
  std::size_t currentEnd = 0;
};

void addJob(Compare& c, const CompareJob& job);

SideWalk& sideOf(Compare& c, CompareSide side) { return side == CompareSide::Baseline ? c.base : c.current; }

void emitChange(Compare& c) {
  CompareContext& context = c.context;
  if (context.observe != nullptr) context.observe(context.observer, &c.change, CompareSide::Current, {});
  switch (context.form) {
    case CompareForm::Text: writeTextChange(context, c.change); break;
    case CompareForm::Json: writeJsonChange(context, c.change); break;
    case CompareForm::RegFile: writeRegChange(context, c.change); break;
  }
}

void emitError(Compare& c, CompareSide side, std::u16string_view fullPath) {
  if (!c.options.showAccessErrors) return;
  if (c.batches != nullptr) {
    addJob(c, CompareJob{.kind = JobKind::Error, .side = side});
    return;
  }
  CompareContext& context = c.context;
  if (context.observe != nullptr) context.observe(context.observer, nullptr, side, fullPath);
  switch (context.form) {
    case CompareForm::Text: writeTextError(context, side, fullPath); break;
    case CompareForm::Json: writeJsonError(context, side, fullPath); break;
    case CompareForm::RegFile: writeRegError(context, side, fullPath); break;
  }
}

std::u16string_view nameOf(const HeldValues& values, const HeldValue& value) {
  return std::u16string_view(values.names).substr(value.nameOffset, value.nameLength);
}
std::u16string_view displayNameOf(const HeldValues& values, const HeldValue& value) {
  return value.nameLength == 0 ? std::u16string_view(u"(@)") : nameOf(values, value);
}

// Reads the key's query into `held`; its values are read apart, once its date is known to pass.
void holdKey(SideWalk& side, KeyHandle key, HeldKey& held) {
  held.present = true;
  held.fullPath = side.fullPath;
  held.valuesUnread = false;
  (void)queryKeyInfo(side.source, key, held.info);
  held.values.names.clear();
  held.values.data.clear();
  held.values.list.clear();
}

// Reads the held key's values, in the listing's order.
void holdValues(Compare& c, SideWalk& side, KeyHandle key, HeldKey& held) {
  HeldValues& values = held.values;
  if (held.info.valueCount == 0) return;
  const bool enumerated =
      forEachValue(side.source, key, held.info, side.valueName, side.data, [&](const ValueRecord& value) {
        HeldValue entry{.nameOffset = values.names.size(),
                        .nameLength = value.name.size(),
                        .dataOffset = values.data.size(),
                        .dataLength = value.data.size(),
                        .type = value.type};
        values.names.append(value.name);
        values.data.insert(values.data.end(), value.data.begin(), value.data.end());
        values.list.push_back(entry);
        return true;
      });
  held.valuesUnread = !enumerated || values.list.size() < held.info.valueCount;
  if (c.options.sortValueNames) {
    std::stable_sort(values.list.begin(), values.list.end(), [&](const HeldValue& a, const HeldValue& b) {
      return valueOrder(displayNameOf(values, a), displayNameOf(values, b));
    });
  }
}

std::span<const std::byte> dataOf(const HeldValues& values, const HeldValue& value) {
  return std::span<const std::byte>(values.data).subspan(value.dataOffset, value.dataLength);
}

// Judges the held key as the listing of its side would: marks the values it writes and returns
// whether it writes the key at all (the date aside, which the pair is judged by once).
bool judge(Compare& c, HeldKey& held) {
  const ListingOptions& o = c.options;
  bool keyNameMatch = false;
  if (o.inKeyNames) {
    c.subject.clear();
    const std::u16string_view full = held.fullPath;
    const std::u16string_view keyPath =
        full.size() > c.rootLength ? full.substr(c.rootLength + 1) : std::u16string_view();
    appendKeySearchSubject(o, keyPath, full, c.subject);
    keyNameMatch = keyNameMatches(o, c.subject);
  }
  bool selected = keyNameHit(o, keyNameMatch);
  HeldValues& values = held.values;
  const bool filtering = valueFilterActive(o);
  for (HeldValue& value : values.list) {
    bool passes = true;
    if (filtering) {
      c.searchText.clear();
      if (o.inData) {
        c.scratch.clear();
        renderData(value.type, dataOf(values, value), c.scratch, &c.searchText);
      }
      passes = valuePasses(o, keyNameMatch, displayNameOf(values, value), typeClassOf(value.type), c.searchText);
    }
    value.shown = passes;
    if (passes) selected = true;
  }
  for (HeldValue& value : values.list) value.shown = selected && (value.shown || o.allValuesOfKey);
  return selected;
}

bool sameValue(const HeldKey& a, const HeldValue& x, const HeldKey& b, const HeldValue& y) {
  if (x.type != y.type || x.dataLength != y.dataLength) return false;
  return x.dataLength == 0 ||
         std::memcmp(a.values.data.data() + x.dataOffset, b.values.data.data() + y.dataOffset, x.dataLength) == 0;
}

// Pairs the held values of the two sides and keeps the ones that take part and differ.
void compareValues(Compare& c) {
  const HeldKey& base = c.heldBase;
  const HeldKey& current = c.heldCurrent;
  std::vector<std::u16string_view>& baseNames = c.baseValueNames;
  std::vector<std::u16string_view>& currentNames = c.currentValueNames;
  baseNames.clear();
  currentNames.clear();
  for (const HeldValue& v : base.values.list) baseNames.push_back(nameOf(base.values, v));
  for (const HeldValue& v : current.values.list) currentNames.push_back(nameOf(current.values, v));
  std::vector<std::int64_t>& partner = c.valuePartner;
  std::vector<std::size_t>& unpaired = c.valuesLeft;
  pairNames(baseNames, currentNames, partner, unpaired);
  std::vector<ValueChange>& out = c.change.values;
  for (std::size_t i = 0; i < partner.size(); ++i) {
    const HeldValue& now = current.values.list[i];
    const std::int64_t j = partner[i];
    if (j < 0) {
      if (now.shown) out.push_back({Change::Added, -1, static_cast<std::int64_t>(i)});
      continue;
    }
    const HeldValue& before = base.values.list[static_cast<std::size_t>(j)];
    if (!now.shown && !before.shown) continue;
    if (!sameValue(base, before, current, now)) out.push_back({Change::Changed, j, static_cast<std::int64_t>(i)});
  }
  for (const std::size_t j : unpaired) {
    if (base.values.list[j].shown) out.push_back({Change::Removed, static_cast<std::int64_t>(j), -1});
  }
}

bool datePasses(const ListingOptions& o, std::uint64_t a, std::uint64_t b) {
  return keyPassesDate(o, std::max(a, b));
}

void collectSubkeys(SideWalk& side, KeyHandle key, const KeyInfo& info, std::size_t depth, SubkeyNames& out) {
  (void)forEachChild(side.source, key, info, side.openPath.empty(), depth, side.subkeyName,
                     [&](std::uint32_t index, const SubkeyRecord& subkey) {
                       if (subkey.deleted) return true;
                       out.names.append(subkey.name);
                       out.ends.push_back(out.names.size());
                       out.indexes.push_back(index);
                       return true;
                     });
}

// Appends "\name" to the side's paths (the open path has no leading backslash); returns the marks.
struct Marks {
  std::size_t open;
  std::size_t full;
};
Marks enter(SideWalk& side, std::u16string_view name) {
  const Marks marks{side.openPath.size(), side.fullPath.size()};
  if (!side.openPath.empty()) side.openPath.push_back(u'\\');
  side.openPath.append(name);
  side.fullPath.push_back(u'\\');
  side.fullPath.append(name);
  return marks;
}
void leave(SideWalk& side, Marks marks) {
  side.openPath.resize(marks.open);
  side.fullPath.resize(marks.full);
}

KeyInfo subkeyFields(const KeyInfo& info) {
  KeyInfo out;
  out.subkeyCount = info.subkeyCount;
  out.maxSubkeyNameLength = info.maxSubkeyNameLength;
  return out;
}

void visitOne(Compare& c, CompareSide side, KeyHandle key, std::size_t depth);

constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

// Opens the key at the side's current path (a current key advances "/p" first). A subkey of the
// open `parent` is enumerated again at its `index` first: the offline backend then finds it by
// the walk's own pattern (enumerate, then open "parent\name"), without a search from the root.
bool openSide(Compare& c, CompareSide side, KeyHandle& key, KeyHandle parent = {}, std::uint32_t index = kNoIndex) {
  SideWalk& walk = sideOf(c, side);
  if (side == CompareSide::Current && c.options.showProgress) advanceProgress(c.context.listing);
  if (index != kNoIndex) {
    const std::span<char16_t> buffer = walk.subkeyName.first(walk.subkeyName.capacity);
    SubkeyRecord subkey;
    (void)enumSubkey(walk.source, parent, index, buffer, subkey);
  }
  return openKey(walk.source, walk.openPath, key) == ERROR_SUCCESS;
}

void visitOneSubkeys(Compare& c, CompareSide side, KeyHandle key, const KeyInfo& info, std::size_t depth) {
  SideWalk& walk = sideOf(c, side);
  Level& level = c.levels[depth];
  SubkeyNames& names = side == CompareSide::Baseline ? level.baseNames : level.currentNames;
  names.clear();
  collectSubkeys(walk, key, info, depth, names);
  std::vector<std::u16string_view>& views = side == CompareSide::Baseline ? level.bases : level.currents;
  names.viewsInto(views);
  for (std::size_t i = 0; i < views.size(); ++i) {
    const Marks marks = enter(walk, views[i]);
    KeyHandle child;
    if (openSide(c, side, child, key, names.indexes[i])) {
      visitOne(c, side, child, depth + 1);
    } else {
      emitError(c, side, walk.fullPath);
    }
    leave(walk, marks);
  }
}

// The own lines of a key on one side only: added or removed as the listing of that side would
// write it. Returns its subkey fields.
KeyInfo oneOwnLines(Compare& c, CompareSide side, KeyHandle key) {
  SideWalk& walk = sideOf(c, side);
  const bool current = side == CompareSide::Current;
  HeldKey& held = current ? c.heldCurrent : c.heldBase;
  holdKey(walk, key, held);
  const KeyInfo subkeys = subkeyFields(held.info);
  const bool passesDate = keyPassesDate(c.options, held.info.lastWriteTime);
  if (passesDate) holdValues(c, walk, key, held);
  if (passesDate && judge(c, held)) {
    KeyChange& change = c.change;
    change = {};
    change.change = current ? Change::Added : Change::Removed;
    (current ? change.current : change.base) = &held;
    for (std::size_t i = 0; i < held.values.list.size(); ++i) {
      if (!held.values.list[i].shown) continue;
      const auto index = static_cast<std::int64_t>(i);
      change.values.push_back(current ? ValueChange{Change::Added, -1, index} : ValueChange{Change::Removed, index, -1});
    }
    emitChange(c);
  }
  return subkeys;
}

// A key on one side only handed to a thread: the walk reads only its subkey fields here.
KeyInfo queueOne(Compare& c, CompareSide side, KeyHandle key) {
  SideWalk& walk = sideOf(c, side);
  const bool current = side == CompareSide::Current;
  KeyInfo subkeys;
  (void)querySubkeyInfo(walk.source, key, subkeys);
  CompareJob job{.kind = current ? JobKind::Added : JobKind::Removed};
  (void)keyLocation(walk.source, key, current ? job.current : job.base);
  addJob(c, job);
  return subkeys;
}

// A key on one side only, and its whole subtree.
void visitOne(Compare& c, CompareSide side, KeyHandle key, std::size_t depth) {
  SideWalk& walk = sideOf(c, side);
  const KeyInfo subkeys = c.batches != nullptr ? queueOne(c, side, key) : oneOwnLines(c, side, key);
  if (c.options.includeSubkeys) visitOneSubkeys(c, side, key, subkeys, depth);
  closeKey(walk.source, key);
}

void visitPair(Compare& c, KeyHandle baseKey, KeyHandle currentKey, bool caseDiffers, std::size_t depth);

// The subkeys of a pair: the current's in its order (paired ones compared, the others added),
// then the baseline's that found no partner, in its order, removed.
void visitPairSubkeys(Compare& c, KeyHandle baseKey, const KeyInfo& baseInfo, KeyHandle currentKey,
                      const KeyInfo& currentInfo, std::size_t depth) {
  Level& level = c.levels[depth];
  SubkeyNames& baseNames = level.baseNames;
  SubkeyNames& currentNames = level.currentNames;
  baseNames.clear();
  currentNames.clear();
  collectSubkeys(c.base, baseKey, baseInfo, depth, baseNames);
  collectSubkeys(c.current, currentKey, currentInfo, depth, currentNames);
  std::vector<std::u16string_view>& bases = level.bases;
  std::vector<std::u16string_view>& currents = level.currents;
  baseNames.viewsInto(bases);
  currentNames.viewsInto(currents);
  std::vector<std::int64_t>& partner = level.partner;
  std::vector<std::size_t>& unpaired = level.unpaired;
  pairNames(bases, currents, partner, unpaired);
  std::vector<Left>& left = level.left;
  left.clear();
  for (const std::size_t j : unpaired) left.push_back({j, false});
  bool resort = false;
  const bool patch = c.context.form == CompareForm::RegFile;
  for (std::size_t i = 0; i < currents.size(); ++i) {
    const Marks currentMarks = enter(c.current, currents[i]);
    KeyHandle currentChild;
    const bool currentOpen = openSide(c, CompareSide::Current, currentChild, currentKey, currentNames.indexes[i]);
    if (partner[i] < 0) {
      if (currentOpen) {
        visitOne(c, CompareSide::Current, currentChild, depth + 1);
      } else {
        emitError(c, CompareSide::Current, c.current.fullPath);
      }
    } else {
      // A key that does not open counts as absent on its side; on neither side, nothing differs.
      const auto j = static_cast<std::size_t>(partner[i]);
      const Marks baseMarks = enter(c.base, bases[j]);
      KeyHandle baseChild;
      const bool baseOpen = openSide(c, CompareSide::Baseline, baseChild, baseKey, baseNames.indexes[j]);
      // A patch writes nothing of such a key: importing it must not remove what the current holds
      // but could not read, nor write over what the baseline holds unread.
      if (currentOpen && baseOpen) {
        visitPair(c, baseChild, currentChild, bases[j] != currents[i], depth + 1);
      } else if (currentOpen) {
        left.push_back({j, true});
        resort = true;
        if (patch) {
          closeKey(c.current.source, currentChild);
        } else {
          visitOne(c, CompareSide::Current, currentChild, depth + 1);
        }
      } else if (baseOpen) {
        emitError(c, CompareSide::Current, c.current.fullPath);
        closeKey(c.base.source, baseChild);  // opened again in the baseline's order
        if (!patch) {
          left.push_back({j, false});
          resort = true;
        }
      }
      leave(c.base, baseMarks);
    }
    leave(c.current, currentMarks);
  }
  if (resort) std::sort(left.begin(), left.end(), [](const Left& a, const Left& b) { return a.index < b.index; });
  for (const Left& l : left) {
    const Marks marks = enter(c.base, bases[l.index]);
    KeyHandle child;
    if (!l.failed && openSide(c, CompareSide::Baseline, child, baseKey, baseNames.indexes[l.index])) {
      visitOne(c, CompareSide::Baseline, child, depth + 1);
    } else {
      emitError(c, CompareSide::Baseline, c.base.fullPath);
    }
    leave(c.base, marks);
  }
}

// The own lines of a key on both sides: written when it takes part (the listing of either side
// selects it) and differs.
void pairOwnLines(Compare& c, KeyHandle baseKey, KeyHandle currentKey, bool caseDiffers, KeyInfo& baseSubkeys,
                  KeyInfo& currentSubkeys) {
  const ListingOptions& o = c.options;
  // The date is judged first, by the later time: a key older on both sides reads no values.
  HeldKey& base = c.heldBase;
  HeldKey& current = c.heldCurrent;
  holdKey(c.base, baseKey, base);
  holdKey(c.current, currentKey, current);
  baseSubkeys = subkeyFields(base.info);
  currentSubkeys = subkeyFields(current.info);
  if (datePasses(o, base.info.lastWriteTime, current.info.lastWriteTime)) {
    holdValues(c, c.base, baseKey, base);
    holdValues(c, c.current, currentKey, current);
    const bool baseSelected = judge(c, base);
    const bool currentSelected = judge(c, current);
    if (baseSelected || currentSelected) {
      KeyChange& change = c.change;
      change = {};
      change.base = &base;
      change.current = &current;
      change.timeDiffers = base.info.lastWriteTime != current.info.lastWriteTime;
      change.classDiffers = base.info.className != current.info.className;
      change.caseDiffers = caseDiffers;
      compareValues(c);
      if (change.timeDiffers || change.classDiffers || change.caseDiffers || !change.values.empty()) emitChange(c);
    }
  }
}

// A key on both sides, then its subkeys.
void visitPair(Compare& c, KeyHandle baseKey, KeyHandle currentKey, bool caseDiffers, std::size_t depth) {
  KeyInfo baseSubkeys;
  KeyInfo currentSubkeys;
  if (c.batches != nullptr) {
    (void)querySubkeyInfo(c.base.source, baseKey, baseSubkeys);
    (void)querySubkeyInfo(c.current.source, currentKey, currentSubkeys);
    CompareJob job{.kind = JobKind::Pair, .caseDiffers = caseDiffers};
    (void)keyLocation(c.base.source, baseKey, job.base);
    (void)keyLocation(c.current.source, currentKey, job.current);
    addJob(c, job);
  } else {
    pairOwnLines(c, baseKey, currentKey, caseDiffers, baseSubkeys, currentSubkeys);
  }
  if (c.options.includeSubkeys) visitPairSubkeys(c, baseKey, baseSubkeys, currentKey, currentSubkeys, depth);
  closeKey(c.base.source, baseKey);
  closeKey(c.current.source, currentKey);
}

// The comparison shared among the cores, as the listing's key batches share a listing: the walk
// alone goes through both trees and pairs their subkeys, which is quick, and gathers the keys it
// visits into batches; whichever thread is free reads a batch's keys and values through views of
// its own over the two images and composes their changes, and the walk writes finished batches
// strictly in the order it gathered them. A ring of a few batches bounds the memory.
enum class BatchState : std::uint8_t { Free, Queued, Running, Done };

struct CompareBatch {
  std::u16string paths;  ///< the keys' full paths, back to back (a pair's baseline path first)
  std::vector<CompareJob> jobs;
  std::uint64_t weight = 0;
  std::size_t nextJob = 0;  ///< the first key not yet composed
  BatchState state = BatchState::Free;
  ListingBytes bytes;       ///< text: a part starts with the empty line before its first block, up to `leadEnd`
  std::size_t leadEnd = 0;
  bool hasBlock = false;
};

// One composing thread's views, context and comparison; its bytes are its batch's.
struct Worker {
  Worker(CompareContext& main, const ByteEncoding& encoding)
      : listing{.options = main.listing.options,
            .source = currentView,
            .writer = main.listing.writer,
            .localOffset = main.listing.localOffset,
            .progress = {},
            .blockWritten = false,
            .threads = main.listing.threads},
        context{.listing = listing, .baseline = baseView, .form = main.form, .baselinePath = main.baselinePath},
        c{.context = context,
          .options = main.listing.options,
          .base = {.source = baseView, .openPath = {}, .fullPath = {}},
          .current = {.source = currentView, .openPath = {}, .fullPath = {}}} {
    c.rootLength = main.listing.options.rootName.size();
    context.sink.out.encoding = encoding;
  }
  RegistrySource baseView;
  RegistrySource currentView;
  ListingContext listing;
  CompareContext context;
  Compare c;
  CompareBatches* batches = nullptr;
};

struct CompareBatches {
  explicit CompareBatches(CompareContext& main) : context(main) {}
  CompareContext& context;
  unsigned threadCount = 1;  ///< the walk's own included
  ByteEncoding encoding;
  bool blocks = false;  ///< text: key blocks with empty lines between them
  std::vector<CompareBatch> ring;
  std::size_t oldest = 0;
  std::size_t handed = 0;
  std::vector<std::unique_ptr<Worker>> workers;  ///< [0]: the walk's thread's
  std::vector<OsThread> threads;
  std::mutex mutex;
  std::condition_variable queued;
  std::condition_variable done;
  bool started = false;
  bool stop = false;
};

void composeJob(Compare& c, const CompareJob& job, std::u16string_view basePath, std::u16string_view currentPath) {
  c.base.fullPath.assign(basePath);
  c.current.fullPath.assign(currentPath);
  KeyInfo unused;
  KeyInfo unusedToo;
  switch (job.kind) {
    case JobKind::Error:
      emitError(c, job.side, job.side == CompareSide::Baseline ? c.base.fullPath : c.current.fullPath);
      break;
    case JobKind::Added:
    case JobKind::Removed: {
      const CompareSide side = job.kind == JobKind::Added ? CompareSide::Current : CompareSide::Baseline;
      SideWalk& walk = sideOf(c, side);
      KeyHandle key;
      if (openKeyAt(walk.source, side == CompareSide::Current ? job.current : job.base, key) == ERROR_SUCCESS) {
        (void)oneOwnLines(c, side, key);
        closeKey(walk.source, key);
      }
      break;
    }
    case JobKind::Pair: {
      KeyHandle baseKey;
      KeyHandle currentKey;
      const bool baseOpen = openKeyAt(c.base.source, job.base, baseKey) == ERROR_SUCCESS;
      const bool currentOpen = openKeyAt(c.current.source, job.current, currentKey) == ERROR_SUCCESS;
      if (baseOpen && currentOpen) pairOwnLines(c, baseKey, currentKey, job.caseDiffers, unused, unusedToo);
      if (baseOpen) closeKey(c.base.source, baseKey);
      if (currentOpen) closeKey(c.current.source, currentKey);
      break;
    }
  }
}

void composeBatch(Worker& w, CompareBatch& batch, bool blocks) {
  ListingBytes& out = w.context.sink.out;
  // Composed as if a block came before: the walk drops the part's first empty line when nothing
  // was written before it.
  w.listing.blockWritten = blocks;
  std::swap(out.storage, batch.bytes.storage);
  out.size = 0;
  const std::size_t partBytes = w.listing.options.jsonLines ? w.listing.threads.partBytes : w.listing.threads.partBytes / 2;
  while (batch.nextJob < batch.jobs.size()) {
    const CompareJob& job = batch.jobs[batch.nextJob];
    const std::size_t start = batch.nextJob == 0 ? 0 : batch.jobs[batch.nextJob - 1].currentEnd;
    ++batch.nextJob;
    const std::u16string_view paths(batch.paths);
    composeJob(w.c, job, paths.substr(start, job.baseEnd - start), paths.substr(job.baseEnd, job.currentEnd - job.baseEnd));
    // Keys with large values can make a batch's lines far larger than its weight suggests: the
    // rest of the batch waits until this part is written.
    if (listingBytesHeld(out) >= partBytes) break;
  }
  settleListingBytes(out);
  batch.hasBlock = blocks && out.size > 0;
  batch.leadEnd = batch.hasBlock ? lineFeedBytes(out.encoding) : 0;
  std::swap(out.storage, batch.bytes.storage);
  batch.bytes.encoding = out.encoding;
  batch.bytes.size = out.size;
  out.size = 0;
}

CompareBatch* oldestQueued(CompareBatches& b) {
  for (std::size_t i = 0; i < b.handed; ++i) {
    CompareBatch& batch = b.ring[(b.oldest + i) % b.ring.size()];
    if (batch.state == BatchState::Queued) return &batch;
  }
  return nullptr;
}

void composeLoop(CompareBatches& b, Worker& w) {
  std::unique_lock lock(b.mutex);
  while (true) {
    CompareBatch* batch = nullptr;
    b.queued.wait(lock, [&] { return (batch = oldestQueued(b)) != nullptr || b.stop; });
    if (batch == nullptr) return;
    batch->state = BatchState::Running;
    lock.unlock();
    composeBatch(w, *batch, b.blocks);
    lock.lock();
    batch->state = BatchState::Done;
    b.done.notify_one();
  }
}

void writeBatch(CompareBatches& b, CompareBatch& batch) {
  ListingContext& listing = b.context.listing;
  passOnAll(b.context.sink);  // what the walk wrote itself (a .reg file's first lines) goes first
  writeListing(listing.writer, batch.bytes, listing.blockWritten ? 0 : batch.leadEnd);
  listing.blockWritten = listing.blockWritten || batch.hasBlock;
  batch.hasBlock = false;
  batch.leadEnd = 0;
}

void clearBatch(CompareBatch& batch) {
  batch.paths.clear();
  batch.jobs.clear();
  batch.weight = 0;
  batch.nextJob = 0;
  batch.state = BatchState::Free;
}

// Moves the comparison on by one step on the walk's thread: writes the oldest batch if it is
// composed, else composes the oldest queued one, else waits. False when nothing is handed over.
bool step(CompareBatches& b, std::unique_lock<std::mutex>& lock) {
  if (b.handed == 0) return false;
  CompareBatch& first = b.ring[b.oldest];
  if (first.state == BatchState::Done) {
    lock.unlock();
    writeBatch(b, first);
    lock.lock();
    if (first.nextJob < first.jobs.size()) {
      first.state = BatchState::Queued;
      b.queued.notify_one();
      return true;
    }
    clearBatch(first);
    b.oldest = (b.oldest + 1) % b.ring.size();
    --b.handed;
    return true;
  }
  if (CompareBatch* batch = oldestQueued(b); batch != nullptr) {
    batch->state = BatchState::Running;
    lock.unlock();
    composeBatch(*b.workers[0], *batch, b.blocks);
    lock.lock();
    batch->state = BatchState::Done;
    return true;
  }
  b.done.wait(lock);
  return true;
}

void startThreads(CompareBatches& b) {
  for (unsigned i = 1; i < b.threadCount; ++i) {
    auto worker = std::make_unique<Worker>(b.context, b.encoding);
    if (openHiveView(worker->baseView, b.context.baseline) != ERROR_SUCCESS ||
        openHiveView(worker->currentView, b.context.listing.source) != ERROR_SUCCESS) {
      closeHive(worker->baseView);
      closeHive(worker->currentView);
      return;  // the threads started so far carry on
    }
    worker->batches = &b;
    Worker& w = *worker;
    b.workers.push_back(std::move(worker));
    auto loop = [](void* context) {
      Worker& own = *static_cast<Worker*>(context);
      composeLoop(*own.batches, own);
    };
    OsThread thread;
    if (startThread(loop, &w, thread) != 0) {
      closeHive(w.baseView);
      closeHive(w.currentView);
      b.workers.pop_back();
      return;
    }
    b.threads.push_back(thread);
  }
}

CompareBatch& filling(CompareBatches& b) { return b.ring[(b.oldest + b.handed) % b.ring.size()]; }

void handOver(CompareBatches& b) {
  std::unique_lock lock(b.mutex);
  filling(b).state = BatchState::Queued;
  ++b.handed;
  if (!b.started) {
    b.started = true;
    lock.unlock();
    startThreads(b);
    lock.lock();
  }
  b.queued.notify_one();
  while (b.handed > 0 && b.ring[b.oldest].state == BatchState::Done) (void)step(b, lock);
  while (b.handed == b.ring.size()) (void)step(b, lock);
}

void addJob(Compare& c, const CompareJob& job) {
  CompareBatches& b = *c.batches;
  CompareBatch& batch = filling(b);
  CompareJob& added = batch.jobs.emplace_back(job);
  const bool base = job.kind == JobKind::Pair || job.kind == JobKind::Removed ||
                    (job.kind == JobKind::Error && job.side == CompareSide::Baseline);
  const bool current = job.kind == JobKind::Pair || job.kind == JobKind::Added ||
                       (job.kind == JobKind::Error && job.side == CompareSide::Current);
  if (base) batch.paths.append(c.base.fullPath);
  added.baseEnd = batch.paths.size();
  if (current) batch.paths.append(c.current.fullPath);
  added.currentEnd = batch.paths.size();
  const std::size_t start = batch.jobs.size() > 1 ? batch.jobs[batch.jobs.size() - 2].currentEnd : 0;
  batch.weight += 1 + std::uint64_t{job.base.valueCount} + job.current.valueCount + (added.currentEnd - start) / 64;
  if (batch.weight >= b.context.listing.threads.batchWeight) handOver(b);
}

void finishBatches(CompareBatches& b) {
  CompareBatch& last = filling(b);
  if (!b.started) {
    while (last.nextJob < last.jobs.size()) {
      composeBatch(*b.workers[0], last, b.blocks);
      writeBatch(b, last);
    }
    clearBatch(last);
    return;
  }
  std::unique_lock lock(b.mutex);
  if (!last.jobs.empty()) {
    last.state = BatchState::Queued;
    ++b.handed;
    b.queued.notify_one();
  }
  while (step(b, lock)) {
  }
}

void endBatches(CompareBatches& b) {
  {
    const std::lock_guard lock(b.mutex);
    b.stop = true;
  }
  b.queued.notify_all();
  for (const OsThread thread : b.threads) joinThread(thread);
  for (const std::unique_ptr<Worker>& w : b.workers) {
    closeHive(w->baseView);
    closeHive(w->currentView);
  }
}

// Past a few threads the walk, which only one thread can do, is the bound; and each thread's
// views of the two hives cost memory.
constexpr unsigned kMaxThreads = 4;

// Batches when both sides are hives whose walk has subkeys to go through and there are threads to
// share it with; null otherwise, and the walk composes every key itself. A registry editor file
// names a removed key's subtree by its topmost written key, which only the keys before it tell.
std::unique_ptr<CompareBatches> startBatches(CompareContext& compare) {
  ListingContext& listing = compare.listing;
  unsigned count = listing.threads.count;
  if (count == 0) count = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  if (listing.source.kind != SourceKind::Hive || compare.baseline.kind != SourceKind::Hive ||
      !listing.options.includeSubkeys || count < 2 || compare.observe != nullptr || compare.form == CompareForm::RegFile) {
    return nullptr;
  }
  auto b = std::make_unique<CompareBatches>(compare);
  b->threadCount = count;
  b->encoding = listingEncodingOf(listing.writer);
  b->blocks = compare.form == CompareForm::Text;
  b->ring.resize(2 * std::size_t{count});
  // The walk's thread composes through views of its own too: its sources stay the walk's.
  auto own = std::make_unique<Worker>(compare, b->encoding);
  if (openHiveView(own->baseView, compare.baseline) != ERROR_SUCCESS ||
      openHiveView(own->currentView, listing.source) != ERROR_SUCCESS) {
    closeHive(own->baseView);
    closeHive(own->currentView);
    return nullptr;
  }
  b->workers.push_back(std::move(own));
  return b;
}

}  // namespace

void pairNames(const std::vector<std::u16string_view>& base, const std::vector<std::u16string_view>& current,
               std::vector<std::int64_t>& partner, std::vector<std::size_t>& unpaired) {
  partner.assign(current.size(), -1);
  unpaired.clear();
  // Both sides usually hold the same names in the same order: pair them straight away.
  std::size_t same = 0;
  while (same < base.size() && same < current.size() && equalUpcased(base[same], current[same])) {
    partner[same] = static_cast<std::int64_t>(same);
    ++same;
  }
  if (same == base.size() && same == current.size()) return;
  // The rest, merged in the upcased order; equal names keep their order on each side, so
  // duplicates pair first with first. A damaged hive's lists need not be in order: sort them.
  const auto order = [](const std::vector<std::u16string_view>& names, std::size_t from) {
    std::vector<std::size_t> index(names.size() - from);
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = from + i;
    std::stable_sort(index.begin(), index.end(),
                     [&](std::size_t a, std::size_t b) { return lessUpcased(names[a], names[b]); });
    return index;
  };
  const std::vector<std::size_t> b = order(base, same);
  const std::vector<std::size_t> c = order(current, same);
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < b.size() && j < c.size()) {
    if (lessUpcased(base[b[i]], current[c[j]])) {
      unpaired.push_back(b[i++]);
    } else if (lessUpcased(current[c[j]], base[b[i]])) {
      ++j;
    } else {
      partner[c[j++]] = static_cast<std::int64_t>(b[i++]);
    }
  }
  while (i < b.size()) unpaired.push_back(b[i++]);
  std::sort(unpaired.begin(), unpaired.end());
}

void compareTrees(CompareContext& compare, const CompareStart& start) {
  ListingContext& listing = compare.listing;
  attachLineSink(compare.sink, listing.writer);
  if (compare.form == CompareForm::RegFile) appendListingText(compare.sink.out, kRegFileFirstLines);
  Compare c{.context = compare,
            .options = listing.options,
            .base = {.source = compare.baseline, .openPath = start.basePath, .fullPath = start.baseFullPath},
            .current = {.source = listing.source, .openPath = start.currentPath, .fullPath = start.currentFullPath}};
  c.rootLength = listing.options.rootName.size();
  // The walk enters keys up to one level past the deepest allowed (entersSubkey).
  c.levels.resize(kMaxKeyDepth + 2);
  const std::unique_ptr<CompareBatches> batches = startBatches(compare);
  c.batches = batches.get();
  KeyHandle baseKey;
  KeyHandle currentKey;
  const bool currentOpen = start.currentExists && openSide(c, CompareSide::Current, currentKey);
  const bool baseOpen = start.baseExists && openKey(c.base.source, c.base.openPath, baseKey) == ERROR_SUCCESS;
  if (start.currentExists && !currentOpen && (baseOpen || !start.baseExists)) {
    emitError(c, CompareSide::Current, c.current.fullPath);
  }
  if (start.baseExists && !baseOpen && (currentOpen || !start.currentExists)) {
    emitError(c, CompareSide::Baseline, c.base.fullPath);
  }
  // A patch writes nothing of a start key that is on both sides but opens on one only.
  const bool patch = compare.form == CompareForm::RegFile;
  if (currentOpen && baseOpen) {
    visitPair(c, baseKey, currentKey, start.baseFullPath != start.currentFullPath, 0);
  } else if (currentOpen) {
    if (patch && start.baseExists) {
      closeKey(c.current.source, currentKey);
    } else {
      visitOne(c, CompareSide::Current, currentKey, 0);
    }
  } else if (baseOpen) {
    if (patch && start.currentExists) {
      closeKey(c.base.source, baseKey);
    } else {
      visitOne(c, CompareSide::Baseline, baseKey, 0);
    }
  }
  if (batches != nullptr) {
    finishBatches(*batches);
    endBatches(*batches);
  }
  passOnAll(compare.sink);
}
