#include "compare/compare_walk.h"

#include <algorithm>
#include <cstring>

#include "compare/compare_json.h"
#include "compare/compare_reg.h"
#include "compare/compare_text.h"
#include "listing/context.h"
#include "listing/enumerate.h"
#include "listing/filters.h"
#include "listing/progress.h"
#include "listing/value_render.h"
#include "text/upcase.h"

namespace {

void partWritten(Compare& c) {
  if (c.hooks.keyWritten != nullptr) c.hooks.keyWritten(c);
}

void emitChange(Compare& c) {
  CompareContext& context = c.context;
  if (context.observe != nullptr) context.observe(context.observer, &c.change, CompareSide::Current, {}, {});
  switch (context.form) {
    case CompareForm::Text: writeTextChange(context, c.change); break;
    case CompareForm::Json: writeJsonChange(context, c.change); break;
    case CompareForm::RegFile: writeRegChange(context, c.change); break;
  }
  partWritten(c);
}

void emitError(Compare& c, CompareSide side, std::u16string_view fullPath, KeyError error = KeyError::NotOpened) {
  if (!c.options.showAccessErrors) return;
  CompareContext& context = c.context;
  if (context.observe != nullptr) context.observe(context.observer, nullptr, side, fullPath, error);
  switch (context.form) {
    case CompareForm::Text: writeTextError(context, side, fullPath, error); break;
    case CompareForm::Json: writeJsonError(context, side, fullPath, error); break;
    case CompareForm::RegFile: writeRegError(context, side, fullPath, error); break;
  }
  partWritten(c);
}

// A key that could not be read whole: the first on each side has its hive's damage told, before
// its lines, as the listing of that side tells it.
void noteDamage(Compare& c, CompareSide side, const HeldKey& held) {
  if (!held.info.subkeysIncomplete && !held.info.valuesIncomplete) return;
  bool& seen = c.damageSeen[side == CompareSide::Baseline ? 0 : 1];
  if (seen) return;
  seen = true;
  if (c.hooks.damageMet != nullptr) return c.hooks.damageMet(c, side);
  passOnAll(c.context.sink);
  tellDamage(c.context, side);
}

std::u16string_view displayNameOf(const HeldValues& values, const HeldValue& value) {
  return shownValueName(nameOf(values, value));
}

// Reads the key's query into `held`; its values are read apart, once its date is known to pass.
void holdKey(SideWalk& side, KeyHandle key, HeldKey& held) {
  held.present = true;
  held.fullPath = side.fullPath;
  held.valuesUnread = false;
  held.queried = queryKeyInfo(side.source, key, held.info) == ERROR_SUCCESS;
  held.values.names.clear();
  held.values.data.clear();
  held.values.list.clear();
}

// Reads the held key's values, in the listing's order.
void holdValues(Compare& c, SideWalk& side, KeyHandle key, HeldKey& held) {
  HeldValues& values = held.values;
  // A value list that could not be read gives no count: its values are unknown, not none.
  held.valuesUnread = held.info.valuesIncomplete;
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
  held.valuesUnread = held.info.valuesIncomplete || !enumerated || values.list.size() < held.info.valueCount;
  if (c.options.sortValueNames) {
    std::stable_sort(values.list.begin(), values.list.end(), [&](const HeldValue& a, const HeldValue& b) {
      return valueOrder(displayNameOf(values, a), displayNameOf(values, b));
    });
  }
}

// Judges the held key as the listing of its side would: marks the values it writes and returns
// whether it writes the key at all (the date aside, which the pair is judged by once).
bool judge(Compare& c, HeldKey& held) {
  const ListingOptions& o = c.options;
  KeySelection selection = selectByKeyName(o, held.fullPath, c.rootLength, c.subject);
  HeldValues& values = held.values;
  const bool searchesData = valueFilterActive(o) && o.inData;
  for (HeldValue& value : values.list) {
    c.searchText.clear();
    if (searchesData) {
      c.scratch.clear();
      renderData(value.type, dataOf(values, value), c.scratch, &c.searchText);
    }
    value.shown = valueSelected(o, selection, displayNameOf(values, value), typeClassOf(value.type), c.searchText);
    if (value.shown) selection.selected = true;
  }
  for (HeldValue& value : values.list) value.shown = selection.selected && valueWritten(o, value.shown);
  return selection.selected;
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
  // A value one side could not read may be any of the other side's that found no partner: those
  // are neither added nor removed.
  for (std::size_t i = 0; i < partner.size(); ++i) {
    const HeldValue& now = current.values.list[i];
    const std::int64_t j = partner[i];
    if (j < 0) {
      if (now.shown && !base.valuesUnread) out.push_back({Change::Added, -1, static_cast<std::int64_t>(i)});
      continue;
    }
    const HeldValue& before = base.values.list[static_cast<std::size_t>(j)];
    if (!now.shown && !before.shown) continue;
    const bool same = sameValue(base, before, current, now);
    if (!same || nameOf(base.values, before) != nameOf(current.values, now)) {
      out.push_back({Change::Changed, j, static_cast<std::int64_t>(i), same});
    }
  }
  if (current.valuesUnread) return;
  for (const std::size_t j : unpaired) {
    if (base.values.list[j].shown) out.push_back({Change::Removed, static_cast<std::int64_t>(j), -1});
  }
}

bool datePasses(const ListingOptions& o, std::uint64_t a, std::uint64_t b) {
  return keyPassesDate(o, std::max(a, b));
}

// Collects the subkeys the walk enters; false when the list could not be read whole (an index
// that failed, or the key's query says so), so that what the other side holds more may be there.
bool collectSubkeys(SideWalk& side, KeyHandle key, const KeyInfo& info, std::size_t depth, SubkeyNames& out) {
  std::uint32_t next = 0;  // an index skipped is one that failed
  bool whole = true;
  const bool atRoot = side.openPath.empty();
  const bool named = forEachSubkey(side.source, key, info, side.subkeyName, [&](std::uint32_t index, const SubkeyRecord& subkey) {
    whole = whole && index == next;
    next = index + 1;
    // As forEachChild chooses, which would hide the indexes it passes over among those that failed.
    if (subkey.deleted || !entersSubkey(depth, subkey) || (atRoot && skipsDrivers(side.source, subkey.name))) {
      return true;
    }
    out.names.append(subkey.name);
    out.ends.push_back(out.names.size());
    out.indexes.push_back(index);
    return true;
  });
  return named && whole && next == info.subkeyCount && !info.subkeysIncomplete;
}


KeyInfo subkeyFields(const KeyInfo& info) {
  KeyInfo out;
  out.subkeyCount = info.subkeyCount;
  out.maxSubkeyNameLength = info.maxSubkeyNameLength;
  out.subkeysIncomplete = info.subkeysIncomplete;
  return out;
}

void visitOne(Compare& c, CompareSide side, KeyHandle key, std::size_t depth);
void visitPair(Compare& c, KeyHandle baseKey, KeyHandle currentKey, bool caseDiffers, std::size_t depth);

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
  noteDamage(c, side, held);
  const KeyInfo subkeys = subkeyFields(held.info);
  const bool passesDate = keyPassesDate(c.options, held.info.lastWriteTime);
  if (passesDate) holdValues(c, walk, key, held);
  if (passesDate && judge(c, held)) {
    KeyChange& change = c.change;
    change = {};
    change.change = current ? Change::Added : Change::Removed;
    (current ? change.current : change.base) = &held;
    (current ? change.currentPartsUnread : change.basePartsUnread) = c.options.showAccessErrors && partsUnread(held);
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





// Marks in `twice` each of `names` that another of them equals, letter case aside.
void markHeldTwice(const std::vector<std::u16string_view>& names, std::vector<bool>& twice) {
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lessUpcased(names[a], names[b]); });
  twice.assign(names.size(), false);
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (equalUpcased(names[order[k - 1]], names[order[k]])) twice[order[k - 1]] = twice[order[k]] = true;
  }
}

void visitPairSubkeys(Compare& c, KeyHandle baseKey, const KeyInfo& baseInfo, KeyHandle currentKey,
                      const KeyInfo& currentInfo, std::size_t depth) {
  Level& level = beginLevel(c, LevelKind::Pair, depth, baseKey, currentKey);
  LevelKeys& keys = level.own;
  const bool baseWhole = collectSubkeys(c.base, baseKey, baseInfo, depth, keys.baseNames);
  const bool currentWhole = collectSubkeys(c.current, currentKey, currentInfo, depth, keys.currentNames);
  keys.baseNames.viewsInto(keys.bases);
  keys.currentNames.viewsInto(keys.currents);
  pairNames(keys.bases, keys.currents, keys.partner, level.unpaired);
  // A subkey one side could not read may be any of the other side's left without a partner:
  // those are neither added nor removed, and nothing below them is compared.
  if (!baseWhole) {
    for (std::int64_t& j : keys.partner) j = j < 0 ? kUnknownPartner : j;
  }
  // Names held twice pair first with first; where one side could not read all of them, the one it
  // could not read may have been the partner, so such keys are not compared at all.
  if (!baseWhole || !currentWhole) {
    std::vector<bool> baseTwice;
    std::vector<bool> currentTwice;
    markHeldTwice(keys.bases, baseTwice);
    markHeldTwice(keys.currents, currentTwice);
    for (std::size_t i = 0; i < keys.partner.size(); ++i) {
      const std::int64_t j = keys.partner[i];
      if (j >= 0 && (currentTwice[i] || baseTwice[static_cast<std::size_t>(j)])) keys.partner[i] = kUnknownPartner;
    }
  }
  if (currentWhole) {
    for (const std::size_t j : level.unpaired) level.left.push_back({j, false});
  }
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
  noteDamage(c, CompareSide::Baseline, base);
  noteDamage(c, CompareSide::Current, current);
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
      // A class that a side could not read is not compared.
      change.classDiffers = base.queried && current.queried && base.info.className != current.info.className;
      change.caseDiffers = caseDiffers;
      compareValues(c);
      const bool errors = o.showAccessErrors;
      change.basePartsUnread = errors && partsUnread(base);
      change.currentPartsUnread = errors && partsUnread(current);
      if (change.timeDiffers || change.classDiffers || change.caseDiffers || !change.values.empty()) {
        emitChange(c);
      } else {
        // Nothing differs in what both sides could read: the key's error lines alone.
        if (change.basePartsUnread) emitError(c, CompareSide::Baseline, base.fullPath, KeyError::PartsUnread);
        if (change.currentPartsUnread) emitError(c, CompareSide::Current, current.fullPath, KeyError::PartsUnread);
      }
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

}  // namespace

void tellDamage(CompareContext& compare, CompareSide side) {
  DamageMet& damage = side == CompareSide::Baseline ? compare.baselineDamage : compare.listing.damage;
  if (damage.told) return;
  damage.told = true;
  if (damage.tell == nullptr) return;
  flushOutput(compare.listing.writer);  // the notice goes to standard error, after what came before
  damage.tell(damage.context);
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

// The subkeys of a key on one side only, each with its whole subtree.
void oneLevelLoop(Compare& c, std::size_t depth) {
  Level& level = c.levels[depth];
  const CompareSide side = level.kind == LevelKind::Baseline ? CompareSide::Baseline : CompareSide::Current;
  SideWalk& walk = sideOf(c, side);
  const KeyHandle key = side == CompareSide::Baseline ? level.baseKey : level.currentKey;
  for (; level.next < level.end; ++level.next) {
    if (c.hooks.beforeSubkey != nullptr) c.hooks.beforeSubkey(c, depth);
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

// The baseline's subkeys of a pair that found no partner on the current side, removed, or shown
// as not opened.
void leftLoop(Compare& c, std::size_t depth) {
  Level& level = c.levels[depth];
  for (; level.leftNext < level.leftEnd; ++level.leftNext) {
    if (c.hooks.beforeSubkey != nullptr) c.hooks.beforeSubkey(c, depth);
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
  for (; level.next < level.end; ++level.next) {
    if (c.hooks.beforeSubkey != nullptr) c.hooks.beforeSubkey(c, depth);
    // Read afresh for each subkey: what the subkey's own walk hands on may share the level.
    const LevelKeys& keys = *level.keys;
    const std::size_t i = level.next;
    if (keys.partner[i] == kUnknownPartner) continue;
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
      // A key on both sides that opens on one only was not read on the other: neither it nor
      // anything below it is added or removed, and "/e" tells of it (the baseline's in the
      // baseline's order). On neither side, nothing differs.
      const auto j = static_cast<std::size_t>(keys.partner[i]);
      const Marks baseMarks = enter(c.base, keys.bases[j]);
      KeyHandle baseChild;
      const bool baseOpen = openSide(c, CompareSide::Baseline, baseChild, level.baseKey, keys.baseNames.indexes[j]);
      if (currentOpen && baseOpen) {
        visitPair(c, baseChild, currentChild, keys.bases[j] != keys.currents[i], depth + 1);
      } else if (currentOpen) {
        if (level.last) level.left.push_back({j, true});
        closeKey(c.current.source, currentChild);
      } else if (baseOpen) {
        emitError(c, CompareSide::Current, c.current.fullPath);
        closeKey(c.base.source, baseChild);
      }
      leave(c.base, baseMarks);
    }
    leave(c.current, currentMarks);
  }
  if (!level.last) return;
  startLeft(level);
  leftLoop(c, depth);
}

// The comparison from the start keys, as `start` gives them on each side.
void walkFromStart(Compare& c, const CompareStart& start) {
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
  // A start key that is on both sides but opens on one only was not read on the other: nothing
  // of it is added or removed.
  if (currentOpen && baseOpen) {
    visitPair(c, baseKey, currentKey, start.baseFullPath != start.currentFullPath, 0);
  } else if (currentOpen) {
    if (start.baseExists) {
      closeKey(c.current.source, currentKey);
    } else {
      visitOne(c, CompareSide::Current, currentKey, 0);
    }
  } else if (baseOpen) {
    if (start.currentExists) {
      closeKey(c.base.source, baseKey);
    } else {
      visitOne(c, CompareSide::Baseline, baseKey, 0);
    }
  }
}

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
