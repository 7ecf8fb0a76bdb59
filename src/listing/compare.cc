#include "listing/compare.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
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

// Subkey names back to back, with where each ends in `names` and its enumeration index.
struct SubkeyNames {
  std::u16string names;
  std::vector<std::size_t> ends;
  std::vector<std::uint32_t> indexes;
  void clear() {
    names.clear();
    ends.clear();
    indexes.clear();
  }
  void push(std::u16string_view name, std::uint32_t index) {
    names.append(name);
    ends.push_back(names.size());
    indexes.push_back(index);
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

// Appends "\name" to the side's paths (the open path has no leading backslash); returns the marks.
struct Marks {
  std::size_t open;
  std::size_t full;
};
enum class LevelKind : std::uint8_t { Pair, Current, Baseline };  ///< a key on both sides, or on one only

// The subkeys of a level's key on the sides it is on; a one-sided level uses its side's half. Once
// part of a level goes to another thread, both go through a copy that nobody changes.
struct LevelKeys {
  SubkeyNames baseNames;
  SubkeyNames currentNames;
  std::vector<std::u16string_view> bases;
  std::vector<std::u16string_view> currents;
  std::vector<std::int64_t> partner;  ///< Pair: the baseline index of each current subkey, or -1
};

// One level of the walk, one per depth and reused: a key's subkeys and how far through them the
// walk is. A pair's subkeys are the current's (paired ones compared, the others added), then
// `left`, the baseline's that found no partner, in its order (removed).
struct Level {
  LevelKind kind = LevelKind::Pair;
  LevelKeys own;
  std::shared_ptr<const LevelKeys> shared;
  const LevelKeys* keys = nullptr;  ///< `own`, or the shared copy a task was handed
  std::size_t next = 0;             ///< the subkey in hand
  std::size_t end = 0;              ///< where this thread's part of the subkeys ends
  /// The part runs to the last subkey, so `left` and the keys it gains are this thread's. A part
  /// that ends earlier has had its keys' additions to `left` worked out when it was cut off.
  bool last = true;
  std::vector<Left> left;
  bool inLeft = false;  ///< going through `left`, from `leftNext` up to `leftEnd`
  std::size_t leftNext = 0;
  std::size_t leftEnd = 0;
  KeyHandle baseKey{};
  KeyHandle currentKey{};
  Marks baseAt{};  ///< the sides' path lengths at the level's key
  Marks currentAt{};
  std::vector<std::size_t> unpaired;
};

struct CompareTasks;
struct Segment;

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
  // Shared among threads (the tasks below): the scheduler, the running task's output, the depth of
  // its first level and how that level's key is reached from the start key on each side.
  CompareTasks* tasks = nullptr;
  std::list<Segment>::iterator segment{};
  std::size_t rootDepth = 0;
  SubkeyNames baseChain{};
  SubkeyNames currentChain{};
  std::u16string probePath{};
};

void flushPart(Compare& c);
std::size_t partLimit(const Compare& c);

SideWalk& sideOf(Compare& c, CompareSide side) { return side == CompareSide::Baseline ? c.base : c.current; }

// A task's output goes to the writer in parts once it holds enough.
void partWritten(Compare& c) {
  if (c.tasks != nullptr && listingBytesHeld(c.context.sink.out) >= partLimit(c)) flushPart(c);
}

void emitChange(Compare& c) {
  CompareContext& context = c.context;
  if (context.observe != nullptr) context.observe(context.observer, &c.change, CompareSide::Current, {});
  switch (context.form) {
    case CompareForm::Text: writeTextChange(context, c.change); break;
    case CompareForm::Json: writeJsonChange(context, c.change); break;
    case CompareForm::RegFile: writeRegChange(context, c.change); break;
  }
  partWritten(c);
}

void emitError(Compare& c, CompareSide side, std::u16string_view fullPath) {
  if (!c.options.showAccessErrors) return;
  CompareContext& context = c.context;
  if (context.observe != nullptr) context.observe(context.observer, nullptr, side, fullPath);
  switch (context.form) {
    case CompareForm::Text: writeTextError(context, side, fullPath); break;
    case CompareForm::Json: writeJsonError(context, side, fullPath); break;
    case CompareForm::RegFile: writeRegError(context, side, fullPath); break;
  }
  partWritten(c);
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
void visitPair(Compare& c, KeyHandle baseKey, KeyHandle currentKey, bool caseDiffers, std::size_t depth);
void maybeSplit(Compare& c, std::size_t depth);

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

// Starts the level at `depth` on the open key (or keys) whose path the sides hold now.
Level& beginLevel(Compare& c, LevelKind kind, std::size_t depth, KeyHandle baseKey, KeyHandle currentKey) {
  Level& level = c.levels[depth];
  level.kind = kind;
  level.shared.reset();
  level.keys = &level.own;
  level.next = 0;
  level.last = true;
  level.left.clear();
  level.inLeft = false;
  level.baseKey = baseKey;
  level.currentKey = currentKey;
  level.baseAt = {c.base.openPath.size(), c.base.fullPath.size()};
  level.currentAt = {c.current.openPath.size(), c.current.fullPath.size()};
  level.own.baseNames.clear();
  level.own.currentNames.clear();
  return level;
}

// The subkeys of a key on one side only, each with its whole subtree.
void oneLevelLoop(Compare& c, std::size_t depth) {
  Level& level = c.levels[depth];
  const CompareSide side = level.kind == LevelKind::Baseline ? CompareSide::Baseline : CompareSide::Current;
  SideWalk& walk = sideOf(c, side);
  const KeyHandle key = side == CompareSide::Baseline ? level.baseKey : level.currentKey;
  for (; level.next < level.end; ++level.next) {
    maybeSplit(c, depth);
    const LevelKeys& keys = *level.keys;
    const std::size_t i = level.next;
    const bool base = side == CompareSide::Baseline;
    const Marks marks = enter(walk, base ? keys.bases[i] : keys.currents[i]);
    KeyHandle child;
    if (openSide(c, side, child, key, base ? keys.baseNames.indexes[i] : keys.currentNames.indexes[i])) {
      visitOne(c, side, child, depth + 1);
    } else {
      emitError(c, side, walk.fullPath);
    }
    leave(walk, marks);
  }
}

void visitOneSubkeys(Compare& c, CompareSide side, KeyHandle key, const KeyInfo& info, std::size_t depth) {
  const bool base = side == CompareSide::Baseline;
  Level& level = beginLevel(c, base ? LevelKind::Baseline : LevelKind::Current, depth, base ? key : KeyHandle{},
                            base ? KeyHandle{} : key);
  SubkeyNames& names = base ? level.own.baseNames : level.own.currentNames;
  collectSubkeys(sideOf(c, side), key, info, depth, names);
  names.viewsInto(base ? level.own.bases : level.own.currents);
  level.end = names.ends.size();
  oneLevelLoop(c, depth);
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

// A key on one side only, and its whole subtree.
void visitOne(Compare& c, CompareSide side, KeyHandle key, std::size_t depth) {
  SideWalk& walk = sideOf(c, side);
  const KeyInfo subkeys = oneOwnLines(c, side, key);
  if (c.options.includeSubkeys) visitOneSubkeys(c, side, key, subkeys, depth);
  closeKey(walk.source, key);
}

// The baseline's subkeys of a pair that found no partner on the current side, removed, or shown
// as not opened.
void leftLoop(Compare& c, std::size_t depth) {
  Level& level = c.levels[depth];
  for (; level.leftNext < level.leftEnd; ++level.leftNext) {
    maybeSplit(c, depth);
    const LevelKeys& keys = *level.keys;
    const Left l = level.left[level.leftNext];
    const Marks marks = enter(c.base, keys.bases[l.index]);
    KeyHandle child;
    if (!l.failed && openSide(c, CompareSide::Baseline, child, level.baseKey, keys.baseNames.indexes[l.index])) {
      visitOne(c, CompareSide::Baseline, child, depth + 1);
    } else {
      emitError(c, CompareSide::Baseline, c.base.fullPath);
    }
    leave(c.base, marks);
  }
}

void sortLeft(std::vector<Left>& left) {
  std::sort(left.begin(), left.end(), [](const Left& a, const Left& b) { return a.index < b.index; });
}

void startLeft(Level& level) {
  sortLeft(level.left);
  level.inLeft = true;
  level.leftNext = 0;
  level.leftEnd = level.left.size();
}

// The subkeys of a pair: the current's in its order, then (when this part is the last) the
// baseline's left over.
void pairLevelLoop(Compare& c, std::size_t depth) {
  Level& level = c.levels[depth];
  const bool patch = c.context.form == CompareForm::RegFile;
  for (; level.next < level.end; ++level.next) {
    maybeSplit(c, depth);
    // Read afresh for each subkey: what the subkey's own walk hands on may share the level.
    const LevelKeys& keys = *level.keys;
    const std::size_t i = level.next;
    const Marks currentMarks = enter(c.current, keys.currents[i]);
    KeyHandle currentChild;
    const bool currentOpen =
        openSide(c, CompareSide::Current, currentChild, level.currentKey, keys.currentNames.indexes[i]);
    if (keys.partner[i] < 0) {
      if (currentOpen) {
        visitOne(c, CompareSide::Current, currentChild, depth + 1);
      } else {
        emitError(c, CompareSide::Current, c.current.fullPath);
      }
    } else {
      // A key that does not open counts as absent on its side; on neither side, nothing differs.
      const auto j = static_cast<std::size_t>(keys.partner[i]);
      const Marks baseMarks = enter(c.base, keys.bases[j]);
      KeyHandle baseChild;
      const bool baseOpen = openSide(c, CompareSide::Baseline, baseChild, level.baseKey, keys.baseNames.indexes[j]);
      // A patch writes nothing of such a key: importing it must not remove what the current holds
      // but could not read, nor write over what the baseline holds unread.
      if (currentOpen && baseOpen) {
        visitPair(c, baseChild, currentChild, keys.bases[j] != keys.currents[i], depth + 1);
      } else if (currentOpen) {
        if (level.last) level.left.push_back({j, true});
        if (patch) {
          closeKey(c.current.source, currentChild);
        } else {
          visitOne(c, CompareSide::Current, currentChild, depth + 1);
        }
      } else if (baseOpen) {
        emitError(c, CompareSide::Current, c.current.fullPath);
        closeKey(c.base.source, baseChild);  // opened again in the baseline's order
        if (!patch && level.last) level.left.push_back({j, false});
      }
      leave(c.base, baseMarks);
    }
    leave(c.current, currentMarks);
  }
  if (!level.last) return;
  startLeft(level);
  leftLoop(c, depth);
}

void visitPairSubkeys(Compare& c, KeyHandle baseKey, const KeyInfo& baseInfo, KeyHandle currentKey,
                      const KeyInfo& currentInfo, std::size_t depth) {
  Level& level = beginLevel(c, LevelKind::Pair, depth, baseKey, currentKey);
  LevelKeys& keys = level.own;
  collectSubkeys(c.base, baseKey, baseInfo, depth, keys.baseNames);
  collectSubkeys(c.current, currentKey, currentInfo, depth, keys.currentNames);
  keys.baseNames.viewsInto(keys.bases);
  keys.currentNames.viewsInto(keys.currents);
  pairNames(keys.bases, keys.currents, keys.partner, level.unpaired);
  for (const std::size_t j : level.unpaired) level.left.push_back({j, false});
  level.end = keys.currents.size();
  pairLevelLoop(c, depth);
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
  pairOwnLines(c, baseKey, currentKey, caseDiffers, baseSubkeys, currentSubkeys);
  if (c.options.includeSubkeys) visitPairSubkeys(c, baseKey, baseSubkeys, currentKey, currentSubkeys, depth);
  closeKey(c.base.source, baseKey);
  closeKey(c.current.source, currentKey);
}

// The comparison from the start keys, as `start` gives them on each side.
void compareFromStart(Compare& c, const CompareStart& start) {
  c.base.openPath = start.basePath;
  c.base.fullPath = start.baseFullPath;
  c.current.openPath = start.currentPath;
  c.current.fullPath = start.currentFullPath;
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
  const bool patch = c.context.form == CompareForm::RegFile;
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
}

// The comparison shared among the cores. A thread walks a part of the two trees itself, from its
// start keys or from the middle of a level, and composes its changes into a segment of its own;
// the segments are written strictly in the walk's order. Whenever a thread waits for work, a
// running one hands it the later half of what is left of its outermost level (its last part takes
// the baseline's subkeys left over too) through a segment just after its own; the one it hands
// it to opens that level's keys the way the walk did (enumerate, then open) from the start keys.
// A segment other than the first waits once it holds a part of its lines: what waits for the
// writer is bounded by a part per thread and, for finished segments, by kBufferedBytes, past
// which nothing more is handed on.
struct CompareTask;

struct Segment {
  ListingBytes bytes;  ///< a part composed and not yet taken by the writer
  /// What the task composed after its last part, copied: the composer's buffer is a large one,
  /// which it keeps, and many small segments may wait for an earlier one.
  std::string tail;
  bool closed = false;             ///< its task ended: nothing more comes
  CompareTask* pending = nullptr;  ///< its task, while it waits for a thread
};

struct CompareTask {
  bool fromStart = false;  ///< the whole comparison, from the start keys
  LevelKind kind = LevelKind::Pair;
  std::size_t depth = 0;
  std::shared_ptr<const LevelKeys> keys;
  bool leftRange = false;  ///< goes through `left` only
  std::size_t from = 0;    ///< the level's subkeys [from, end)
  std::size_t end = 0;
  bool last = false;
  std::vector<Left> left;
  SubkeyNames baseChain;  ///< the level's key below each side's start key: names and indexes
  SubkeyNames currentChain;
  std::list<Segment>::iterator segment;
};

constexpr std::size_t kBufferedBytes = std::size_t{4} << 20;

// One thread's views of the two hives, its context and its comparison.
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
    c.levels.resize(kMaxKeyDepth + 2);
    context.sink.out.encoding = encoding;
  }
  RegistrySource baseView;
  RegistrySource currentView;
  ListingContext listing;
  CompareContext context;
  Compare c;
  CompareTasks* tasks = nullptr;
};

struct CompareTasks {
  CompareTasks(CompareContext& main, const CompareStart& from) : context(main), start(from) {}
  CompareContext& context;
  const CompareStart& start;
  ByteEncoding encoding;
  bool blocks = false;  ///< text: key blocks with empty lines between them
  bool splitAlways = false;
  std::size_t partBytes = 0;
  std::mutex mutex;
  std::condition_variable work;   ///< a task waits for a thread, or everything is done
  std::condition_variable taken;  ///< the writer took a segment's bytes
  std::condition_variable ready;  ///< the first segment has bytes, or ended
  std::list<Segment> segments;    ///< in the walk's order, from the first not yet written
  std::vector<std::unique_ptr<CompareTask>> pending;
  unsigned idle = 0;
  unsigned running = 0;
  std::size_t buffered = 0;  ///< bytes in segments, not yet taken
  bool over = false;
  std::atomic<bool> wanted{false};  ///< a running task should hand part of its walk on
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<OsThread> threads;
};

std::size_t partLimit(const Compare& c) { return c.tasks->partBytes; }

// Under the lock.
void updateWanted(CompareTasks& t) {
  const bool room = t.buffered < kBufferedBytes;
  const bool wanted = t.splitAlways ? t.pending.size() < 2 : t.idle > t.pending.size();
  t.wanted.store(room && wanted, std::memory_order_relaxed);
}

// Hands the composed bytes to the task's segment, once the writer has taken the part before.
void flushPart(Compare& c) {
  CompareTasks& t = *c.tasks;
  ListingBytes& out = c.context.sink.out;
  settleListingBytes(out);
  if (out.size == 0) return;
  std::unique_lock lock(t.mutex);
  Segment& segment = *c.segment;
  t.taken.wait(lock, [&] { return segment.bytes.size == 0; });
  std::swap(segment.bytes.storage, out.storage);
  segment.bytes.size = out.size;
  t.buffered += out.size;
  out.size = 0;
  updateWanted(t);
  t.ready.notify_one();
}

void endTask(Compare& c) {
  CompareTasks& t = *c.tasks;
  ListingBytes& out = c.context.sink.out;
  settleListingBytes(out);
  const std::lock_guard lock(t.mutex);
  Segment& segment = *c.segment;
  segment.tail.assign(out.storage.data(), out.size);
  t.buffered += out.size;
  out.size = 0;
  segment.closed = true;
  --t.running;
  if (t.running == 0 && t.pending.empty()) {
    t.over = true;
    t.work.notify_all();
  }
  updateWanted(t);
  t.ready.notify_one();
}

// Whether a cell opens at the `index`th subkey `name` of the level's key on one side (a probe,
// closed again): the same as the walk's own opening, as the key and the view are the same.
bool probeOpens(Compare& c, CompareSide side, const Level& level, std::u16string_view name, std::uint32_t index) {
  SideWalk& walk = sideOf(c, side);
  const Marks at = side == CompareSide::Baseline ? level.baseAt : level.currentAt;
  const KeyHandle parent = side == CompareSide::Baseline ? level.baseKey : level.currentKey;
  std::u16string& path = c.probePath;
  path.assign(walk.openPath, 0, at.open);
  if (!path.empty()) path.push_back(u'\\');
  path.append(name);
  const std::span<char16_t> buffer = walk.subkeyName.first(walk.subkeyName.capacity);
  SubkeyRecord subkey;
  (void)enumSubkey(walk.source, parent, index, buffer, subkey);
  KeyHandle key;
  if (openKey(walk.source, path, key) != ERROR_SUCCESS) return false;
  closeKey(walk.source, key);
  return true;
}

// What the current subkeys [from, to) of a pair level add to its `left` (the keys that open on
// one side only), worked out before the part that holds them is cut off from the level's end.
void addLeftOf(Compare& c, Level& level, std::size_t from, std::size_t to) {
  const LevelKeys& keys = *level.keys;
  const bool patch = c.context.form == CompareForm::RegFile;
  for (std::size_t i = from; i < to; ++i) {
    if (keys.partner[i] < 0) continue;
    const auto j = static_cast<std::size_t>(keys.partner[i]);
    const bool currentOpen = probeOpens(c, CompareSide::Current, level, keys.currents[i], keys.currentNames.indexes[i]);
    const bool baseOpen = probeOpens(c, CompareSide::Baseline, level, keys.bases[j], keys.baseNames.indexes[j]);
    if (currentOpen && !baseOpen) {
      level.left.push_back({j, true});
    } else if (!currentOpen && baseOpen && !patch) {
      level.left.push_back({j, false});
    }
  }
}

std::shared_ptr<const LevelKeys> shareKeys(Level& level) {
  if (!level.shared) {
    auto copy = std::make_shared<LevelKeys>();
    copy->baseNames = level.own.baseNames;
    copy->currentNames = level.own.currentNames;
    copy->baseNames.viewsInto(copy->bases);
    copy->currentNames.viewsInto(copy->currents);
    copy->partner = level.own.partner;
    level.shared = std::move(copy);
  }
  return level.shared;
}

// The way from the start keys to the key of the level at `depth`: the subkey in hand at each
// level of the running task above it.
void chainsTo(const Compare& c, std::size_t depth, CompareTask& task) {
  task.baseChain = c.baseChain;
  task.currentChain = c.currentChain;
  for (std::size_t d = c.rootDepth; d < depth; ++d) {
    const Level& level = c.levels[d];
    const LevelKeys& keys = *level.keys;
    const std::size_t i = level.next;
    switch (level.kind) {
      case LevelKind::Pair:
        if (level.inLeft) {
          const std::size_t j = level.left[level.leftNext].index;
          task.baseChain.push(keys.bases[j], keys.baseNames.indexes[j]);
        } else {
          task.currentChain.push(keys.currents[i], keys.currentNames.indexes[i]);
          if (keys.partner[i] >= 0) {
            const auto j = static_cast<std::size_t>(keys.partner[i]);
            task.baseChain.push(keys.bases[j], keys.baseNames.indexes[j]);
          }
        }
        break;
      case LevelKind::Current: task.currentChain.push(keys.currents[i], keys.currentNames.indexes[i]); break;
      case LevelKind::Baseline: task.baseChain.push(keys.bases[i], keys.baseNames.indexes[i]); break;
    }
  }
}

void handOn(Compare& c, std::unique_ptr<CompareTask> task) {
  CompareTasks& t = *c.tasks;
  const std::lock_guard lock(t.mutex);
  const auto segment = t.segments.emplace(std::next(c.segment));
  segment->bytes.encoding = t.encoding;
  segment->pending = task.get();
  task->segment = segment;
  t.pending.push_back(std::move(task));
  updateWanted(t);
  t.work.notify_one();
}

// Hands on the later half of what is left of the level at `depth`, if anything is; `unstarted`:
// its subkey in hand is not entered yet.
bool splitLevel(Compare& c, std::size_t depth, bool unstarted) {
  Level& level = c.levels[depth];
  auto task = std::make_unique<CompareTask>();
  task->kind = level.kind;
  task->depth = depth;
  if (level.inLeft) {
    const std::size_t rest = level.leftEnd - level.leftNext - 1;
    if (rest == 0) return false;
    const std::size_t mid = level.leftNext + 1 + rest / 2;
    task->leftRange = true;
    task->left.assign(level.left.begin() + static_cast<std::ptrdiff_t>(mid),
                      level.left.begin() + static_cast<std::ptrdiff_t>(level.leftEnd));
    level.leftEnd = mid;
  } else {
    const std::size_t rest = level.end - level.next - 1;
    const bool pair = level.kind == LevelKind::Pair;
    if (rest == 0 && !(pair && level.last && !level.left.empty())) return false;
    const std::size_t mid = rest == 0 ? level.end : level.next + 1 + rest / 2;
    if (pair && level.last) {
      addLeftOf(c, level, unstarted ? level.next : level.next + 1, mid);
      task->left = std::move(level.left);
      level.left.clear();
    }
    task->last = level.last;
    level.last = false;
    if (rest == 0) {
      sortLeft(task->left);
      task->leftRange = true;
    } else {
      task->from = mid;
      task->end = level.end;
      level.end = mid;
    }
  }
  task->keys = shareKeys(level);
  chainsTo(c, depth, *task);
  handOn(c, std::move(task));
  return true;
}

// Called before each subkey the walk enters at `depth`: hands on part of the running task's
// outermost level that has subkeys left, when a thread waits for work.
void maybeSplit(Compare& c, std::size_t depth) {
  if (c.tasks == nullptr || !c.tasks->wanted.load(std::memory_order_relaxed)) return;
  for (std::size_t d = c.rootDepth; d <= depth; ++d) {
    if (splitLevel(c, d, d == depth)) return;
  }
}

// Opens a side's key at the end of `chain` the walk's way: the start key by its path, then each
// subkey enumerated at its index and opened by its path.
bool openChain(Compare& c, CompareSide side, const SubkeyNames& chain, KeyHandle& key) {
  SideWalk& walk = sideOf(c, side);
  const CompareStart& start = c.tasks->start;
  const bool base = side == CompareSide::Baseline;
  walk.openPath = base ? start.basePath : start.currentPath;
  walk.fullPath = base ? start.baseFullPath : start.currentFullPath;
  KeyHandle at;
  if (openKey(walk.source, walk.openPath, at) != ERROR_SUCCESS) return false;
  std::vector<std::u16string_view> names;
  chain.viewsInto(names);
  for (std::size_t k = 0; k < names.size(); ++k) {
    (void)enter(walk, names[k]);
    if (!walk.subkeyName.reserve(std::uint64_t{names[k].size()} + 1)) {
      closeKey(walk.source, at);
      return false;
    }
    const std::span<char16_t> buffer = walk.subkeyName.first(walk.subkeyName.capacity);
    SubkeyRecord subkey;
    (void)enumSubkey(walk.source, at, chain.indexes[k], buffer, subkey);
    KeyHandle child;
    const bool opened = openKey(walk.source, walk.openPath, child) == ERROR_SUCCESS;
    closeKey(walk.source, at);
    if (!opened) return false;
    at = child;
  }
  key = at;
  return true;
}

// A part of a level handed on: its keys opened again, then the walk from where the part starts.
void runPart(Compare& c, CompareTask& task) {
  KeyHandle baseKey;
  KeyHandle currentKey;
  const bool base = task.kind != LevelKind::Current;
  const bool current = task.kind != LevelKind::Baseline;
  // The keys opened for the thread that handed the part on, the same way; so this cannot fail
  // unless memory does.
  if (base && !openChain(c, CompareSide::Baseline, task.baseChain, baseKey)) return;
  if (current && !openChain(c, CompareSide::Current, task.currentChain, currentKey)) {
    if (base) closeKey(c.base.source, baseKey);
    return;
  }
  // The subkeys are enumerated again before each is opened: their names must fit, as they did
  // for the thread that collected them.
  for (const CompareSide side : {CompareSide::Baseline, CompareSide::Current}) {
    if (side == CompareSide::Baseline ? !base : !current) continue;
    SideWalk& walk = sideOf(c, side);
    KeyInfo info;
    if (querySubkeyInfo(walk.source, side == CompareSide::Baseline ? baseKey : currentKey, info) != ERROR_SUCCESS ||
        !walk.subkeyName.reserve(std::uint64_t{info.maxSubkeyNameLength} + 1)) {
      if (base) closeKey(c.base.source, baseKey);
      if (current) closeKey(c.current.source, currentKey);
      return;
    }
  }
  c.rootDepth = task.depth;
  c.baseChain = std::move(task.baseChain);
  c.currentChain = std::move(task.currentChain);
  Level& level = c.levels[task.depth];
  level.kind = task.kind;
  level.shared = std::move(task.keys);
  level.keys = level.shared.get();
  level.baseKey = baseKey;
  level.currentKey = currentKey;
  level.baseAt = {c.base.openPath.size(), c.base.fullPath.size()};
  level.currentAt = {c.current.openPath.size(), c.current.fullPath.size()};
  level.left = std::move(task.left);
  if (task.leftRange) {
    level.last = false;
    level.inLeft = true;
    level.leftNext = 0;
    level.leftEnd = level.left.size();
    leftLoop(c, task.depth);
  } else {
    level.inLeft = false;
    level.next = task.from;
    level.end = task.end;
    level.last = task.last;
    if (task.kind == LevelKind::Pair) {
      pairLevelLoop(c, task.depth);
    } else {
      oneLevelLoop(c, task.depth);
    }
  }
  if (base) closeKey(c.base.source, baseKey);
  if (current) closeKey(c.current.source, currentKey);
}

void runTask(Worker& w, CompareTask& task) {
  Compare& c = w.c;
  c.segment = task.segment;
  // Every block is composed with the empty line before it; the writer drops the very first.
  w.listing.blockWritten = c.tasks->blocks;
  if (task.fromStart) {
    c.rootDepth = 0;
    c.baseChain.clear();
    c.currentChain.clear();
    compareFromStart(c, c.tasks->start);
  } else {
    runPart(c, task);
  }
  endTask(c);
}

// The earliest task in the walk's order that waits for a thread (under the lock).
std::unique_ptr<CompareTask> takeEarliest(CompareTasks& t) {
  for (Segment& segment : t.segments) {
    if (segment.pending == nullptr) continue;
    const auto found = std::find_if(t.pending.begin(), t.pending.end(),
                                    [&](const std::unique_ptr<CompareTask>& p) { return p.get() == segment.pending; });
    std::unique_ptr<CompareTask> task = std::move(*found);
    t.pending.erase(found);
    segment.pending = nullptr;
    return task;
  }
  return nullptr;
}

void workLoop(Worker& w) {
  CompareTasks& t = *w.tasks;
  std::unique_lock lock(t.mutex);
  while (true) {
    ++t.idle;
    updateWanted(t);
    t.work.wait(lock, [&] { return !t.pending.empty() || t.over; });
    --t.idle;
    if (t.pending.empty()) break;
    std::unique_ptr<CompareTask> task = takeEarliest(t);
    ++t.running;
    updateWanted(t);
    lock.unlock();
    runTask(w, *task);
    task.reset();
    lock.lock();
  }
  t.ready.notify_one();
}

// The writer, on the calling thread: each segment's bytes as they come, in order.
void writeSegments(CompareTasks& t) {
  ListingContext& listing = t.context.listing;
  ListingBytes bytes;
  std::unique_lock lock(t.mutex);
  while (true) {
    t.ready.wait(lock, [&] {
      return t.segments.empty() ? t.over : (t.segments.front().bytes.size > 0 || t.segments.front().closed);
    });
    if (t.segments.empty()) return;
    Segment& first = t.segments.front();
    bytes.encoding = first.bytes.encoding;
    if (first.bytes.size > 0) {
      std::swap(bytes.storage, first.bytes.storage);
      bytes.size = first.bytes.size;
      first.bytes.size = 0;
    } else if (!first.tail.empty()) {
      reserveListingBytes(bytes, first.tail.size());
      std::memcpy(bytes.storage.data(), first.tail.data(), first.tail.size());
      bytes.size = first.tail.size();
      first.tail = std::string();
    } else {
      t.segments.pop_front();
      continue;
    }
    t.buffered -= bytes.size;
    updateWanted(t);
    t.taken.notify_all();
    lock.unlock();
    const std::size_t lead = t.blocks && !listing.blockWritten ? lineFeedBytes(bytes.encoding) : 0;
    writeListing(listing.writer, bytes, lead);
    if (t.blocks) listing.blockWritten = true;
    lock.lock();
  }
}

// Each thread reads both hives through views of its own, whose caches cost memory; past this many
// threads they save little more time.
constexpr unsigned kMaxThreads = 6;

// The comparison on threads when both sides are hives whose walk goes through subkeys and there
// are threads to share it with; false when it was not started, and the calling thread compares
// alone. A registry editor file names a removed key's subtree by its topmost written key, which
// only the keys before it tell; "/p" counts the keys in the walk's order.
bool compareOnThreads(CompareContext& compare, const CompareStart& start) {
  ListingContext& listing = compare.listing;
  unsigned count = listing.threads.count;
  if (count == 0) count = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
  if (listing.source.kind != SourceKind::Hive || compare.baseline.kind != SourceKind::Hive ||
      !listing.options.includeSubkeys || count < 2 || compare.observe != nullptr ||
      compare.form == CompareForm::RegFile || listing.options.showProgress) {
    return false;
  }
  CompareTasks t(compare, start);
  t.encoding = listingEncodingOf(listing.writer);
  t.blocks = compare.form == CompareForm::Text;
  t.splitAlways = listing.threads.splitAlways;
  t.partBytes = std::max<std::size_t>(listing.threads.partBytes / 4, 1);
  for (unsigned i = 0; i < count; ++i) {
    auto worker = std::make_unique<Worker>(compare, t.encoding);
    worker->tasks = &t;
    worker->c.tasks = &t;
    if (openHiveView(worker->baseView, compare.baseline) != ERROR_SUCCESS ||
        openHiveView(worker->currentView, listing.source) != ERROR_SUCCESS) {
      closeHive(worker->baseView);
      closeHive(worker->currentView);
      break;
    }
    t.workers.push_back(std::move(worker));
  }
  {
    const std::lock_guard lock(t.mutex);
    auto task = std::make_unique<CompareTask>();
    task->fromStart = true;
    const auto segment = t.segments.emplace(t.segments.end());
    segment->bytes.encoding = t.encoding;
    segment->pending = task.get();
    task->segment = segment;
    t.pending.push_back(std::move(task));
  }
  for (const std::unique_ptr<Worker>& worker : t.workers) {
    auto loop = [](void* context) { workLoop(*static_cast<Worker*>(context)); };
    OsThread thread;
    if (startThread(loop, worker.get(), thread) != 0) break;
    t.threads.push_back(thread);
  }
  const bool started = !t.threads.empty();
  if (started) writeSegments(t);
  for (const OsThread thread : t.threads) joinThread(thread);
  for (const std::unique_ptr<Worker>& w : t.workers) {
    closeHive(w->baseView);
    closeHive(w->currentView);
  }
  return started;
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
  if (!compareOnThreads(compare, start)) {
    Compare c{.context = compare,
              .options = listing.options,
              .base = {.source = compare.baseline, .openPath = {}, .fullPath = {}},
              .current = {.source = listing.source, .openPath = {}, .fullPath = {}}};
    c.rootLength = listing.options.rootName.size();
    // The walk enters keys up to one level past the deepest allowed (entersSubkey).
    c.levels.resize(kMaxKeyDepth + 2);
    compareFromStart(c, start);
  }
  passOnAll(compare.sink);
}
