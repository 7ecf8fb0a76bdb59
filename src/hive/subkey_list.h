#pragma once
// Subkey lists. A key's list cell holds one of:
//
//   "li" count(2) then count x [key cell(4)]
//   "lf" count(2) then count x [key cell(4), first four name bytes(4)]
//   "lh" count(2) then count x [key cell(4), hash of the upper-cased name(4)]
//   "ri" count(2) then count x [list cell(4)]    (a list of the lists above)
//
// The list is flattened once into the offsets of its key nodes, in stored order. Damaged parts
// (a bad cell, a count past the end of its cell, an ri nested too deep, a key without a name) are
// left out and the rest is kept, and the list says that something was left out; each list cell is
// followed once, and a key cell met twice is listed once.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "hive/byte_cursor.h"
#include "hive/hive_file.h"
#include "hive/key_node.h"

inline constexpr std::size_t kListHeaderSize = 4;   ///< signature and count
inline constexpr std::size_t kListCountAt = 2;
inline constexpr std::size_t kHashLeafItemSize = 8;  ///< lf, lh: key cell and hint or hash
inline constexpr std::size_t kIndexItemSize = 4;     ///< li, ri: the cell alone

/// Bytes per item of the subkey list cell whose payload this is; 0 when it is no subkey list.
[[nodiscard]] inline std::size_t listItemStride(Bytes payload) {
  if (hasSignature(payload, "lf") || hasSignature(payload, "lh")) return kHashLeafItemSize;
  if (hasSignature(payload, "li") || hasSignature(payload, "ri")) return kIndexItemSize;
  return 0;
}

/// Windows writes an ri only over leaves; deeper nesting is accepted up to this many ri levels,
/// so that a hostile chain of ri cells cannot drive the recursion.
inline constexpr unsigned kMaxIndexRootNesting = 4;

/// The cells one flattening has followed: a set kept between calls, so that flattening allocates
/// nothing once warm, and emptied again before every call returns. Its size follows the longest
/// list flattened, not the hive: every thread reading a hive has one.
struct CellMarks {
  std::vector<std::uint32_t> slots;  ///< open addressing; kNoCell where empty; a power of two long
  unsigned shift = 32;               ///< 32 - log2 of the slots
  std::vector<std::uint32_t> marked;
};

struct SubkeyList {
  std::vector<std::uint32_t> keys;   ///< key node cells, each a readable key node
  std::uint32_t maxNameLength = 0;   ///< longest name among them, in UTF-16 code units
  /// A part of the list, or a key it names, could not be read: the keys may not be all there are.
  bool incomplete = false;
};

/// Flattens the subkey list of `owner` into `out` (cleared first). A key with a subkey count of 0
/// has none, whatever its list cell says. BadList when the top list cell cannot be read (`out`
/// then empty); Ok otherwise, even when parts of the list were left out. Either way of damage
/// sets `out.incomplete`; a list cell or a key met again is no damage.
[[nodiscard]] HiveStatus flattenSubkeys(const HiveFile& hive, const KeyNode& owner,
                                        CellMarks& marks, SubkeyList& out);

/// Index in `keys` of the subkey called `name`: an exact match is preferred, else the first match
/// with case ignored. `hint` is tried first (callers pass the index after the last one found).
/// False when no subkey has that name.
[[nodiscard]] bool findSubkey(const HiveFile& hive, std::span<const std::uint32_t> keys,
                              std::u16string_view name, std::size_t hint, std::size_t& index);

/// Index in `keys` of the subkey called exactly `name`; false when there is none.
[[nodiscard]] bool findSubkeyExact(const HiveFile& hive, std::span<const std::uint32_t> keys,
                                   std::u16string_view name, std::size_t& index);
