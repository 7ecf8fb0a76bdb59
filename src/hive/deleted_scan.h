#pragma once
// The deleted-record scan: one pass over the bins that finds the key nodes and value keys Windows left
// behind when it deleted them. A deleted record's cell is marked free (its size made positive)
// and merged with free neighbours, so one free cell may hold several former cells, each still
// starting with its old size field:
//
//   free cell:  size(+) | former cell: size | "nk" ... | former cell: size | "vk" ... | ...
//
// The scan looks at every free cell, and at the tail of every allocated cell past the record it
// holds (a cell can be handed out larger than its new record), at each 8-aligned position where a
// former cell can start. In the hive's tail past the bins (hive_file.h), in an unreadable range of
// the bins and in a bin past a cell whose size breaks the chain, no cell can be trusted at all: a record is looked for there by its signature at every
// even offset (from the range's first byte on), read at the length it declares, and its cell is
// where its size field would stand.
// A record found anywhere is kept when the reader's own checks of a live record pass and so do the
// plausibility checks of deleted_checks.h.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hive/cell.h"
#include "hive/hive_file.h"
#include "hive/key_node.h"
#include "hive/value_key.h"

// A record found in a range that could not be read (an unreadable range of the bins, a bin past a
// broken cell, or the tail short of where the base block says the bins end) is `damaged`: it may
// be live, and nothing there tells, so it is never taken for a deleted one.

struct DeletedKey {
  std::uint32_t cell = kNoCell;  ///< where its former cell starts (what a parent field names)
  KeyNode node;
  bool damaged = false;
};

struct DeletedValue {
  std::uint32_t cell = kNoCell;
  ValueKey value;
  bool damaged = false;
};

struct DeletedRecords {
  std::vector<UnusedSpan> unused;    ///< every free cell and allocated tail, ascending
  std::vector<DeletedKey> keys;      ///< ascending by cell
  std::vector<DeletedValue> values;  ///< ascending by cell
};

inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

/// Scans every bin of `hive` once (an unreadable range as the tail is), then its tail; replaces `out`.
void scanDeletedRecords(const HiveFile& hive, DeletedRecords& out);

// The same scan in pieces, which may run at once: the pages [begin, end) of the bins, each bound a
// page where a bin starts (scanBoundaryFrom) or the end of the bins, then the tail. Appended in that
// order, the pieces' records are exactly those of scanDeletedRecords.

/// The first page from `page` on where a bin starts (never inside an unreadable range), or the page count.
[[nodiscard]] std::size_t scanBoundaryFrom(const HiveFile& hive, std::size_t page);
/// Appends to `out` what the bins' pages [beginPage, endPage) hold.
void scanDeletedPages(const HiveFile& hive, std::size_t beginPage, std::size_t endPage, DeletedRecords& out);
/// Appends to `out` what the tail holds.
void scanDeletedTail(const HiveFile& hive, DeletedRecords& out);

/// Index in `records.keys` (or `.values`) of the record whose former cell starts at `cell`;
/// kNotFound when there is none.
[[nodiscard]] std::size_t deletedKeyAt(const DeletedRecords& records, std::uint32_t cell);
[[nodiscard]] std::size_t deletedValueAt(const DeletedRecords& records, std::uint32_t cell);

/// Reads what deleted records name (value lists, data, class names) from the unused space.
[[nodiscard]] inline CellReader deletedCellReader(const HiveFile& hive, const DeletedRecords& records) {
  return CellReader{&hive, records.unused, true};
}
