#include "listing/compare.h"

#include <algorithm>
#include <cstring>

#include "listing/context.h"
#include "listing/enumerate.h"
#include "listing/filters.h"
#include "listing/grow_buffer.h"
#include "listing/progress.h"
#include "listing/reg_text.h"
#include "listing/value_render.h"
#include "text/case_fold.h"

namespace {

// Names compared as the key-name lookup compares them: A-Z folded, then unit by unit.
bool foldedLess(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = foldAz(a[i]);
    const char16_t y = foldAz(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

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
};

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
  (void)queryKeyInfo(side.source, key, held.info);
  held.values.names.clear();
  held.values.data.clear();
  held.values.list.clear();
}

// Reads the held key's values, in the listing's order.
void holdValues(Compare& c, SideWalk& side, KeyHandle key, HeldKey& held) {
  HeldValues& values = held.values;
  if (held.info.valueCount == 0) return;
  (void)forEachValue(side.source, key, held.info, side.valueName, side.data, [&](const ValueRecord& value) {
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
  if (side == CompareSide::Current && c.options.showProgress) advanceProgress(c.context.run);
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

// A key on one side only, and its whole subtree: added or removed as the listing of that side
// would write it.
void visitOne(Compare& c, CompareSide side, KeyHandle key, std::size_t depth) {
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
      if (currentOpen && baseOpen) {
        visitPair(c, baseChild, currentChild, bases[j] != currents[i], depth + 1);
      } else if (currentOpen) {
        left.push_back({j, true});
        resort = true;
        visitOne(c, CompareSide::Current, currentChild, depth + 1);
      } else if (baseOpen) {
        emitError(c, CompareSide::Current, c.current.fullPath);
        closeKey(c.base.source, baseChild);  // opened again in the baseline's order
        left.push_back({j, false});
        resort = true;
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

// A key on both sides: written when it takes part (the listing of either side selects it) and
// differs; then its subkeys.
void visitPair(Compare& c, KeyHandle baseKey, KeyHandle currentKey, bool caseDiffers, std::size_t depth) {
  const ListingOptions& o = c.options;
  // The date is judged first, by the later time: a key older on both sides reads no values.
  HeldKey& base = c.heldBase;
  HeldKey& current = c.heldCurrent;
  holdKey(c.base, baseKey, base);
  holdKey(c.current, currentKey, current);
  const KeyInfo baseSubkeys = subkeyFields(base.info);
  const KeyInfo currentSubkeys = subkeyFields(current.info);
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
  if (o.includeSubkeys) visitPairSubkeys(c, baseKey, baseSubkeys, currentKey, currentSubkeys, depth);
  closeKey(c.base.source, baseKey);
  closeKey(c.current.source, currentKey);
}

}  // namespace

void pairNames(const std::vector<std::u16string_view>& base, const std::vector<std::u16string_view>& current,
               std::vector<std::int64_t>& partner, std::vector<std::size_t>& unpaired) {
  partner.assign(current.size(), -1);
  unpaired.clear();
  // Both sides usually hold the same names in the same order: pair them straight away.
  std::size_t same = 0;
  while (same < base.size() && same < current.size() && equalFoldAz(base[same], current[same])) {
    partner[same] = static_cast<std::int64_t>(same);
    ++same;
  }
  if (same == base.size() && same == current.size()) return;
  // The rest, merged in the folded order; equal names keep their order on each side, so
  // duplicates pair first with first. A damaged hive's lists need not be in order: sort them.
  const auto order = [](const std::vector<std::u16string_view>& names, std::size_t from) {
    std::vector<std::size_t> index(names.size() - from);
    for (std::size_t i = 0; i < index.size(); ++i) index[i] = from + i;
    std::stable_sort(index.begin(), index.end(),
                     [&](std::size_t a, std::size_t b) { return foldedLess(names[a], names[b]); });
    return index;
  };
  const std::vector<std::size_t> b = order(base, same);
  const std::vector<std::size_t> c = order(current, same);
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < b.size() && j < c.size()) {
    if (foldedLess(base[b[i]], current[c[j]])) {
      unpaired.push_back(b[i++]);
    } else if (foldedLess(current[c[j]], base[b[i]])) {
      ++j;
    } else {
      partner[c[j++]] = static_cast<std::int64_t>(b[i++]);
    }
  }
  while (i < b.size()) unpaired.push_back(b[i++]);
  std::sort(unpaired.begin(), unpaired.end());
}

void compareTrees(CompareContext& compare, const CompareStart& start) {
  ListingContext& run = compare.run;
  attachLineSink(compare.sink, run.writer);
  if (compare.form == CompareForm::RegFile) appendListingText(compare.sink.out, kRegFileFirstLines);
  Compare c{.context = compare,
            .options = run.options,
            .base = {.source = compare.baseline, .openPath = start.basePath, .fullPath = start.baseFullPath},
            .current = {.source = run.source, .openPath = start.currentPath, .fullPath = start.currentFullPath}};
  c.rootLength = run.options.rootName.size();
  // The walk enters keys up to one level past the deepest allowed (entersSubkey).
  c.levels.resize(kMaxKeyDepth + 2);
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
  if (currentOpen && baseOpen) {
    visitPair(c, baseKey, currentKey, start.baseFullPath != start.currentFullPath, 0);
  } else if (currentOpen) {
    visitOne(c, CompareSide::Current, currentKey, 0);
  } else if (baseOpen) {
    visitOne(c, CompareSide::Baseline, baseKey, 0);
  }
  passOnAll(compare.sink);
}
