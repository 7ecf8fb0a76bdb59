#pragma once
// The comparison's walk through both trees, as one thread goes through them: at each key the
// subkeys of the two sides are paired by name and visited in the current's order, the baseline's
// unpaired ones after them; only the key pair in hand and the subkey names of the keys on the path
// are held, never a tree. The threads that share it (compare_tasks.*) each run the same walk, from
// the start keys or from the middle of a level that another thread handed on, and the walk tells
// them what they need through its hooks.
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compare/compare_context.h"
#include "listing/grow_buffer.h"
#include "listing/listing_options.h"
#include "registry/source.h"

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

/// A pair level's partner of a current subkey that the baseline's list, not read whole, may hold.
inline constexpr std::int64_t kUnknownPartner = -2;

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
struct Compare;

/// What a walk that runs as one task among several tells their scheduler; all null when it runs
/// alone.
struct CompareHooks {
  /// Before each subkey the walk enters at `depth`: part of the walk may be handed on.
  void (*beforeSubkey)(Compare& c, std::size_t depth) = nullptr;
  /// After each key's lines (a change or an error).
  void (*keyWritten)(Compare& c) = nullptr;
  /// The walk first met a part of `side` that could not be read.
  void (*damageMet)(Compare& c, CompareSide side) = nullptr;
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
  // Shared among threads (compare_tasks.*): the scheduler, its hooks, the running task's output and
  // the depth of its first level.
  CompareTasks* tasks = nullptr;
  CompareHooks hooks{};
  std::list<Segment>::iterator segment{};
  std::size_t rootDepth = 0;
  std::u16string probePath{};
  bool damageSeen[2] = {};  ///< by side (baseline, current): this walk or task met what could not be read
};

inline SideWalk& sideOf(Compare& c, CompareSide side) { return side == CompareSide::Baseline ? c.base : c.current; }

/// Appends "\name" to the side's paths (the open path has no leading backslash); returns the marks.
Marks enter(SideWalk& side, std::u16string_view name);
void leave(SideWalk& side, Marks marks);

/// The levels' loops: the subkeys of the level at `depth`, from where the level says.
void pairLevelLoop(Compare& c, std::size_t depth);
void oneLevelLoop(Compare& c, std::size_t depth);
void leftLoop(Compare& c, std::size_t depth);
void sortLeft(std::vector<Left>& left);
/// Turns a pair level to its `left` keys, in the baseline's order.
void startLeft(Level& level);

/// The comparison from the start keys, as `start` gives them on each side.
void walkFromStart(Compare& c, const CompareStart& start);

/// Tells of the side's damage, unless it was told, after the output written so far.
void tellDamage(CompareContext& compare, CompareSide side);

/// Pairs two lists of names compared as the key-name lookup compares them, case ignored as
/// upcaseUnit ignores it (equal names on one side paired in order):
/// `partner[i]` is the baseline index of current name i, or -1; `unpaired` the baseline indexes
/// left, ascending.
void pairNames(const std::vector<std::u16string_view>& base, const std::vector<std::u16string_view>& current,
               std::vector<std::int64_t>& partner, std::vector<std::size_t>& unpaired);
